#pragma once

#include "RewriteBlock/RewriteRule.h"

#include <QWidget>

class QLineEdit;
class QToolButton;
class QVBoxLayout;

// A titled list of header rows ("Name", "Value", delete) over the form's list, with "Add Header". Rows are
// bound through the pair's id, so deleting a row above never shifts what another row edits.
class HeaderPairListEditor : public QWidget {
    Q_OBJECT

public:
    HeaderPairListEditor(const QString& title, const QString& help, QList<RewriteHeaderPair>* pairs,
                         QWidget* parent = nullptr);

    struct Row {
        QLineEdit* name;
        QLineEdit* value;
        QToolButton* remove;
    };
    const QList<Row>& rows() const { return rows_; }
    QToolButton* addButton() const { return add_; }

    void addRow();
    void removeRow(const QString& id);

private:
    void rebuild();

    QList<RewriteHeaderPair>* pairs_;
    QVBoxLayout* rowsLayout_;
    QList<Row> rows_;
    QList<QWidget*> rowWidgets_;
    QToolButton* add_;
};
