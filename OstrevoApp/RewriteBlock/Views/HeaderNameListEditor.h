#pragma once

#include <QStringList>
#include <QWidget>

class QLineEdit;
class QToolButton;
class QVBoxLayout;

// A titled list of header-name fields over the form's list, with "Add Header Name". Rows are rebuilt after
// every add and delete, so each row's position is always its element's.
class HeaderNameListEditor : public QWidget {
    Q_OBJECT

public:
    HeaderNameListEditor(const QString& title, QStringList* names, QWidget* parent = nullptr);

    struct Row {
        QLineEdit* name;
        QToolButton* remove;
    };
    const QList<Row>& rows() const { return rows_; }
    QToolButton* addButton() const { return add_; }

    void addRow();
    void removeRow(qsizetype position);

private:
    void rebuild();

    QStringList* names_;
    QVBoxLayout* rowsLayout_;
    QList<Row> rows_;
    QList<QWidget*> rowWidgets_;
    QToolButton* add_;
};
