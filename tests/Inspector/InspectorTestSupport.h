#pragma once

// The core's copies of exchanges and its decodings of their response bodies, scripted through FakeCore and
// read by the inspector through an EntryReader; the inspector's timers and background work run on the
// shared ManualScheduler, only when the test says so.

#include "CoreClient/ProxyServiceTypes.h"
#include "FakeCore.h"
#include "ManualScheduler.h"
#include "TrafficFixtures.h"

#include <QPointer>
#include <deque>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

class ScriptedCoreEntries {
public:
    ScriptedCoreEntries() {
        FakeCore& core = FakeCore::instance();
        core.reset();
        // Answered when the read runs, as the core's is.
        core.setHandler("ostrevo_get_entry", [this](const FakeCore::Args& args) -> std::optional<std::string> {
            const auto it = entries.find(idIn(args));
            return it == entries.end() ? std::nullopt : std::optional<std::string>(it->second.toJsonBytes().toStdString());
        });
        core.setHandler("ostrevo_decode_entry_body",
                        [this](const FakeCore::Args& args) -> std::optional<std::string> {
                            const auto it = decoded.find(idIn(args));
                            if (it == decoded.end()) {
                                return std::nullopt;
                            }
                            const DecodedBody& body = it->second;
                            return nlohmann::json{{"label", body.label.toStdString()},
                                                  {"text", body.text.toStdString()},
                                                  {"is_json", body.isJson},
                                                  {"is_binary", body.isBinary}}
                                .dump();
                        });
    }
    ~ScriptedCoreEntries() { FakeCore::instance().reset(); }
    ScriptedCoreEntries(const ScriptedCoreEntries&) = delete;
    ScriptedCoreEntries& operator=(const ScriptedCoreEntries&) = delete;

    // How often the core was asked for that exchange's copy.
    int reads(const QString& id) const {
        int count = 0;
        for (const FakeCore::Call& call : FakeCore::instance().callsTo("ostrevo_get_entry")) {
            count += call.args.at(0) == std::optional<std::string>(id.toStdString()) ? 1 : 0;
        }
        return count;
    }

    std::map<QString, TrafficEntry> entries;
    std::map<QString, DecodedBody> decoded;

private:
    static QString idIn(const FakeCore::Args& args) {
        return args.empty() || !args[0] ? QString() : QString::fromStdString(*args[0]);
    }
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
