#pragma once

#include "Platform/FileDialogs.h"

#include <QPointer>
#include <QWidget>

namespace Platform {

// The panels and alerts the user sees: Qt file dialogs and message boxes, window-modal to their owner.
// Main thread.
class WidgetFileDialogs final : public FileDialogs {
public:
    // settings keeps the folder the next panel opens in.
    explicit WidgetFileDialogs(UserDefaults& settings) : settings_(settings) {}

    // The window that owns panels and alerts when no modal sheet or other window is active (may be null).
    void setParentWindow(QWidget* window) { parent_ = window; }

    void runSavePanel(const SavePanelOptions& options,
                      std::function<void(std::optional<QString>)> done) override;
    void runOpenPanel(const OpenPanelOptions& options, std::function<void(QStringList)> done) override;
    void showAlert(const AlertOptions& options) override;
    void runAlert(const AlertOptions& options, std::function<void(int)> done) override;

private:
    QWidget* ownerWindow() const;

    void rememberPanelFolderOf(const QString& path, bool isFolder);

    UserDefaults& settings_;
    QPointer<QWidget> parent_;
};

} // namespace Platform
