#include "Traffic/EntryReader.h"

#include "CoreClient/CoreString.h"
#include "Platform/Scheduler.h"
#include "Traffic/TrafficEntryReader.h"
#include "ostrevo_core.h"

#include <memory>

EntryReader::EntryReader(Platform::Scheduler& scheduler) : scheduler_(scheduler) {}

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

void EntryReader::read(const QString& id, const QObject* context,
                       std::function<void(const std::optional<TrafficEntry>&)> done) const {
    auto result = std::make_shared<std::optional<TrafficEntry>>();
    scheduler_.background(
        context, [id, result] { *result = readNow(id); },
        [result, done = std::move(done)] { done(*result); });
}

void EntryReader::readAll(const QStringList& ids, const QObject* context,
                          std::function<void(const QList<TrafficEntry>&)> done) const {
    auto result = std::make_shared<QList<TrafficEntry>>();
    scheduler_.background(
        context,
        [ids, result] {
            for (const QString& id : ids) {
                if (std::optional<TrafficEntry> entry = readNow(id)) {
                    result->append(std::move(*entry));
                }
            }
        },
        [result, done = std::move(done)] { done(*result); });
}

QList<TrafficEntry> EntryReader::fullCopiesNow(const QList<TrafficEntry>& rows) {
    QList<TrafficEntry> full;
    full.reserve(rows.size());
    for (const TrafficEntry& row : rows) {
        std::optional<TrafficEntry> read = readNow(row.id);
        full.append(read ? std::move(*read) : row);
    }
    return full;
}

void EntryReader::fullCopies(const QList<TrafficEntry>& rows, const QObject* context,
                             std::function<void(const QList<TrafficEntry>&)> done) const {
    auto result = std::make_shared<QList<TrafficEntry>>();
    scheduler_.background(
        context, [rows, result] { *result = fullCopiesNow(rows); },
        [result, done = std::move(done)] { done(*result); });
}
