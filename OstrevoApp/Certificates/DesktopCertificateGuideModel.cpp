#include "Certificates/DesktopCertificateGuideModel.h"

#include "BodyPreview/PemCertificates.h"
#include "Certificates/CaTrustProbes.h"
#include "Certificates/CaTrustStore.h"
#include "Certificates/KeychainTrustStore.h"
#include "Platform/FileDialogs.h"
#include "Platform/MainThread.h"
#include "Platform/PlatformTexts.h"
#include "Platform/ProcessRunner.h"
#include "Platform/RuleFile.h"
#include "Platform/SaveFailures.h"
#include "Platform/Workspace.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

namespace {

QString caFingerprint(const QString& pem) {
    const std::optional<QByteArray> der = extractFirstPemCertificate(pem);
    return der ? CaTrust::fingerprint(*der) : QString();
}

} // namespace

DesktopCertificateGuideModel::DesktopCertificateGuideModel(CaSource caCertificate,
                                                   std::shared_ptr<CaTrustStore> trust,
                                                   Platform::FileDialogs& dialogs, QObject* parent)
    : QObject(parent), caCertificate_(std::move(caCertificate)), trust_(std::move(trust)), dialogs_(dialogs) {
}

DesktopCertificateGuideModel::~DesktopCertificateGuideModel() = default;

QString DesktopCertificateGuideModel::loginKeychainPath() {
    return KeychainTrustStore::loginKeychainPath();
}

void DesktopCertificateGuideModel::setState(InstallState state) {
    if (state_ == state) {
        return;
    }
    state_ = std::move(state);
    emit stateChanged();
}

void DesktopCertificateGuideModel::setShowManualHelp(bool show) {
    if (showManualHelp_ == show) {
        return;
    }
    showManualHelp_ = show;
    emit showManualHelpChanged(show);
}

QString DesktopCertificateGuideModel::statusText() const {
    switch (state_.status) {
    case Status::ready:
        return QStringLiteral("Installed & Trusted");
    case Status::installing:
        return QStringLiteral("Installing...");
    case Status::checking:
        return QStringLiteral("Checking...");
    default:
        return state_.text;
    }
}

std::optional<QString> DesktopCertificateGuideModel::hint() const {
    switch (state_.status) {
    case Status::failed:
        return QStringLiteral("Try manual setup if automatic install is blocked.");
    case Status::ready:
        // Installed where the browsers look; what is still not done is said instead.
        if (!state_.note.isEmpty()) {
            return state_.note;
        }
        return QStringLiteral("You're all set. Start capturing HTTPS traffic.");
    case Status::installing:
        return Platform::platformText(QStringLiteral("macOS may ask for password/admin permission."));
    default:
        return std::nullopt;
    }
}

QString DesktopCertificateGuideModel::primaryTitle() const {
    switch (state_.status) {
    case Status::ready:
        return QStringLiteral("Installed");
    case Status::installing:
        return QStringLiteral("Installing...");
    default:
        return QStringLiteral("Install & Trust");
    }
}

bool DesktopCertificateGuideModel::primaryEnabled() const {
    return state_.status == Status::needsAction || state_.status == Status::failed;
}

void DesktopCertificateGuideModel::refreshInstallState() {
    const int generation = ++generation_;
    // Until the answer comes, the sheet neither claims "Not installed" nor offers to install.
    setState({Status::checking, {}});
    const QString pem = caCertificate_ ? caCertificate_().value_or(QString()) : QString();
    Platform::runThenOnMain<bool>(
        this, [pem, store = trust_] { return store->contains(caFingerprint(pem)); },
        [this, generation](bool found) {
            if (generation != generation_) {
                return;
            }
            setState(found ? InstallState{Status::ready, {}} : InstallState{});
        });
}

void DesktopCertificateGuideModel::installAndTrust() {
    if (!primaryEnabled()) {
        return;
    }
    const std::optional<QString> pem = caCertificate_ ? caCertificate_() : std::nullopt;
    if (!pem) {
        setState({Status::needsAction, QStringLiteral("Start proxy first")});
        return;
    }
    const int generation = ++generation_;
    setState({Status::installing, {}});
    Platform::runThenOnMain<CaTrustResult>(
        this, [pem = *pem, root = temporaryRoot_, store = trust_] { return store->install(pem, root); },
        [this, generation](const CaTrustResult& outcome) {
            // Some store may have taken the CA even when the sheet reports a failure.
            emit caTrustChanged();
            if (generation != generation_) {
                return;
            }
            switch (outcome.status) {
            case CaTrustResult::Status::installed:
                setState({Status::ready, {}, outcome.message});
                break;
            case CaTrustResult::Status::notInstalled:
                setState({});
                break;
            case CaTrustResult::Status::cannotPrepare:
                setState({Status::failed, QStringLiteral("Failed to prepare certificate")});
                break;
            case CaTrustResult::Status::failed:
                setState({Status::failed,
                          outcome.message.isEmpty() ? QStringLiteral("Install failed") : outcome.message});
                setShowManualHelp(true);
                break;
            }
        });
}

void DesktopCertificateGuideModel::exportPEMFile() {
    const std::optional<QString> pem = caCertificate_ ? caCertificate_() : std::nullopt;
    if (!pem) {
        return;
    }
    Platform::SavePanelOptions options;
    options.proposedFileName = QStringLiteral("quenloft-ca.pem");
    options.canCreateDirectories = true;
    dialogs_.runSavePanel(options, [bytes = pem->toUtf8(), dialogs = &dialogs_](std::optional<QString> path) {
        if (!path || path->isEmpty()) {
            return;
        }
        QString error;
        const Platform::SaveFailures::Quiet toldByTheAlertBelow;
        if (Platform::RuleFile::writeFile(*path, bytes, &error)) {
            return;
        }
        Platform::AlertOptions alert;
        alert.messageText = QStringLiteral("Failed to Save Certificate");
        alert.informativeText = QStringLiteral("Error: ") + error;
        alert.critical = true;
        dialogs->showAlert(alert);
    });
}

void DesktopCertificateGuideModel::openKeychainAccess() {
    const QString pem = caCertificate_ ? caCertificate_().value_or(QString()) : QString();
    trust_->openManualInstall(pem);
}
