#include "Settings/CertificateActions.h"

#include "BodyPreview/PemCertificates.h"
#include "Certificates/CaTrustEvents.h"
#include "Certificates/CaTrustProbes.h"
#include "Certificates/CaTrustStore.h"
#include "Certificates/InformationalAlert.h"
#include "CoreClient/CoreControls.h"
#include "Platform/FileDialogs.h"
#include "Platform/MainThread.h"
#include "Platform/PlatformTexts.h"
#include "Platform/ProcessRunner.h"
#include "Platform/RuleFile.h"
#include "Platform/SaveFailures.h"
#include "Platform/Scheduler.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

namespace {

void logLine(const QString& line) {
    qInfo().noquote() << line;
}

bool isSimulatorUdid(const QString& udid) {
    static const QRegularExpression pattern(QStringLiteral("^[0-9A-Fa-f-]{36}$"));
    return pattern.match(udid).hasMatch();
}

// Steps of the simulator install that run on a worker; gives the final status. The temporary DER file and
// its folder are gone when it returns.
QString installInSimulator(const QString& pem, CaTrustEvents& events) {
    const std::optional<QByteArray> der = extractFirstPemCertificate(pem);
    if (!der) {
        return QStringLiteral("Failed: Could not parse PEM certificate.");
    }
    const std::optional<QString> udid = findBootedSimulatorUDID();
    // The UDID comes from a tool's output and ends up in a file name and an argument: check its form.
    if (!udid || !isSimulatorUdid(*udid)) {
        return QStringLiteral("No booted iOS simulator found. Start Simulator and try again.");
    }
    // A private folder of our own: no other user can swap the file between writing and reading it.
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/quenloft-ca-XXXXXX"));
    if (!folder.isValid()) {
        return QStringLiteral("Failed: Could not write DER file: ") + folder.errorString();
    }
    QFile::setPermissions(folder.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString derPath = folder.filePath(QStringLiteral("quenloft-ca-") + *udid + QStringLiteral(".der"));
    {
        const Platform::SaveFailures::Quiet toldByTheResult;
        QString writeError;
        if (!Platform::RuleFile::writeFile(derPath, *der, &writeError, true)) {
            return QStringLiteral("Failed: Could not write DER file: ") + writeError;
        }
    }
    const ProcessResult result = runProcess(QStringLiteral("/usr/bin/xcrun"),
                                            {QStringLiteral("simctl"), QStringLiteral("keychain"), *udid,
                                             QStringLiteral("add-root-cert"), derPath},
                                            CertificateActions::simulatorToolTimeLimitMs);
    QFile::remove(derPath);
    if (result.status == 0) {
        markSimulatorCATrusted(*udid, events);
        return QStringLiteral("✅ Installed and trusted in Simulator automatically.");
    }
    QString error = result.standardError.trimmed();
    if (error.isEmpty()) {
        error = QStringLiteral("Unknown error");
    }
    return QStringLiteral("Failed: ") + error;
}

} // namespace

CertificateActions::CertificateActions(std::function<QString()> caCertificate, CoreControls& core,
                                       std::shared_ptr<CaTrustStore> trust, CaTrustEvents& events,
                                       Platform::Scheduler& scheduler, Platform::FileDialogs& dialogs,
                                       QObject* parent)
    : QObject(parent), caCertificate_(std::move(caCertificate)), core_(core), trust_(std::move(trust)),
      events_(events), scheduler_(scheduler), dialogs_(dialogs) {}

void CertificateActions::perform(SetupMenuCommand command) {
    switch (command) {
    case SetupMenuCommand::installCertificateOnThisMac:
    case SetupMenuCommand::exportPEM:
        if (caCertificate_().isEmpty()) {
            showInformationalAlert(
                dialogs_, QStringLiteral("Certificate Not Available"),
                QStringLiteral("Start the Quenloft proxy so the CA can be generated, then try again. You can "
                               "also use Settings \u2192 Certificate."));
        } else {
            exportCAPEM(caCertificate_());
        }
        break;
    case SetupMenuCommand::resetOstrevoCA:
        if (trust_->resetsTrust()) {
            resetTrust();
            break;
        }
        showInformationalAlert(
            dialogs_, QStringLiteral("Reset CA Trust"),
            QStringLiteral(
                "Quenloft does not regenerate the CA from this menu. To remove trust: open Keychain "
                "Access, find \u201CQuenloft CA\u201D, delete it, then restart the proxy to use a fresh "
                "CA if your build supports regeneration.\n\nFor simulator-only testing, delete the "
                "cert from the simulator\u2019s trust settings."));
        break;
    case SetupMenuCommand::iosPhysicalDevices:
        showInformationalAlert(
            dialogs_, QStringLiteral("Physical iOS Device"),
            Platform::platformText(QStringLiteral(
                "Export the CA (PEM or DER) and transfer it to the device (AirDrop, mail, or a "
                "short\u2011lived HTTPS link). On the device: install the profile, then Settings "
                "\u2192 General \u2192 About \u2192 Certificate Trust Settings \u2192 enable trust for "
                "\u201CQuenloft CA\u201D.\n\nEnsure the device\u2019s Wi\u2011Fi HTTP/HTTPS proxy points "
                "at this Mac\u2019s IP and Quenloft\u2019s port (")) +
                QString::number(core_.listeningPort()) + QStringLiteral(")."));
        break;
    case SetupMenuCommand::iosSimulators:
        if (caCertificate_().isEmpty()) {
            showInformationalAlert(dialogs_, QStringLiteral("Certificate Not Available"),
                                   QStringLiteral("Start the proxy, then install the CA in the booted iOS "
                                                  "Simulator from Setup or Settings."));
        } else {
            installCAInBootedSimulator(caCertificate_());
        }
        break;
    case SetupMenuCommand::addCustomCertificates:
        showInformationalAlert(dialogs_, QStringLiteral("Custom Certificates"),
                               QStringLiteral("Custom certificates are managed from the Setup menu."));
        break;
    case SetupMenuCommand::androidExportDER:
    case SetupMenuCommand::exportAndroidDER:
        // The Android guide offers this export; nothing is asked of the settings pane.
        break;
    }
}

void CertificateActions::exportCAPEM(const QString& pem) {
    Platform::SavePanelOptions options;
    options.title = Platform::platformText(QStringLiteral("Save the CA certificate to install in Keychain Access"));
    options.proposedFileName = QStringLiteral("quenloft-ca.pem");
    options.allowedFileTypes = {QStringLiteral("pem")};
    options.canCreateDirectories = true;
    dialogs_.runSavePanel(options, [pem, dialogs = &dialogs_](std::optional<QString> chosen) {
        if (!chosen || chosen->isEmpty()) {
            return;
        }
        const QString path = *chosen;
        QString error;
        bool written = false;
        {
            const Platform::SaveFailures::Quiet toldByTheAlertBelow;
            written = Platform::RuleFile::writeFile(path, pem.toUtf8(), &error);
        }
        if (!written) {
            logLine(QStringLiteral("❌ Failed to save certificate: ") + error);
            QTimer::singleShot(0, qApp, [error, dialogs] {
                Platform::AlertOptions alert;
                alert.messageText = QStringLiteral("Failed to Save Certificate");
                alert.informativeText = QStringLiteral("Error: ") + error;
                alert.critical = true;
                dialogs->showAlert(alert);
            });
            return;
        }
        logLine(QStringLiteral("✅ Certificate saved to: ") + path);
        QTimer::singleShot(0, qApp, [path, dialogs] {
            showInformationalAlert(
                *dialogs, QStringLiteral("Certificate Exported Successfully"),
                QStringLiteral("The certificate has been saved to:\n") + path +
                    Platform::platformText(QStringLiteral(
                        "\n\nNext steps:\n1. Open Keychain Access\n2. Import the certificate\n3. Set "
                        "trust to 'Always Trust'\n\nClick 'Installation Instructions' button for "
                        "detailed steps.")));
        });
    });
}

void CertificateActions::installCAInBootedSimulator(const QString& pem) {
    // A second install while one runs would race on the simulator's keychain; the first one reports.
    if (installing_->exchange(true)) {
        return;
    }
    setSimulatorInstallStatus(QStringLiteral("Installing certificate in booted simulator..."));
    std::shared_ptr<std::atomic<bool>> installing = installing_;
    auto status = std::make_shared<QString>();
    scheduler_.background(
        this,
        [pem, installing, status, events = &events_] {
            *status = installInSimulator(pem, *events);
            installing->store(false);
        },
        [this, status] { setSimulatorInstallStatus(*status); });
}

void CertificateActions::setSimulatorInstallStatus(const QString& status) {
    simulatorInstallStatus_ = status;
    emit simulatorInstallStatusChanged();
}

void CertificateActions::resetTrust() {
    const std::optional<QByteArray> der = extractFirstPemCertificate(caCertificate_ ? caCertificate_() : QString());
    if (!der) {
        showInformationalAlert(
            dialogs_, QStringLiteral("Reset CA Trust"),
            QStringLiteral("Start the Quenloft proxy first, so the CA to remove is known."));
        return;
    }
    Platform::runThenOnMain<CaTrustResult>(
        this, [sha256 = CaTrust::fingerprint(*der), store = trust_] { return store->remove(sha256); },
        [this](const CaTrustResult& result) {
            emit events_.trustChanged();
            QString text = result.status == CaTrustResult::Status::installed
                               ? QStringLiteral("\u201CQuenloft CA\u201D is no longer trusted by your browsers.")
                               : QString();
            if (!result.message.isEmpty()) {
                text += (text.isEmpty() ? QString() : QStringLiteral("\n\n")) + result.message;
            }
            showInformationalAlert(dialogs_, QStringLiteral("Reset CA Trust"), text);
        });
}
