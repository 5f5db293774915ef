#pragma once

// A core reader with scripted answers that counts its reads; the inspector's timers and background work
// run on the shared ManualScheduler, only when the test says so.

#include "Inspector/InspectorCoreReader.h"
#include "ManualScheduler.h"
#include "TrafficFixtures.h"

#include <QPointer>
#include <deque>
#include <functional>
#include <map>

class ScriptedCoreReader : public InspectorCoreReader {
public:
    // The read is counted and answered when it runs, as the core's is.
    std::function<std::optional<TrafficEntry>()> entryRead(const QString& id) const override {
        return [this, id] {
            ++reads[id];
            auto it = entries.find(id);
            return it == entries.end() ? std::nullopt : std::optional<TrafficEntry>(it->second);
        };
    }
    std::optional<DecodedBody> decodeEntryBody(const QString& id) const override {
        auto it = decoded.find(id);
        return it == decoded.end() ? std::nullopt : std::optional<DecodedBody>(it->second);
    }

    std::map<QString, TrafficEntry> entries;
    std::map<QString, DecodedBody> decoded;
    mutable std::map<QString, int> reads;
};

inline TrafficEntry pendingEntry(const QString& id) {
    EntryFields fields;
    fields.id = id;
    fields.status = std::nullopt;
    return makeEntry(fields);
}

inline TrafficEntry answeredEntry(const QString& id, const QByteArray& body = "{\"a\":1}") {
    EntryFields fields;
    fields.id = id;
    TrafficEntry entry = makeEntry(fields);
    entry.response->body = body;
    entry.response->headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    return entry;
}
