#include "Certificates/LinuxTrustStore.h"

#include "BodyPreview/PemCertificates.h"
#include "Certificates/CaTrustProbes.h"
#include "Certificates/FirefoxProfiles.h"
#include "Platform/ProcessRunner.h"
#include "Platform/RuleFile.h"
#include "Platform/SaveFailures.h"
#include "Platform/Workspace.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

void logLine(const QString& line) {
    qInfo().noquote() << line;
}

QString sqlPath(const QString& folder) {
    return QStringLiteral("sql:") + folder;
}

bool isChromiumDatabase(const QString& folder, const QString& home) {
    return folder == QDir(home).filePath(QStringLiteral(".pki/nssdb"));
}

QString quoted(const QString& text) {
    return QStringLiteral("\u201C") + text + QStringLiteral("\u201D");
}

QString databaseName(const QString& folder, const QString& home) {
    if (isChromiumDatabase(folder, home)) {
        return QStringLiteral("The Chromium and Chrome certificate store");
    }
    return QStringLiteral("The Firefox profile ") + quoted(QFileInfo(folder).fileName());
}

// "Trusted by Chromium and Chrome, Firefox (profile “x”) and the system store (curl, wget, Python)." for the
// databases that hold the CA now.
QString trustedByText(const QStringList& databases, const QString& home, bool systemStore) {
    QStringList names;
    QStringList profiles;
    for (const QString& database : databases) {
        if (isChromiumDatabase(database, home)) {
            names << QStringLiteral("Chromium and Chrome");
        } else {
            profiles << quoted(QFileInfo(database).fileName());
        }
    }
    if (!profiles.isEmpty()) {
        names << QStringLiteral("Firefox (profile%1 %2)")
                     .arg(profiles.size() > 1 ? QStringLiteral("s") : QString(), profiles.join(QStringLiteral(", ")));
    }
    if (systemStore) {
        names << QStringLiteral("the system store (curl, wget, Python)");
    }
    if (names.isEmpty()) {
        return {};
    }
    const QString last = names.takeLast();
    return QStringLiteral("Trusted by ") +
           (names.isEmpty() ? last : names.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last) +
           QLatin1Char('.');
}

} // namespace

LinuxTrustStore::LinuxTrustStore(QString home, QString configHome, QString certutil, QString pkexec,
                                 QString helper, QString revealFolder, Platform::Workspace& workspace,
                                 Platform::RootOnlyFile helperCheck)
    : home_(std::move(home)), configHome_(std::move(configHome)), certutil_(std::move(certutil)),
      pkexec_(std::move(pkexec)), helper_(std::move(helper)), revealFolder_(std::move(revealFolder)),
      workspace_(workspace), helperCheck_(std::move(helperCheck)) {}

QString LinuxTrustStore::nickname(const QString& sha256) {
    return QString::fromLatin1(CaTrust::caCommonName) + QLatin1Char(' ') + sha256.left(16);
}

QStringList LinuxTrustStore::databases() const {
    return QStringList{QDir(home_).filePath(QStringLiteral(".pki/nssdb"))} +
           FirefoxProfiles::folders(home_, configHome_);
}

QString LinuxTrustStore::databaseFailure(const QString& folder, const QString& toolError) {
    const QString lower = toolError.toLower();
    if (lower.contains(QLatin1String("read_only")) || lower.contains(QLatin1String("read-only")) ||
        lower.contains(QLatin1String("locked")) || lower.contains(QLatin1String("busy")) ||
        lower.contains(QLatin1String("permission"))) {
        return QStringLiteral(" could not be changed: it is read-only or in use. Close the browser and try "
                              "again.");
    }
    Q_UNUSED(folder);
    return QStringLiteral(" could not be changed.");
}

bool LinuxTrustStore::databaseHolds(const QString& folder, const QString& sha256, const QString& name) {
    if (certutil_.isEmpty() || !QFileInfo::exists(QDir(folder).filePath(QStringLiteral("cert9.db")))) {
        return false;
    }
    const ProcessResult result =
        runProcess(certutil_, {QStringLiteral("-L"), QStringLiteral("-d"), sqlPath(folder), QStringLiteral("-n"),
                               name, QStringLiteral("-a")});
    if (result.status != 0) {
        return false;
    }
    for (const QByteArray& der : splitPemCertificates(result.standardOutput)) {
        if (CaTrust::fingerprint(der) == sha256) {
            return true;
        }
    }
    return false;
}

bool LinuxTrustStore::contains(const QString& sha256) {
    if (sha256.isEmpty()) {
        return false;
    }
    // The browsers read the user's databases: every one of them must hold this very CA.
    const QStringList folders = databases();
    for (const QString& folder : folders) {
        if (!databaseHolds(folder, sha256)) {
            return false;
        }
    }
    return !folders.isEmpty();
}

LinuxTrustStore::HelperRun LinuxTrustStore::runHelper(const QStringList& arguments) {
    if (pkexec_.isEmpty() || helper_.isEmpty()) {
        logLine(QStringLiteral("[Certificates] No pkexec here: the system store was left alone"));
        return HelperRun::notDone;
    }
    // pkexec is given the resolved path that was checked, so no link can lead it elsewhere.
    const QString resolved = QFileInfo(helper_).canonicalFilePath();
    const QString helper = resolved.isEmpty() ? helper_ : resolved;
    const Platform::RootOnlyFile::Verdict verdict = helperCheck_.check(helper);
    if (verdict.kind != Platform::RootOnlyFile::Verdict::Kind::rootOnly) {
        logLine(verdict.kind == Platform::RootOnlyFile::Verdict::Kind::missing
                    ? QStringLiteral("[Certificates] The helper is not installed at ") + helper
                    : QStringLiteral("[Certificates] Not running the helper as root: ") + verdict.path +
                          QStringLiteral(" could be changed by others than root"));
        return HelperRun::untrusted;
    }
    const ProcessResult result = runProcess(pkexec_, QStringList{helper} + arguments, toolTimeLimitMs);
    if (result.status == pkexecDismissed || result.status == pkexecNotAuthorized) {
        logLine(QStringLiteral("[Certificates] The password prompt was dismissed: the system store was left alone"));
        return HelperRun::notDone;
    }
    if (result.status != 0) {
        logLine(QStringLiteral("[Certificates] The helper did not change the system store: ") +
                (result.standardOutput + result.standardError).trimmed());
        return HelperRun::notDone;
    }
    return HelperRun::done;
}

QString LinuxTrustStore::ensureDatabase(const QString& database) {
    if (QFileInfo::exists(QDir(database).filePath(QStringLiteral("cert9.db")))) {
        return {};
    }
    // Chromium and Firefox make theirs on first start; made here so a fresh account or a profile never
    // started gets the certificate too.
    if (!QFileInfo(database).isDir()) {
        QDir().mkpath(database);
        QFile::setPermissions(database, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const ProcessResult created = runProcess(
        certutil_, {QStringLiteral("-N"), QStringLiteral("-d"), sqlPath(database), QStringLiteral("--empty-password")});
    return created.status == 0 ? QString() : databaseName(database, home_) + databaseFailure(database, created.standardError);
}

namespace {

// The fingerprint of the certificate in a DER or PEM file, empty when it holds none.
QString fileFingerprint(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.readAll();
    if (bytes.contains("-----BEGIN CERTIFICATE-----")) {
        const std::optional<QByteArray> der = extractFirstPemCertificate(QString::fromLatin1(bytes));
        return der ? CaTrust::fingerprint(*der) : QString();
    }
    return bytes.isEmpty() ? QString() : CaTrust::fingerprint(bytes);
}

QString customNickname(const QString& sha256) {
    return QStringLiteral("Custom certificate ") + sha256.left(16);
}

} // namespace

bool LinuxTrustStore::trustCertificateFile(const QString& file) {
    const QString sha256 = fileFingerprint(file);
    if (sha256.isEmpty() || certutil_.isEmpty()) {
        return false;
    }
    bool ok = true;
    for (const QString& database : databases()) {
        if (!ensureDatabase(database).isEmpty()) {
            ok = false;
            continue;
        }
        if (databaseHolds(database, sha256, customNickname(sha256))) {
            continue;
        }
        const ProcessResult added = runProcess(
            certutil_, {QStringLiteral("-A"), QStringLiteral("-d"), sqlPath(database), QStringLiteral("-n"),
                        customNickname(sha256), QStringLiteral("-t"), QStringLiteral("C,,"), QStringLiteral("-i"), file});
        ok = added.status == 0 && ok;
    }
    return ok;
}

bool LinuxTrustStore::untrustCertificateFile(const QString& file) {
    const QString sha256 = fileFingerprint(file);
    if (sha256.isEmpty() || certutil_.isEmpty()) {
        return false;
    }
    bool ok = true;
    for (const QString& database : databases()) {
        if (databaseHolds(database, sha256, customNickname(sha256))) {
            ok = runProcess(certutil_, {QStringLiteral("-D"), QStringLiteral("-d"), sqlPath(database),
                                        QStringLiteral("-n"), customNickname(sha256)})
                         .status == 0 &&
                 ok;
        }
    }
    return ok;
}

CaTrustResult LinuxTrustStore::install(const QString& pem, const QString& temporaryRoot) {
    using Status = CaTrustResult::Status;
    const std::optional<QByteArray> der = extractFirstPemCertificate(pem);
    if (!der) {
        return {Status::cannotPrepare, {}};
    }
    if (certutil_.isEmpty()) {
        return {Status::failed, QStringLiteral("certutil is missing (package libnss3-tools)")};
    }
    const QString sha256 = CaTrust::fingerprint(*der);
    QTemporaryDir folder(QDir(temporaryRoot.isEmpty() ? QDir::tempPath() : temporaryRoot)
                             .filePath(QStringLiteral("quenloft-ca-XXXXXX")));
    if (!folder.isValid()) {
        return {Status::cannotPrepare, {}};
    }
    QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString path = folder.filePath(QStringLiteral("quenloft-ca.pem"));
    {
        const Platform::SaveFailures::Quiet toldByTheStatus;
        if (!Platform::RuleFile::writeFile(path, pem.toUtf8(), nullptr, true)) {
            return {Status::cannotPrepare, {}};
        }
    }
    // The helper reads the file as root: it must be readable, the folder around it stays private.
    QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                             QFileDevice::ExeOther);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);

    QStringList failures;
    QStringList trusted;
    for (const QString& database : databases()) {
        if (const QString failure = ensureDatabase(database); !failure.isEmpty()) {
            failures << failure;
            continue;
        }
        if (databaseHolds(database, sha256)) {
            trusted << database;
            continue;
        }
        // "C,,": a CA trusted to issue server certificates; nothing for mail or code signing.
        const ProcessResult added = runProcess(
            certutil_, {QStringLiteral("-A"), QStringLiteral("-d"), sqlPath(database), QStringLiteral("-n"),
                        nickname(sha256), QStringLiteral("-t"), QStringLiteral("C,,"), QStringLiteral("-i"), path});
        if (added.status != 0 || !databaseHolds(database, sha256)) {
            logLine(QStringLiteral("[Certificates] certutil -A in ") + database + QStringLiteral(": ") +
                    added.standardError.trimmed());
            failures << databaseName(database, home_) + databaseFailure(database, added.standardError);
        } else {
            trusted << database;
        }
    }
    if (!failures.isEmpty()) {
        return {Status::failed, failures.join(QLatin1Char('\n'))};
    }
    const HelperRun run = runHelper({QStringLiteral("--add-ca"), path, sha256});
    const QString done = trustedByText(trusted, home_, run == HelperRun::done);
    switch (run) {
    case HelperRun::done:
        return {Status::installed, done};
    case HelperRun::untrusted:
        return {Status::installed, done + QLatin1Char(' ') + QString::fromLatin1(installHelperNote)};
    case HelperRun::notDone:
        break;
    }
    return {Status::installed, done + QLatin1Char(' ') + QString::fromLatin1(systemStoreNote)};
}

CaTrustResult LinuxTrustStore::remove(const QString& sha256) {
    QStringList failures;
    for (const QString& database : databases()) {
        if (!databaseHolds(database, sha256)) {
            continue;
        }
        const ProcessResult removed = runProcess(
            certutil_, {QStringLiteral("-D"), QStringLiteral("-d"), sqlPath(database), QStringLiteral("-n"), nickname(sha256)});
        if (removed.status != 0) {
            failures << databaseName(database, home_) + databaseFailure(database, removed.standardError);
        }
    }
    const HelperRun system = runHelper({QStringLiteral("--remove-ca"), sha256});
    if (!failures.isEmpty()) {
        return {CaTrustResult::Status::failed, failures.join(QLatin1Char('\n'))};
    }
    switch (system) {
    case HelperRun::done:
        return {CaTrustResult::Status::installed, QString()};
    case HelperRun::untrusted:
        return {CaTrustResult::Status::installed, QString::fromLatin1(installHelperNote)};
    case HelperRun::notDone:
        break;
    }
    return {CaTrustResult::Status::installed, QString::fromLatin1(systemStoreNote)};
}

void LinuxTrustStore::openManualInstall(const QString& pem) {
    // The certificate as a file in a folder of its own: the browsers' import dialogs take it from there.
    QDir().mkpath(revealFolder_);
    const QString path = QDir(revealFolder_).filePath(QStringLiteral("quenloft-ca.pem"));
    if (!pem.isEmpty()) {
        Platform::RuleFile::writeFile(path, pem.toUtf8());
    }
    workspace_.revealFile(path);
}
