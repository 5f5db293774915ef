#pragma once

#include <QDialog>
#include <QPointer>

#include <memory>

class HelperToolManager;
class QLabel;
class QPushButton;
class SystemProxyManager;

// The Enable System Proxy sheet: explains what happens, installs and waits for the helper, then enables the
// system proxy, or says what to do in the system's settings. Cancel ends the flow: nothing is enabled after.
class ProxyPermissionView : public QDialog {
    Q_OBJECT

public:
    static constexpr const char* notInstalledText =
        "Enable Quenloft under System Settings → General → Login Items & Extensions, then tap Enable Proxy "
        "again.";
    static constexpr const char* notAnsweringText = "Login Items may be on, but the helper did not respond "
                                                    "over XPC. Quit other Quenloft builds, toggle the "
                                                    "helper off/on in Settings, reboot, then try again.";

    ProxyPermissionView(SystemProxyManager& manager, HelperToolManager& helper, QWidget* parent = nullptr);

    void enableSystemProxy();
    bool isRequesting() const { return isRequesting_; }
    QString errorMessage() const;
    QPushButton* enableButton() const { return enableButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }

private:
    void enableThroughManager(const std::shared_ptr<bool>& cancelled);
    void showError(const QString& message);
    void setRequesting(bool requesting);

    SystemProxyManager& manager_;
    HelperToolManager& helper_;
    bool isRequesting_ = false;
    // Shared with the flow under way: set by Cancel so the flow enables nothing afterwards.
    std::shared_ptr<bool> cancelled_ = std::make_shared<bool>(false);
    QLabel* error_ = nullptr;
    QPushButton* enableButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
};
