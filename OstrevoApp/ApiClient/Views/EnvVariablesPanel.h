#pragma once

#include "ApiClient/Model/ApiEnvironment.h"

#include <QWidget>

#include <functional>

class ElidedLabel;
class EnvBaseURLSection;
class EnvVariableTable;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
namespace Platform {
class FileDialogs;
}

// One environment in the editor: name, activation, delete, base URL and other variables. Works on a copy and
// hands the whole copy to its owner at every commit.
class EnvVariablesPanel : public QWidget {
    Q_OBJECT

public:
    struct Callbacks {
        std::function<void(const ApiEnvironment&)> onUpdate;
        std::function<void()> onSetActive;
        std::function<void()> onDeactivate;
        std::function<void()> onDelete;
    };

    // The delete question goes through dialogs.
    EnvVariablesPanel(const ApiEnvironment& environment, bool isActive, Callbacks callbacks,
                      Platform::FileDialogs& dialogs, QWidget* parent = nullptr);

    // "Rename · 3 saved variables · Activate this env to use its {{base_url}} in requests".
    static QString subtitle(qsizetype variableCount);

    // The owner's copy changed: take its name and variables.
    void syncFromEnvironment(const ApiEnvironment& environment, bool isActive);
    void commit();
    void confirmDelete();

    QLineEdit* nameField() const { return name_; }
    ElidedLabel* subtitleLabel() const { return subtitle_; }
    // The Active badge, or null when "Set as Active" is shown.
    QWidget* activeBadge() const;
    QPushButton* activationButton() const { return setActive_; }
    QPushButton* deactivateButton() const { return deactivate_; }
    QPushButton* deleteButton() const { return delete_; }
    EnvBaseURLSection* baseURLSection() const { return baseURL_; }
    EnvVariableTable* table() const { return table_; }

private:
    QHBoxLayout* makeHeader();
    QVBoxLayout* makeNameAndSubtitle();
    void buildActiveBadge();
    void refreshHeader();

    ApiEnvironment edited_;
    bool isActive_;
    Callbacks callbacks_;
    Platform::FileDialogs& dialogs_;
    QLineEdit* name_ = nullptr;
    ElidedLabel* subtitle_ = nullptr;
    QWidget* badge_ = nullptr;
    QPushButton* setActive_ = nullptr;
    QPushButton* deactivate_ = nullptr;
    QPushButton* delete_ = nullptr;
    EnvBaseURLSection* baseURL_ = nullptr;
    EnvVariableTable* table_ = nullptr;
};
