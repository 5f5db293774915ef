#include "Certificates/CustomCertificateStore.h"

#include "BodyPreview/PemCertificates.h"
#include "Certificates/CaTrustStore.h"
#include "CoreClient/UpstreamTrust.h"
#include "Platform/MainThread.h"
#include "Platform/PlatformTexts.h"
#include "Platform/ProcessRunner.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <openssl/x509.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace {

const QDateTime referenceDate(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);

bool isValidStoredName(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral("^[0-9A-F-]{36}\\.[A-Za-z0-9]{1,16}$"));
    return pattern.match(name).hasMatch();
}

// Parsed with OpenSSL: only a real X.509 certificate is kept.
X509* parseDer(const QByteArray& der) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.constData());
    X509* cert = d2i_X509(nullptr, &bytes, long(der.size()));
    if (cert && bytes != reinterpret_cast<const unsigned char*>(der.constData()) + der.size()) {
        X509_free(cert); // trailing bytes: not one certificate
        return nullptr;
    }
    return cert;
}

QString nameText(const X509_NAME* name) {
    char* text = X509_NAME_oneline(name, nullptr, 0);
    const QString out = text ? QString::fromUtf8(text) : QString();
    OPENSSL_free(text);
    return out;
}

std::optional<ImportedCustomCertificate> recordFromJson(const QJsonValue& value) {
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject o = value.toObject();
    const QJsonValue id = o.value(QStringLiteral("id"));
    const QJsonValue name = o.value(QStringLiteral("displayName"));
    const QJsonValue stored = o.value(QStringLiteral("storedFileName"));
    const QJsonValue fingerprint = o.value(QStringLiteral("fingerprintSHA256"));
    const QJsonValue at = o.value(QStringLiteral("importedAt"));
    const QJsonValue trusted = o.value(QStringLiteral("isTrustedInKeychain"));
    if (!id.isString() || !name.isString() || !stored.isString() || !fingerprint.isString() || !at.isDouble() ||
        !(trusted.isUndefined() || trusted.isBool())) {
        return std::nullopt;
    }
    const QUuid uuid(id.toString());
    // A stored name is used as a path: anything else than ours means the manifest was tampered with.
    if (uuid.isNull() || !isValidStoredName(stored.toString())) {
        return std::nullopt;
    }
    ImportedCustomCertificate record;
    record.id = uuid;
    record.displayName = name.toString();
    record.storedFileName = stored.toString();
    record.fingerprintSHA256 = fingerprint.toString();
    record.importedAt = referenceDate.addMSecs(qint64(at.toDouble() * 1000.0));
    record.isTrustedInKeychain = trusted.toBool(false);
    return record;
}

// The whole manifest or nothing: one bad record means the file is not ours to trust.
std::optional<QList<ImportedCustomCertificate>> manifestFromJson(const QByteArray& bytes) {
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isArray()) {
        return std::nullopt;
    }
    QList<ImportedCustomCertificate> records;
    for (const QJsonValue& value : document.array()) {
        auto record = recordFromJson(value);
        if (!record) {
            return std::nullopt;
        }
        records.append(*record);
    }
    return records;
}

QByteArray manifestToJson(const QList<ImportedCustomCertificate>& records) {
    QJsonArray array;
    for (const ImportedCustomCertificate& record : records) {
        QJsonObject o; // QJsonObject keeps its keys sorted
        o.insert(QStringLiteral("id"), record.id.toString(QUuid::WithoutBraces).toUpper());
        o.insert(QStringLiteral("displayName"), record.displayName);
        o.insert(QStringLiteral("storedFileName"), record.storedFileName);
        o.insert(QStringLiteral("fingerprintSHA256"), record.fingerprintSHA256);
        o.insert(QStringLiteral("importedAt"), double(referenceDate.msecsTo(record.importedAt)) / 1000.0);
        o.insert(QStringLiteral("isTrustedInKeychain"), record.isTrustedInKeychain);
        array.append(o);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

// Writes each DER to a private folder for the keychain tool.
struct TrustFiles {
    std::shared_ptr<QTemporaryDir> folder = std::make_shared<QTemporaryDir>();
    QString write(const QByteArray& der, int index) const {
        if (!folder->isValid()) {
            return {};
        }
        const QString path = folder->filePath(QStringLiteral("certificate-%1.der").arg(index));
        if (!Platform::RuleFile::writeFile(path, der, nullptr, true)) {
            return {};
        }
        return path;
    }
};

// The first certificate of a stored DER or PEM file.
std::optional<QByteArray> storedDer(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    const QString text = QString::fromUtf8(bytes);
    if (text.toUtf8() == bytes && text.contains(QStringLiteral("-----BEGIN CERTIFICATE-----"))) {
        return extractFirstPemCertificate(text);
    }
    return bytes;
}

// Hand-overs run on pool threads: one made later must never be overtaken by an earlier one.
struct TrustHandOvers {
    std::mutex mutex;
    quint64 made = 0;
    quint64 given = 0;
};
TrustHandOvers& trustHandOvers() {
    static TrustHandOvers handOvers;
    return handOvers;
}

} // namespace

CustomCertificateStore::CustomCertificateStore(const QString& folder, std::shared_ptr<CaTrustStore> trust,
                                               std::optional<ClientTrustBundle> clientBundle, QObject* parent)
    : QObject(parent), folder_(folder), trust_(std::move(trust)), clientBundle_(std::move(clientBundle)),
      manifest_(QDir(folder).filePath(QStringLiteral("manifest.json")), &manifestFromJson, &manifestToJson) {
    loadManifest();
    connect(this, &CustomCertificateStore::certificatesChanged, this, &CustomCertificateStore::syncUpstreamTrust);
    syncUpstreamTrust();
}

CustomCertificateStore::~CustomCertificateStore() = default;

void CustomCertificateStore::syncUpstreamTrust() {
    QStringList fingerprints;
    QStringList paths;
    for (const ImportedCustomCertificate& record : certificates_) {
        if (record.isTrustedInKeychain) {
            fingerprints << record.fingerprintSHA256;
            paths << QDir(folder_).filePath(record.storedFileName);
        }
    }
    if (trustGiven_ == fingerprints) {
        return;
    }
    trustGiven_ = fingerprints;
    quint64 order = 0;
    {
        std::lock_guard lock(trustHandOvers().mutex);
        order = ++trustHandOvers().made;
    }
    Platform::runThenOnMain(
        this,
        [order, fingerprints, paths, bundle = clientBundle_] {
            QList<QByteArray> ders;
            for (qsizetype i = 0; i < paths.size(); ++i) {
                // Only the fingerprinted certificate, never the rest of a bundle or a file changed since.
                const auto der = storedDer(paths[i]);
                if (der && QCryptographicHash::hash(*der, QCryptographicHash::Sha256).toHex() ==
                               fingerprints[i].toLatin1()) {
                    ders << *der;
                }
            }
            TrustHandOvers& handOvers = trustHandOvers();
            std::lock_guard lock(handOvers.mutex);
            if (order < handOvers.given) {
                return;
            }
            handOvers.given = order;
            if (!setCoreUpstreamTrust(ders)) {
                qWarning("[Certificates] The proxy did not take the trusted certificates");
            }
            if (bundle) {
                bundle->update(ders);
            }
        },
        [] {});
}

QString CustomCertificateStore::loginKeychainPath() {
    return QDir::home().absoluteFilePath(QStringLiteral("Library/Keychains/login.keychain-db"));
}

void CustomCertificateStore::loadManifest() {
    // The copies are the user's: the folder is private whatever it was before.
    Platform::RuleFile::makeOwnerOnlyFolder(folder_);
    if (auto records = manifest_.load()) {
        certificates_ = std::move(*records);
    }
}

bool CustomCertificateStore::saveManifest() {
    return manifest_.save(certificates_);
}

CustomCertificateStore::ImportCounts CustomCertificateStore::importCertificates(const QStringList& paths) {
    ImportCounts counts;
    if (!Platform::RuleFile::makeOwnerOnlyFolder(folder_) && !QFileInfo(folder_).isDir()) {
        counts.failed = int(paths.size());
        return counts;
    }
    const QList<ImportedCustomCertificate> before = certificates_;
    for (const QString& path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            ++counts.failed;
            continue;
        }
        const QByteArray bytes = file.readAll();
        QByteArray der = bytes;
        const QString text = QString::fromUtf8(bytes);
        if (text.toUtf8() == bytes && text.contains(QStringLiteral("-----BEGIN CERTIFICATE-----"))) {
            const auto first = extractFirstPemCertificate(text);
            der = first.value_or(QByteArray());
        }
        X509* cert = der.isEmpty() ? nullptr : parseDer(der);
        if (!cert) {
            ++counts.failed;
            continue;
        }
        X509_free(cert);
        const QString fingerprint =
            QString::fromLatin1(QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex());
        const bool duplicate = std::any_of(certificates_.cbegin(), certificates_.cend(), [&](const auto& record) {
            return record.fingerprintSHA256 == fingerprint;
        });
        if (duplicate) {
            ++counts.duplicates;
            continue;
        }
        const QFileInfo info(path);
        QString extension = info.suffix();
        static const QRegularExpression safeExtension(QStringLiteral("^[A-Za-z0-9]{1,16}$"));
        if (!safeExtension.match(extension).hasMatch()) {
            extension = QStringLiteral("cer");
        }
        const QString storedName =
            QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('.') + extension;
        if (!Platform::RuleFile::writeOwnerOnly(QDir(folder_).filePath(storedName), bytes)) {
            ++counts.failed;
            continue;
        }
        ImportedCustomCertificate record;
        record.id = QUuid::createUuid();
        record.displayName = info.suffix().isEmpty() ? info.fileName() : info.completeBaseName();
        record.storedFileName = storedName;
        record.fingerprintSHA256 = fingerprint;
        record.importedAt = QDateTime::currentDateTimeUtc();
        certificates_.append(record);
        counts.importedIds.append(record.id);
        ++counts.imported;
    }
    // When every file failed there is nothing new to list, and a disk that refused the copy is not asked
    // again (nor the user told twice).
    const bool onlyFailures = counts.failed > 0 && counts.imported == 0;
    if (!onlyFailures && !saveManifest() && counts.imported > 0) {
        // The list on disk does not name the new copies: they are not kept, and nothing was imported.
        for (const ImportedCustomCertificate& record : std::as_const(certificates_)) {
            if (counts.importedIds.contains(record.id)) {
                QFile::remove(QDir(folder_).filePath(record.storedFileName));
            }
        }
        certificates_ = before;
        counts.failed += counts.imported;
        counts.imported = 0;
        counts.importedIds.clear();
        return counts;
    }
    emit certificatesChanged();
    return counts;
}

std::optional<QByteArray> CustomCertificateStore::certificateDer(const ImportedCustomCertificate& record) const {
    return storedDer(QDir(folder_).filePath(record.storedFileName));
}

std::optional<CustomCertificateStore::Summary> CustomCertificateStore::summary(const QUuid& id) const {
    for (const auto& record : certificates_) {
        if (record.id != id) {
            continue;
        }
        const auto der = certificateDer(record);
        X509* cert = der ? parseDer(*der) : nullptr;
        if (!cert) {
            return std::nullopt;
        }
        Summary out{nameText(X509_get_subject_name(cert)), nameText(X509_get_issuer_name(cert)),
                    record.fingerprintSHA256};
        X509_free(cert);
        return out;
    }
    return std::nullopt;
}

void CustomCertificateStore::setBusy(bool busy) {
    const bool was = busy_ > 0;
    busy_ += busy ? 1 : -1;
    if (was != (busy_ > 0)) {
        emit busyChanged(busy_ > 0);
    }
}

void CustomCertificateStore::trustInKeychain(const QList<QUuid>& ids, std::function<void(TrustCounts)> done) {
    struct Job {
        QUuid id;
        QString file;
    };
    TrustFiles files;
    auto jobs = std::make_shared<QList<Job>>();
    int failedUpFront = 0;
    for (const QUuid& id : ids) {
        const auto it = std::find_if(certificates_.cbegin(), certificates_.cend(),
                                     [&](const auto& record) { return record.id == id; });
        const auto der = it == certificates_.cend() ? std::nullopt : certificateDer(*it);
        // Only the fingerprinted certificate is trusted, never the rest of a bundle.
        const QString file = der && QCryptographicHash::hash(*der, QCryptographicHash::Sha256).toHex() ==
                                        it->fingerprintSHA256.toLatin1()
                                 ? files.write(*der, int(jobs->size()))
                                 : QString();
        if (file.isEmpty()) {
            ++failedUpFront;
            continue;
        }
        jobs->append({id, file});
    }
    auto succeeded = std::make_shared<QList<QUuid>>();
    setBusy(true);
    Platform::runThenOnMain(
        this,
        [jobs, succeeded, folder = files.folder, store = trust_] {
            for (const Job& job : *jobs) {
                if (store->trustCertificateFile(job.file)) {
                    succeeded->append(job.id);
                }
            }
        },
        [this, jobs, succeeded, failedUpFront, done = std::move(done)] {
            TrustCounts counts;
            counts.failed = failedUpFront + int(jobs->size() - succeeded->size());
            for (auto& record : certificates_) {
                if (succeeded->contains(record.id)) {
                    record.isTrustedInKeychain = true;
                    ++counts.trusted;
                }
            }
            saveManifest();
            emit certificatesChanged();
            setBusy(false);
            if (done) {
                done(counts);
            }
        });
}

void CustomCertificateStore::removeCertificate(const QUuid& id, std::function<void(std::optional<QString>)> done) {
    const auto it = std::find_if(certificates_.cbegin(), certificates_.cend(),
                                 [&](const auto& record) { return record.id == id; });
    if (it == certificates_.cend()) {
        return;
    }
    const auto drop = [this, id] {
        const auto found = std::find_if(certificates_.begin(), certificates_.end(),
                                        [&](const auto& record) { return record.id == id; });
        if (found == certificates_.end()) {
            return;
        }
        QFile::remove(QDir(folder_).filePath(found->storedFileName));
        certificates_.erase(found);
        saveManifest();
        emit certificatesChanged();
    };
    if (!it->isTrustedInKeychain) {
        drop();
        if (done) {
            done(std::nullopt);
        }
        return;
    }
    // Trust first: a record gone from the list must not leave a trusted root behind unseen.
    TrustFiles files;
    const auto der = certificateDer(*it);
    const QString file = der ? files.write(*der, 0) : QString();
    auto ok = std::make_shared<bool>(false);
    setBusy(true);
    Platform::runThenOnMain(
        this,
        [file, ok, folder = files.folder, store = trust_] {
            if (!file.isEmpty()) {
                *ok = store->untrustCertificateFile(file);
            }
        },
        [this, ok, drop, done = std::move(done)] {
            setBusy(false);
            if (*ok) {
                drop();
            }
            if (done) {
                done(*ok ? std::nullopt
                         : std::optional<QString>(Platform::platformText(QStringLiteral(
                               "Could not remove the certificate's trust from Keychain; it was kept."))));
            }
        });
}
