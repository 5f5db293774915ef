#pragma once

#include "Traffic/CurlCommand.h"

#include <QWidget>

class EditableHeaderField;
class LazyHeaderRows;
class QScrollArea;

// The editable rows of a paused exchange's headers, one value field per name, with "Add Header" under them.
// Only the rows on screen are made (an exchange of 100,000 headers opens at once). The rows stay while the
// names do, so the field being typed in keeps its focus; what is written back and how a new header is named
// is the owner's part.
class EditableHeaderRows : public QWidget {
    Q_OBJECT

public:
    // area: the scroll area the rows lie in, which tells the rows on screen.
    explicit EditableHeaderRows(QScrollArea* area = nullptr, QWidget* parent = nullptr);

    // New rows when the names differ from those shown, else the values shown in place.
    void showRows(const QList<HeaderPair>& pairs);
    // The field of the row named so, while that row is made.
    EditableHeaderField* field(const QString& name) const;

signals:
    void valueEdited(const QString& name, const QString& value);
    void addRequested();

private:
    QWidget* makeRow(int index, const HeaderPair& pair, QWidget* parent);

    LazyHeaderRows* rows_ = nullptr;
};
