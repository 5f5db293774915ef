#include "Traffic/EntryReader.h"

#include "CoreClient/CoreString.h"
#include "Platform/Json.h"
#include "Platform/Scheduler.h"
#include "Traffic/TrafficEntryReader.h"
#include "Traffic/TrafficFeed.h"
#include "ostrevo_core.h"

#include <QHash>

#include <memory>

EntryReader::EntryReader(Platform::Scheduler& scheduler, const TrafficFeed* local)
    : scheduler_(scheduler), local_(local) {}

std::optional<TrafficEntry> EntryReader::readNow(const QString& id) {
    const QByteArray key = id.toUtf8();
    auto text = takeCoreString(ostrevo_get_entry(key.constData()));
    if (!text) {
        return std::nullopt;
    }
    // Full entries carry their bodies as arrays of numbers, often megabytes of text.
    thread_local TrafficEntryReader reader;
    std::optional<TrafficEntry> entry = reader.read(*text);
    // A copy of another exchange is not this one's.
    if (entry && entry->id != id) {
        return std::nullopt;
    }
    return entry;
}

std::optional<LocalEntryCopy> EntryReader::localCopy(const QString& id) const {
    return local_ ? local_->localCopy(id) : std::nullopt;
}

std::function<std::optional<TrafficEntry>()> EntryReader::readLater(const QString& id) const {
    if (std::optional<LocalEntryCopy> local = localCopy(id)) {
        return [local = std::move(*local)] { return local.read(); };
    }
    return [id] { return readNow(id); };
}

std::optional<DecodedBody> EntryReader::decodeNow(const QString& id) {
    const QByteArray key = id.toUtf8();
    auto text = takeCoreString(ostrevo_decode_entry_body(key.constData()));
    if (!text) {
        return std::nullopt;
    }
    auto json = Platform::Json::parse(*text);
    if (!json) {
        return std::nullopt;
    }
    return DecodedBody::fromJson(*json);
}

std::function<std::optional<DecodedBody>()> EntryReader::decodeLater(const QString& id) const {
    if (local_ && local_->holdsLocalEntry(id)) {
        return [] { return std::optional<DecodedBody>(); };
    }
    return [id] { return decodeNow(id); };
}

void EntryReader::read(const QString& id, const QObject* context,
                       std::function<void(const std::optional<TrafficEntry>&)> done) const {
    // An entry made here is answered from the feed's copy, still later, as the core's would be.
    auto result = std::make_shared<std::optional<TrafficEntry>>();
    scheduler_.background(
        context, [result, readFull = readLater(id)] { *result = readFull(); },
        [result, done = std::move(done)] { done(*result); });
}

void EntryReader::readAll(const QStringList& ids, const QObject* context,
                          std::function<void(const QList<TrafficEntry>&)> done) const {
    // Local copies by their place in ids; the others are read from the core.
    auto locals = std::make_shared<LocalCopies>();
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (std::optional<LocalEntryCopy> copy = localCopy(ids[i])) {
            locals->insert(i, std::move(*copy));
        }
    }
    auto result = std::make_shared<QList<TrafficEntry>>();
    scheduler_.background(
        context,
        [ids, locals, result] {
            for (qsizetype i = 0; i < ids.size(); ++i) {
                if (const auto local = locals->constFind(i); local != locals->cend()) {
                    if (std::optional<TrafficEntry> entry = local.value().read()) {
                        result->append(std::move(*entry));
                    }
                } else if (std::optional<TrafficEntry> entry = readNow(ids[i])) {
                    result->append(std::move(*entry));
                }
            }
        },
        [result, done = std::move(done)] { done(*result); });
}

EntryReader::LocalCopies EntryReader::localCopies(const QList<TrafficRow>& rows) const {
    LocalCopies copies;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (std::optional<LocalEntryCopy> copy = localCopy(rows[i].id)) {
            copies.insert(i, std::move(*copy));
        }
    }
    return copies;
}

EntryReader::LocalCopies EntryReader::localCopies(const TrafficEntryList& rows) const {
    LocalCopies copies;
    qsizetype i = 0;
    for (const TrafficRow& row : rows) {
        if (std::optional<LocalEntryCopy> copy = localCopy(row.id)) {
            copies.insert(i, std::move(*copy));
        }
        ++i;
    }
    return copies;
}

QList<TrafficEntry> EntryReader::fullCopiesNow(const QList<TrafficRow>& rows, const LocalCopies& local) {
    QList<TrafficEntry> full;
    full.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        full.append(fullCopyNow(rows, i, local));
    }
    return full;
}

TrafficEntry EntryReader::fullCopyNow(const QList<TrafficRow>& rows, qsizetype place,
                                      const LocalCopies& local) {
    return fullCopyNow(rows[place], place, local);
}

TrafficEntry EntryReader::fullCopyNow(const TrafficRow& row, qsizetype place, const LocalCopies& local) {
    if (const auto copy = local.constFind(place); copy != local.cend()) {
        std::optional<TrafficEntry> read = copy.value().read();
        return read ? std::move(*read) : TrafficEntry(row);
    }
    std::optional<TrafficEntry> read = readNow(row.id);
    return read ? std::move(*read) : TrafficEntry(row);
}

void EntryReader::fullCopies(const QList<TrafficRow>& rows, const QObject* context,
                             std::function<void(const QList<TrafficEntry>&)> done) const {
    auto result = std::make_shared<QList<TrafficEntry>>();
    scheduler_.background(
        context, [rows, local = localCopies(rows), result] { *result = fullCopiesNow(rows, local); },
        [result, done = std::move(done)] { done(*result); });
}
