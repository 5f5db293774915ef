#include "TrafficFiles/HarSessionLibrary.h"

#include "Navigation/NavigationManager.h"
#include "Platform/Json.h"
#include "Platform/RuleFile.h"
#include "Platform/SaveFailures.h"
#include "Platform/Scheduler.h"
#include "Session/ProxyManager.h"
#include "Sidebar/FilterManager.h"
#include "TrafficFiles/HarImport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

using Platform::Json::json;

// Saved HARs carry cookies and tokens: only the owner may read them.
constexpr QFileDevice::Permissions ownerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions ownerFolder = ownerFile | QFileDevice::ExeOwner;

const QString importGroupName = QStringLiteral("HAR Import");
const QString fallbackName = QStringLiteral("session.har");

std::optional<QByteArray> readWholeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return file.readAll();
}

std::optional<QString> canonicalUuid(const std::string& text) {
    const QString value = QString::fromStdString(text);
    if (value.size() != 36) {
        return std::nullopt;
    }
    const QUuid uuid = QUuid::fromString(value);
    if (uuid.isNull() && value != QStringLiteral("00000000-0000-0000-0000-000000000000")) {
        return std::nullopt;
    }
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<qint64> integerValue(const json& value) {
    if (value.is_number_integer()) {
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(INT64_MAX)) {
            return std::nullopt;
        }
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) < 9.2e18) {
            return qint64(number);
        }
    }
    return std::nullopt;
}

std::optional<SavedHarSession> decodeRow(const json& object) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    const auto id = Platform::Json::stringAt(object, "id");
    const auto name = Platform::Json::stringAt(object, "displayName");
    const auto sha = Platform::Json::stringAt(object, "contentSha256");
    const auto created = object.find("createdAt");
    const auto count = object.find("entryCount");
    if (!id || !name || !sha || created == object.end() || !created->is_number() || count == object.end()) {
        return std::nullopt;
    }
    const std::optional<QString> uuid = canonicalUuid(*id);
    const std::optional<qint64> entryCount = integerValue(*count);
    if (!uuid || !entryCount) {
        return std::nullopt;
    }
    SavedHarSession row;
    row.id = *uuid;
    row.displayName = QString::fromStdString(*name);
    row.createdAt = Platform::Json::dateFromReferenceSeconds(created->get<double>());
    row.entryCount = *entryCount;
    row.contentSha256 = QString::fromStdString(*sha);
    return row;
}

// All rows or none.
std::optional<QList<SavedHarSession>> decodeIndex(const QByteArray& bytes) {
    const std::optional<json> document = Platform::Json::parse(bytes);
    if (!document || !document->is_array()) {
        return std::nullopt;
    }
    QList<SavedHarSession> rows;
    for (const json& element : *document) {
        std::optional<SavedHarSession> row = decodeRow(element);
        if (!row) {
            return std::nullopt;
        }
        rows.append(std::move(*row));
    }
    return rows;
}

QByteArray encodeIndex(const QList<SavedHarSession>& rows) {
    Platform::Json::ordered_json document = Platform::Json::ordered_json::array();
    for (const SavedHarSession& row : rows) {
        Platform::Json::ordered_json object;
        object["id"] = row.id.toStdString();
        object["displayName"] = row.displayName.toStdString();
        object["createdAt"] = Platform::Json::secondsSinceReferenceDate(row.createdAt);
        object["entryCount"] = row.entryCount;
        object["contentSha256"] = row.contentSha256.toStdString();
        document.push_back(std::move(object));
    }
    return QByteArray::fromStdString(Platform::Json::dump(document, true));
}

} // namespace

HarSessionLibrary::HarSessionLibrary(QString dataFolder, Services services, QObject* parent)
    : QObject(parent), dataFolder_(std::move(dataFolder)), services_(services) {
    loadIndex();
}

QString HarSessionLibrary::indexPath() const {
    return QDir(dataFolder_).filePath(QLatin1String(indexFileName));
}

QString HarSessionLibrary::folderPath() const {
    return QDir(dataFolder_).filePath(QLatin1String(folderName));
}

QString HarSessionLibrary::sessionFileURL(const QString& id) const {
    return QDir(folderPath()).filePath(id + QStringLiteral(".har"));
}

QString HarSessionLibrary::contentSha256(const QByteArray& data) {
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

QString HarSessionLibrary::displayNameFor(const QString& suggestedName) {
    QString name = suggestedName;
    while (name.size() > 1 && name.endsWith(QLatin1Char('/'))) {
        name.chop(1);
    }
    if (name != QStringLiteral("/")) {
        name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    }
    return name.isEmpty() ? fallbackName : name;
}

void HarSessionLibrary::addSession(const QByteArray& harData, const QString& suggestedName) {
    const qint64 count = trafficEntriesFromHar(harData).size();
    if (count == 0) {
        return;
    }
    store(harData, count, displayNameFor(suggestedName));
}

qint64 HarSessionLibrary::addSessionFromFile(const QString& path) {
    const std::optional<QByteArray> bytes = readWholeFile(path);
    if (!bytes) {
        return 0;
    }
    const qint64 count = trafficEntriesFromHar(*bytes).size();
    if (count == 0) {
        return 0;
    }
    const QString name = QFileInfo(path).fileName();
    return store(*bytes, count, name.isEmpty() ? fallbackName : name) ? count : 0;
}

bool HarSessionLibrary::addSessionFileInBackground(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    QPointer<HarSessionLibrary> self(this);
    return services_.files.readHarFile(path, [self, path, name](int count) {
        if (self && count > 0) {
            self->storeInBackground(path, count, name.isEmpty() ? fallbackName : name);
        }
    });
}

bool HarSessionLibrary::isKept(const QString& hash) const {
    return std::any_of(sessions_.cbegin(), sessions_.cend(),
                       [&hash](const SavedHarSession& row) { return row.contentSha256 == hash; });
}

bool HarSessionLibrary::addRow(const SavedHarSession& row) {
    sessions_.prepend(row);
    // The copy is on disk already; an index that cannot name it leaves both as they were.
    if (!saveIndex()) {
        sessions_.removeFirst();
        QFile::remove(sessionFileURL(row.id));
        return false;
    }
    emit sessionsChanged();
    return true;
}

bool HarSessionLibrary::store(const QByteArray& harData, qint64 entryCount, const QString& displayName) {
    const QString hash = contentSha256(harData);
    if (isKept(hash)) {
        return true; // already kept: first name, date and place stay
    }
    const QString folder = folderPath();
    QDir().mkpath(folder);
    QFile::setPermissions(folder, ownerFolder);
    SavedHarSession row;
    row.id = Platform::newUuidString();
    // The copy first, then the index that names it: a failure of either leaves the index as it was.
    if (!Platform::RuleFile::writeOwnerOnly(sessionFileURL(row.id), harData)) {
        return false;
    }
    row.displayName = displayName;
    row.createdAt = QDateTime::currentDateTimeUtc();
    row.entryCount = entryCount;
    row.contentSha256 = hash;
    return addRow(row);
}

void HarSessionLibrary::storeInBackground(const QString& path, qint64 entryCount,
                                          const QString& displayName) {
    QStringList kept;
    for (const SavedHarSession& row : std::as_const(sessions_)) {
        kept.append(row.contentSha256);
    }
    auto row = std::make_shared<SavedHarSession>();
    row->id = Platform::newUuidString();
    row->displayName = displayName;
    row->entryCount = entryCount;
    auto written = std::make_shared<bool>(false);
    const QString folder = folderPath();
    const QString copy = sessionFileURL(row->id);
    QPointer<HarSessionLibrary> self(this);
    // Hashing and writing a large capture takes long enough to be felt in the window; the file is read in
    // slices, never held whole beside the entries just listed from it.
    services_.scheduler.background(
        this,
        [path, kept, folder, copy, row, written] {
            constexpr qint64 slice = qint64(4) << 20;
            QFile source(path);
            if (!source.open(QIODevice::ReadOnly)) {
                return;
            }
            QCryptographicHash hash(QCryptographicHash::Sha256);
            if (!hash.addData(&source)) {
                return;
            }
            row->contentSha256 = QString::fromLatin1(hash.result().toHex());
            if (kept.contains(row->contentSha256)) {
                return;
            }
            QDir().mkpath(folder);
            QFile::setPermissions(folder, ownerFolder);
            if (!source.seek(0)) {
                return;
            }
            *written = Platform::RuleFile::writeOwnerOnlyStreamed(
                copy, [&source](const Platform::RuleFile::PieceSink& sink) {
                    for (;;) {
                        const QByteArray part = source.read(slice);
                        if (source.error() != QFileDevice::NoError) {
                            return false;
                        }
                        if (part.isEmpty()) {
                            return true;
                        }
                        if (!sink(part.constData(), part.size())) {
                            return false;
                        }
                    }
                });
        },
        [self, copy, row, written] {
            if (!self || !*written) {
                return;
            }
            if (self->isKept(row->contentSha256)) {
                QFile::remove(copy); // the same bytes were kept while this copy was written
                return;
            }
            row->createdAt = QDateTime::currentDateTimeUtc();
            self->addRow(*row);
        });
}

void HarSessionLibrary::addImportedSession(const QString& path, qint64 entryCount,
                                           const QString& suggestedName) {
    if (entryCount > 0) {
        storeInBackground(path, entryCount, displayNameFor(suggestedName));
    }
}

bool HarSessionLibrary::importHarFile(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    QPointer<HarSessionLibrary> self(this);
    return services_.files.importHarFile(path, [self, path, name](int count) {
        if (!self || count == 0) {
            return;
        }
        self->selectImportGroup();
        self->storeInBackground(path, count, name.isEmpty() ? fallbackName : name);
        self->showAllSection();
    });
}

bool HarSessionLibrary::loadSession(const SavedHarSession& session) {
    QPointer<HarSessionLibrary> self(this);
    return services_.files.importHarFile(sessionFileURL(session.id), [self](int count) {
        if (!self || count == 0) {
            return;
        }
        self->selectImportGroup();
        self->showAllSection();
    });
}

TrafficFilesService::Transfer HarSessionLibrary::runningTransfer() const {
    return services_.files.runningTransfer();
}

bool HarSessionLibrary::loadIntoTraffic(const QByteArray& harData) {
    QList<TrafficEntry> entries = trafficEntriesFromHar(harData);
    if (entries.isEmpty()) {
        return false;
    }
    services_.proxy.insertLocalEntries(std::move(entries));
    selectImportGroup();
    showAllSection();
    return true;
}

void HarSessionLibrary::selectImportGroup() {
    services_.filters.setAppGroupFilter(AppGroupFilter{importGroupName, std::nullopt});
}

void HarSessionLibrary::showAllSection() {
    services_.navigation.setSelectedTab(0);
    services_.navigation.setTrafficRailSection(TrafficRailSection::all);
}

void HarSessionLibrary::removeSession(const SavedHarSession& session) {
    const QList<SavedHarSession> before = sessions_;
    sessions_.removeIf([&session](const SavedHarSession& row) { return row.id == session.id; });
    // The copy goes only once the index no longer names it.
    if (!saveIndex()) {
        sessions_ = before;
        return;
    }
    QFile::remove(sessionFileURL(session.id));
    emit sessionsChanged();
}

void HarSessionLibrary::loadIndex() {
    const QString path = indexPath();
    if (!QFileInfo::exists(path)) {
        return;
    }
    const std::optional<QByteArray> bytes = readWholeFile(path);
    std::optional<QList<SavedHarSession>> rows;
    if (bytes) {
        rows = decodeIndex(*bytes);
    }
    if (!rows) {
        indexUnreadable_ = true;
        return;
    }
    std::stable_sort(rows->begin(), rows->end(), [](const SavedHarSession& a, const SavedHarSession& b) {
        return a.createdAt > b.createdAt;
    });
    sessions_ = std::move(*rows);
}

bool HarSessionLibrary::saveIndex() {
    const QString path = indexPath();
    if (indexUnreadable_ && QFileInfo::exists(path)) {
        // Keep what could not be read rather than writing the current list over it.
        const QString aside =
            path + QStringLiteral(".corrupt-") + QString::number(QDateTime::currentSecsSinceEpoch());
        if (!QFile::rename(path, aside)) {
            Platform::SaveFailures::report(path,
                                           QStringLiteral("the unreadable file could not be moved aside"));
            return false;
        }
        QFile::setPermissions(aside, ownerFile);
    }
    indexUnreadable_ = false;
    return Platform::RuleFile::writeOwnerOnly(path, encodeIndex(sessions_));
}
