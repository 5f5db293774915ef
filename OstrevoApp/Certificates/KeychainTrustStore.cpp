#include "Certificates/KeychainTrustStore.h"

#include "BodyPreview/PemCertificates.h"
#include "Certificates/CaTrustProbes.h"
#include "Platform/ProcessRunner.h"
#include "Platform/RuleFile.h"
#include "Platform/SaveFailures.h"
#include "Platform/Workspace.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

namespace {

QString security() {
    return QString::fromLatin1(KeychainTrustStore::securityTool);
}

} // namespace

QString KeychainTrustStore::loginKeychainPath() {
    return QDir::homePath() + QStringLiteral("/Library/Keychains/login.keychain-db");
}

// Found only when a block of the keychain's answer is this very CA: an older CA of the same name is not
// trusted by anything the proxy mints now.
bool KeychainTrustStore::contains(const QString& sha256) {
    const ProcessResult result = runProcess(
        security(),
        {QStringLiteral("find-certificate"), QStringLiteral("-c"), QString::fromLatin1(CaTrust::caCommonName),
         QStringLiteral("-a"), QStringLiteral("-p"), loginKeychainPath()},
        securityTimeLimitMs);
    if (result.status != 0 || result.standardOutput.trimmed().isEmpty() || sha256.isEmpty()) {
        return false;
    }
    for (const QByteArray& der : splitPemCertificates(result.standardOutput)) {
        if (CaTrust::fingerprint(der) == sha256) {
            return true;
        }
    }
    return false;
}

CaTrustResult KeychainTrustStore::install(const QString& pem, const QString& temporaryRoot) {
    using Status = CaTrustResult::Status;
    // A private folder: nobody else may swap the file between writing and trusting it.
    QTemporaryDir folder(QDir(temporaryRoot.isEmpty() ? QDir::tempPath() : temporaryRoot)
                             .filePath(QStringLiteral("quenloft-ca-XXXXXX")));
    if (!folder.isValid()) {
        return {Status::cannotPrepare, {}};
    }
    QFile::setPermissions(folder.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString path = folder.filePath(QStringLiteral("quenloft-ca-") +
                                         QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                                         QStringLiteral(".pem"));
    const Platform::SaveFailures::Quiet toldByTheStatus;
    if (!Platform::RuleFile::writeFile(path, pem.toUtf8(), nullptr, true)) {
        return {Status::cannotPrepare, {}};
    }
    const ProcessResult result = runProcess(
        security(),
        {QStringLiteral("add-trusted-cert"), QStringLiteral("-d"), QStringLiteral("-r"), QStringLiteral("trustRoot"),
         QStringLiteral("-k"), loginKeychainPath(), path},
        securityTimeLimitMs);
    QFile::remove(path);
    if (result.status != 0) {
        return {Status::failed, {}};
    }
    const std::optional<QByteArray> der = extractFirstPemCertificate(pem);
    return der && contains(CaTrust::fingerprint(*der)) ? CaTrustResult{Status::installed, {}}
                                                       : CaTrustResult{Status::notInstalled, {}};
}

CaTrustResult KeychainTrustStore::remove(const QString& sha256) {
    const ProcessResult result =
        runProcess(security(), {QStringLiteral("delete-certificate"), QStringLiteral("-Z"), sha256.toUpper(),
                                loginKeychainPath()},
                   securityTimeLimitMs);
    return {result.status == 0 ? CaTrustResult::Status::installed : CaTrustResult::Status::failed, {}};
}

bool KeychainTrustStore::trustCertificateFile(const QString& file) {
    return runProcess(security(),
                      {QStringLiteral("add-trusted-cert"), QStringLiteral("-d"), QStringLiteral("-r"),
                       QStringLiteral("trustRoot"), QStringLiteral("-k"), loginKeychainPath(), file},
                      securityTimeLimitMs)
               .status == 0;
}

bool KeychainTrustStore::untrustCertificateFile(const QString& file) {
    return runProcess(security(), {QStringLiteral("remove-trusted-cert"), QStringLiteral("-d"), file},
                      securityTimeLimitMs)
               .status == 0;
}

void KeychainTrustStore::openManualInstall(const QString&) {
    Platform::Workspace& workspace = workspace_;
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
