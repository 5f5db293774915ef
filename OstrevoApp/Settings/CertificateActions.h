#pragma once

#include "Certificates/SetupMenuCommand.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class CaTrustEvents;
class CaTrustStore;
class CoreControls;
namespace Platform {
class FileDialogs;
class Scheduler;
}

// What the settings pane does with the Setup-menu commands handed to it: export the CA, explain trust
// resets and device setup, install the CA into the booted iOS simulator. Main thread.
class CertificateActions final : public QObject {
    Q_OBJECT

public:
    static constexpr int simulatorToolTimeLimitMs = 60000;

    // caCertificate gives the proxy's CA as PEM text, empty until the core has made it; trust holds the
    // stores a reset removes it from (shared with the worker that does it); a reset and a simulator that
    // trusts the CA are announced through events, which outlive the workers. Installs run in scheduler's
    // background; panels and alerts go through dialogs, which outlive the panels.
    CertificateActions(std::function<QString()> caCertificate, CoreControls& core,
                       std::shared_ptr<CaTrustStore> trust, CaTrustEvents& events,
                       Platform::Scheduler& scheduler, Platform::FileDialogs& dialogs,
                       QObject* parent = nullptr);

    void perform(SetupMenuCommand command);
    void exportCAPEM(const QString& pem);
    void installCAInBootedSimulator(const QString& pem);

    // Latest status of a simulator install; none until the first one.
    const std::optional<QString>& simulatorInstallStatus() const { return simulatorInstallStatus_; }
    bool isInstallingInSimulator() const { return installing_->load(); }

signals:
    void simulatorInstallStatusChanged();

private:
    // Where the platform keeps the trust itself: the CA leaves every store, and the alert says how it went.
    void resetTrust();
    void setSimulatorInstallStatus(const QString& status);

    std::function<QString()> caCertificate_;
    CoreControls& core_;
    std::shared_ptr<CaTrustStore> trust_;
    CaTrustEvents& events_;
    Platform::Scheduler& scheduler_;
    Platform::FileDialogs& dialogs_;
    std::optional<QString> simulatorInstallStatus_;
    // Shared with the worker, which may outlive this object.
    std::shared_ptr<std::atomic<bool>> installing_ = std::make_shared<std::atomic<bool>>(false);
};
