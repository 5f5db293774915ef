#pragma once

#include "Certificates/SetupMenuCommand.h"

#include <QPointer>
#include <QScrollArea>

#include <memory>

class CaTrustStore;
class CertificateActions;
class CertificateInstructionsView;
class CoreControls;
class NavigationManager;
class ProxyInstructionsView;
class ProxyManager;
class QLabel;
class QPushButton;
class QSpinBox;
class SettingsSection;
class SetupMenuCoordinator;
class SslMitmRulesManager;
class SslProxyingSection;
class UpstreamConnectionTester;
class UpstreamProxyManager;
class UpstreamProxySection;

namespace Platform {
class FileDialogs;
class Scheduler;
}

struct SettingsViewServices {
    ProxyManager& proxy;
    NavigationManager& navigation;
    SslMitmRulesManager& interception;
    UpstreamProxyManager& upstream;
    CoreControls& core;
    SetupMenuCoordinator& coordinator;
    std::shared_ptr<CaTrustStore> caTrust;
    Platform::Scheduler& scheduler;
    Platform::FileDialogs& dialogs;
};

// The settings pane: first-time setup, the VPN warning, the upstream proxy, guides and fallbacks, and SSL
// proxying. Carries out the Setup-menu requests left with the coordinator when it comes on screen or while
// it is shown.
class SettingsView final : public QScrollArea {
    Q_OBJECT

public:
    // The widest the settings column grows, so a help line stays near 100 characters.
    static constexpr int maximumContentWidth = 720;

    explicit SettingsView(const SettingsViewServices& services, QWidget* parent = nullptr);
    ~SettingsView() override;

    void applyPendingSetupRequests();
    void performCertificateAction(SetupMenuCommand command);
    void showCertificateInstructions();
    void showProxyInstructions();
    // Asks the application for its one Enable System Proxy sheet.
    void showProxyPermission();

    UpstreamConnectionTester& upstreamTest() const { return *tester_; }
    UpstreamProxySection* upstreamSection() const { return upstream_; }
    SslProxyingSection* sslSection() const { return ssl_; }
    SettingsSection* vpnSection() const { return vpn_; }
    // The body file's limit in whole gigabytes; 0 shows "Automatic".
    QSpinBox* bodyFileLimitField() const { return bodyFileLimit_; }
    CertificateInstructionsView* certificateInstructionsSheet() const;
    ProxyInstructionsView* proxyInstructionsSheet() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void showVpnStatus();

    const SettingsViewServices services_;
    bool applyingRequests_ = false;
    UpstreamConnectionTester* tester_ = nullptr;
    CertificateActions* actions_ = nullptr;
    SettingsSection* vpn_ = nullptr;
    UpstreamProxySection* upstream_ = nullptr;
    SslProxyingSection* ssl_ = nullptr;
    QLabel* simulatorStatus_ = nullptr;
    QSpinBox* bodyFileLimit_ = nullptr;
    QPointer<CertificateInstructionsView> certificateSheet_;
    QPointer<ProxyInstructionsView> proxySheet_;
};
