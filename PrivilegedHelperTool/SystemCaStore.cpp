#include "SystemCaStore.h"

#include "Platform/ProcessRunner.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSslCertificate>


namespace {

QString fingerprintOf(const QByteArray& der) {
    return QString::fromLatin1(QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex());
}

// The fingerprint of the one certificate a PEM text holds; empty when it holds none or more than one.
QString soleCertificateFingerprint(const QByteArray& pem) {
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(pem, QSsl::Pem);
    if (certificates.size() != 1 || certificates.first().isNull()) {
        return {};
    }
    return fingerprintOf(certificates.first().toDer());
}

QByteArray readSmallFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > SystemCaStore::maxPemBytes) {
        return {};
    }
    return file.read(SystemCaStore::maxPemBytes);
}

} // namespace

SystemCaStore::SystemCaStore(QString root) : root_(std::move(root)) {}

SystemCaStore SystemCaStore::forThisProcess() {
    // Tests point it at a temporary folder. pkexec starts the helper with a minimal environment of its own,
    // so a caller can never pass this to the helper it runs as root.
    const QString override = qEnvironmentVariable("OSTREVO_SYSTEM_CA_ROOT");
    return SystemCaStore(!override.isEmpty() ? override : QStringLiteral("/"));
}

QString SystemCaStore::folder() const {
    return QDir(root_).filePath(QStringLiteral("usr/local/share/ca-certificates"));
}

bool SystemCaStore::isFingerprint(const QString& text) {
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    return hex.match(text).hasMatch();
}

void SystemCaStore::refresh() const {
    if (root_ == QLatin1String("/")) {
        runProcess(QStringLiteral("/usr/sbin/update-ca-certificates"), {});
    }
}

QString SystemCaStore::add(const QString& pemPath, const QString& sha256, bool& ok) const {
    ok = false;
    if (!isFingerprint(sha256)) {
        return QStringLiteral("refused: not a SHA-256 fingerprint");
    }
    const QByteArray pem = readSmallFile(pemPath);
    if (soleCertificateFingerprint(pem) != sha256) {
        return QStringLiteral("refused: the file is not that one certificate");
    }
    QDir().mkpath(folder());
    const QString target = QDir(folder()).filePath(QStringLiteral("quenloft-ca-") + sha256.left(16) +
                                                   QStringLiteral(".crt"));
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(pem) != pem.size() || !file.commit()) {
        return QStringLiteral("failed: could not write ") + target;
    }
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                      QFileDevice::ReadOther);
    refresh();
    ok = true;
    return QStringLiteral("added ") + target;
}

QString SystemCaStore::remove(const QString& sha256, bool& ok) const {
    ok = false;
    if (!isFingerprint(sha256)) {
        return QStringLiteral("refused: not a SHA-256 fingerprint");
    }
    QStringList removed;
    const QDir dir(folder());
    for (const QString& name : dir.entryList({QStringLiteral("quenloft-ca-*.crt")}, QDir::Files)) {
        const QString path = dir.filePath(name);
        if (soleCertificateFingerprint(readSmallFile(path)) == sha256 && QFile::remove(path)) {
            removed << path;
        }
    }
    if (!removed.isEmpty()) {
        refresh();
    }
    ok = true;
    return removed.isEmpty() ? QStringLiteral("nothing to remove") : QStringLiteral("removed ") + removed.join(' ');
}
