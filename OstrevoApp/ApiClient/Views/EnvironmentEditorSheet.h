#pragma once

#include "ApiClient/Model/ApiEnvironment.h"

#include <QDialog>
#include <QUuid>

#include <optional>

class EnvironmentManager;
class EnvGlobalsPanel;
class EnvVariablesPanel;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
namespace Platform {
class FileDialogs;
}

// The environments of the current collection and the global variables: a sidebar of entries with an inline
// creation field, and the panel of the selected entry.
class EnvironmentEditorSheet : public QDialog {
    Q_OBJECT

public:
    // Which entry is selected: an environment's id, or the globals.
    using Selection = std::optional<QUuid>;
    static constexpr int focusDelayMs = 50;

    // An environment's delete question goes through dialogs.
    EnvironmentEditorSheet(EnvironmentManager& environments, bool startCreating,
                           const std::optional<QString>& collectionScopeKey, Platform::FileDialogs& dialogs,
                           QWidget* parent = nullptr);

    // "api.test · 3 variables"; a base of 37 characters or more is cut to 33 and "…".
    static QString environmentSubtitle(const ApiEnvironment& environment);

    const Selection& selection() const { return selection_; }
    void select(const Selection& selection);
    void startCreatingEnvironment();
    void cancelCreatingEnvironment();
    void createEnvironment();

    bool isCreatingNew() const { return creating_; }
    QLineEdit* creationField() const { return newName_; }
    QPushButton* newButton() const { return new_; }
    QPushButton* closeButton() const { return close_; }
    // The sidebar entries as shown: title, subtitle, and "Active" when the badge is shown.
    QStringList sidebarTexts() const;
    QPushButton* sidebarRow(const Selection& selection) const;
    EnvVariablesPanel* environmentPanel() const;
    EnvGlobalsPanel* globalsPanel() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* makeSidebar();
    QHBoxLayout* makeSidebarHeader();
    void buildCreationRow();
    void buildCloseButton();
    QList<ApiEnvironment> inScope() const;
    void rebuildSidebar();
    void rebuildDetail();
    QPushButton* makeRow(const QColor& tint, const QString& symbol, const QString& title, bool selected,
                         const QString& subtitle, bool active);

    EnvironmentManager& environments_;
    Platform::FileDialogs& dialogs_;
    std::optional<QString> scopeKey_;
    Selection selection_;
    bool creating_ = false;
    QPushButton* new_ = nullptr;
    QPushButton* close_ = nullptr;
    QVBoxLayout* list_ = nullptr;
    QWidget* listContent_ = nullptr;
    QLineEdit* newName_ = nullptr;
    QWidget* creationRow_ = nullptr;
    QVBoxLayout* detailHost_ = nullptr;
    QWidget* detail_ = nullptr;
    std::optional<QUuid> detailFor_;
    QList<QPair<Selection, QPushButton*>> rows_;
};
