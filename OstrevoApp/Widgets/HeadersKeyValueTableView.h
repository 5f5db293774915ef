#pragma once

#include <QList>
#include <QPair>
#include <QScrollArea>
#include <QString>

class QLabel;
class QVBoxLayout;
class WrappingText;

// A read-only two-column table of header pairs, in the order given, under the "Key" / "Value" strip.
// The strip and rows are shared with the inspector's other header tables.
class HeadersKeyValueTableView : public QScrollArea {
    Q_OBJECT

public:
    using Pairs = QList<QPair<QString, QString>>;

    explicit HeadersKeyValueTableView(const Pairs& pairs, QWidget* parent = nullptr);

    // The name column: 200 px, or a third of a narrower row's room (never under 72 px), widened up to half
    // the room for the table's widest name.
    static int keyColumnWidth(int room, int widestName = 0);
    // The column header strip: "Key" in the name column, "Value" after it.
    static QWidget* columnHeaderStrip(QWidget* parent);
    // A row at `position`; odd positions lie on a 3 % tint. `value` may be any widget (a field).
    static QWidget* row(const QString& name, QWidget* value, int position, bool selectableName,
                        QWidget* parent);
    // Wraps at words and breaks a word wider than the column (a long host, a token) rather than cutting it.
    static WrappingText* valueLabel(const QString& value, QWidget* parent);
    static QWidget* divider(QWidget* parent);
    // A scroll area's content column: no spacing, 16 px at the bottom.
    static QVBoxLayout* contentColumn(QScrollArea* area);
};
