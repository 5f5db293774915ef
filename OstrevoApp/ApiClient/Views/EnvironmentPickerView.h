#pragma once

#include "ApiClient/Views/EnvironmentEditorSheet.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class EnvironmentManager;
class QMenu;
class QToolButton;
namespace Platform {
class FileDialogs;
}

// The environment menu of the tab strip: the active environment of the current request's collection, and
// the items to switch, clear, create or manage environments. An active environment of another collection
// is cleared when the picker appears and whenever the collection changes.
class EnvironmentPickerView : public QWidget {
    Q_OBJECT

public:
    enum class EditorLaunch { manage, createEnvironment };

    // The editor it opens asks through dialogs.
    EnvironmentPickerView(EnvironmentManager& environments, Platform::FileDialogs& dialogs,
                          QWidget* parent = nullptr);

    void setCollectionScopeKey(const std::optional<QString>& key);
    const std::optional<QString>& collectionScopeKey() const { return scopeKey_; }
    void clearForeignActiveEnvironment();

    QString labelText() const;
    QToolButton* button() const { return button_; }
    // The menu as it is built at this moment (rebuilt on every change).
    QMenu* menu() const { return menu_; }

    // Presents the environment editor in the given mode.
    void openEditor(EditorLaunch launch);
    EnvironmentEditorSheet* editor() const { return editor_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    EnvironmentManager& environments_;
    Platform::FileDialogs& dialogs_;
    std::optional<QString> scopeKey_;
    QToolButton* button_ = nullptr;
    QMenu* menu_ = nullptr;
    QPointer<EnvironmentEditorSheet> editor_;
};
