#include "Certificates/MacCertificateGuideModel.h"

#include "BodyPreview/PemCertificates.h"
#include "Certificates/CaTrustProbes.h"
#include "Platform/FileDialogs.h"
#include "Platform/MainThread.h"
#include "Platform/Workspace.h"
#include "SystemProxy/ProcessRunner.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QUuid>

namespace {

enum class InstallOutcome { installed, notInstalled, cannotPrepare, toolFailed };

// Found only when a block of the keychain's answer is the current CA: an older CA of the same name is not
// trusted by anything the proxy mints now.
bool keychainHoldsCa(const QString& pem) {
    const std::optional<QByteArray> der = extractFirstPemCertificate(pem);
    const ProcessResult result = runProcess(
        QString::fromLatin1(MacCertificateGuideModel::securityTool),
        {QStringLiteral("find-certificate"), QStringLiteral("-c"), QString::fromLatin1(CaTrust::caCommonName),
         QStringLiteral("-a"), QStringLiteral("-p"), MacCertificateGuideModel::loginKeychainPath()},
        MacCertificateGuideModel::securityTimeLimitMs);
    if (result.status != 0 || result.standardOutput.trimmed().isEmpty() || !der) {
        return false;
    }
    return CaTrust::pemOutputContainsCertificate(result.standardOutput, *der);
}

InstallOutcome install(const QString& pem, const QString& root) {
    // A private folder: nobody else may swap the file between writing and trusting it.
    QTemporaryDir folder(
        QDir(root.isEmpty() ? QDir::tempPath() : root).filePath(QStringLiteral("quenloft-ca-XXXXXX")));
    if (!folder.isValid()) {
        return InstallOutcome::cannotPrepare;
    }
    QFile::setPermissions(folder.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString path = folder.filePath(QStringLiteral("quenloft-ca-") +
                                         QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                                         QStringLiteral(".pem"));
    QSaveFile file(path);
    const QByteArray bytes = pem.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        return InstallOutcome::cannotPrepare;
    }
    const ProcessResult result =
        runProcess(QString::fromLatin1(MacCertificateGuideModel::securityTool),
                   {QStringLiteral("add-trusted-cert"), QStringLiteral("-d"), QStringLiteral("-r"),
                    QStringLiteral("trustRoot"), QStringLiteral("-k"),
                    MacCertificateGuideModel::loginKeychainPath(), path},
                   MacCertificateGuideModel::securityTimeLimitMs);
    QFile::remove(path);
    if (result.status != 0) {
        return InstallOutcome::toolFailed;
    }
    return keychainHoldsCa(pem) ? InstallOutcome::installed : InstallOutcome::notInstalled;
}

} // namespace

MacCertificateGuideModel::MacCertificateGuideModel(CaSource caCertificate, QObject* parent)
    : QObject(parent), caCertificate_(std::move(caCertificate)) {}

MacCertificateGuideModel::~MacCertificateGuideModel() = default;

QString MacCertificateGuideModel::loginKeychainPath() {
    return QDir::homePath() + QStringLiteral("/Library/Keychains/login.keychain-db");
}

void MacCertificateGuideModel::setState(InstallState state) {
    if (state_ == state) {
        return;
    }
    state_ = std::move(state);
    emit stateChanged();
}

void MacCertificateGuideModel::setShowManualHelp(bool show) {
    if (showManualHelp_ == show) {
        return;
    }
    showManualHelp_ = show;
    emit showManualHelpChanged(show);
}

QString MacCertificateGuideModel::statusText() const {
    switch (state_.status) {
    case Status::ready:
        return QStringLiteral("Installed & Trusted");
    case Status::installing:
        return QStringLiteral("Installing...");
    default:
        return state_.text;
    }
}

std::optional<QString> MacCertificateGuideModel::hint() const {
    switch (state_.status) {
    case Status::failed:
        return QStringLiteral("Try manual setup if automatic install is blocked.");
    case Status::ready:
        return QStringLiteral("You're all set. Start capturing HTTPS traffic.");
    case Status::installing:
        return QStringLiteral("macOS may ask for password/admin permission.");
    default:
        return std::nullopt;
    }
}

QString MacCertificateGuideModel::primaryTitle() const {
    switch (state_.status) {
    case Status::ready:
        return QStringLiteral("Installed");
    case Status::installing:
        return QStringLiteral("Installing...");
    default:
        return QStringLiteral("Install & Trust");
    }
}

bool MacCertificateGuideModel::primaryEnabled() const {
    return state_.status == Status::needsAction || state_.status == Status::failed;
}

void MacCertificateGuideModel::refreshInstallState() {
    const int generation = ++generation_;
    const QString pem = caCertificate_ ? caCertificate_().value_or(QString()) : QString();
    Platform::runThenOnMain<bool>(
        this, [pem] { return keychainHoldsCa(pem); },
        [this, generation](bool found) {
            if (generation != generation_) {
                return;
            }
            setState(found ? InstallState{Status::ready, {}} : InstallState{});
        });
}

void MacCertificateGuideModel::installAndTrust() {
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
    Platform::runThenOnMain<InstallOutcome>(
        this, [pem = *pem, root = temporaryRoot_] { return install(pem, root); },
        [this, generation](InstallOutcome outcome) {
            if (generation != generation_) {
                return;
            }
            switch (outcome) {
            case InstallOutcome::installed:
                setState({Status::ready, {}});
                break;
            case InstallOutcome::notInstalled:
                setState({});
                break;
            case InstallOutcome::cannotPrepare:
                setState({Status::failed, QStringLiteral("Failed to prepare certificate")});
                break;
            case InstallOutcome::toolFailed:
                setState({Status::failed, QStringLiteral("Install failed")});
                setShowManualHelp(true);
                break;
            }
        });
}

void MacCertificateGuideModel::exportPEMFile() {
    const std::optional<QString> pem = caCertificate_ ? caCertificate_() : std::nullopt;
    if (!pem) {
        return;
    }
    Platform::SavePanelOptions options;
    options.proposedFileName = QStringLiteral("quenloft-ca.pem");
    options.canCreateDirectories = true;
    Platform::FileDialogs::current().runSavePanel(
        options, [bytes = pem->toUtf8()](std::optional<QString> path) {
            if (!path || path->isEmpty()) {
                return;
            }
            QSaveFile file(*path);
            if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit()) {
                return;
            }
            Platform::AlertOptions alert;
            alert.messageText = QStringLiteral("Failed to Save Certificate");
            alert.informativeText = QStringLiteral("Error: ") + file.errorString();
            alert.critical = true;
            Platform::FileDialogs::current().showAlert(alert);
        });
}

void MacCertificateGuideModel::openKeychainAccess() {
    Platform::Workspace& workspace = Platform::Workspace::current();
    if (auto path = workspace.applicationPath(QString::fromLatin1(keychainAccessBundleId))) {
        workspace.openApplication(*path);
        return;
    }
    for (const QString& path : {QStringLiteral("/System/Applications/Utilities/Keychain Access.app"),
                                QStringLiteral("/Applications/Utilities/Keychain Access.app")}) {
        if (workspace.exists(path)) {
            workspace.openApplication(path);
            return;
        }
    }
}
