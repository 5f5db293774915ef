#pragma once

#include "ApiClient/Model/KVRow.h"
#include "ApiClient/Model/PostmanTabState.h"

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// The Params or Headers table of a request tab: every edit is written into the tab at once. Params adds the
// TYPE column with its inert menu and the remove buttons.
class KeyValueTableView : public QWidget {
    Q_OBJECT

public:
    enum class Rows { query, headers };
    KeyValueTableView(PostmanTabRef tab, Rows which, QWidget* parent = nullptr);

    bool showsTypeColumn() const { return which_ == Rows::query; }
    int rowCount() const { return static_cast<int>(rowWidgets_.size()); }
    QWidget* rowWidget(int position) const { return rowWidgets_.value(position); }
    QLineEdit* keyField(int position) const;
    QLineEdit* valueField(int position) const;
    QCheckBox* enabledBox(int position) const;
    // Null in the Headers table.
    QPushButton* removeButton(int position) const;
    QPushButton* addRowButton() const { return addRow_; }
    // Opacity the key and value fields of a row are drawn at.
    double fieldOpacity(int position) const;
    // Whether a row is drawn with the zebra shade.
    bool isShaded(int position) const;

private:
    QList<KVRow> rows() const;
    void write(const QList<KVRow>& rows);
    void sync();
    void rebuild();
    QWidget* makeRow(const KVRow& row, int position);
    QWidget* makeTypeCell(int position);
    void editRow(const QUuid& id, const std::function<void(KVRow&)>& change);

    PostmanTabRef tab_;
    Rows which_;
    QVBoxLayout* rowsLayout_ = nullptr;
    QList<QWidget*> rowWidgets_;
    QList<QUuid> rowIds_;
    QPushButton* addRow_ = nullptr;
};
