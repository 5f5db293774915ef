#pragma once

#include "ApiClient/Views/EnvVariablesBinding.h"

#include <QSet>
#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// Key / value rows of a variable list, except the hidden keys, with a checkbox, a remove button and an add
// button; every change is written back and committed at once.
class EnvVariableTable : public QWidget {
    Q_OBJECT

public:
    EnvVariableTable(EnvVariablesBinding variables, QSet<QString> hiddenKeys, const QString& addLabel,
                     std::function<void()> onUpdate, QWidget* parent = nullptr);

    int rowCount() const { return static_cast<int>(rows_.size()); }
    QLineEdit* keyField(int row) const;
    QLineEdit* valueField(int row) const;
    QCheckBox* enabledBox(int row) const;
    QPushButton* removeButton(int row) const;
    QPushButton* addButton() const { return add_; }
    bool showsEmptyState() const;
    void refresh();

private:
    QList<EnvVariable> visible() const;
    void edit(const QUuid& id, const std::function<void(EnvVariable&)>& change);
    void rebuild();

    EnvVariablesBinding variables_;
    QSet<QString> hiddenKeys_;
    std::function<void()> onUpdate_;
    QWidget* empty_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QList<QWidget*> rows_;
    QList<QUuid> ids_;
    QPushButton* add_ = nullptr;
};
