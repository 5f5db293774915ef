#pragma once

// A scheduler that runs timers and background work only when the test says so, and a core reader with
// scripted answers that counts its reads.

#include "Inspector/InspectorCoreReader.h"
#include "Inspector/InspectorScheduler.h"
#include "TrafficFixtures.h"

#include <QPointer>
#include <deque>
#include <functional>
#include <map>

class StepScheduler : public InspectorScheduler {
public:
    struct Job {
        QPointer<const QObject> context;
        std::function<void()> work;
        std::function<void()> done;
    };

    void after(int delayMs, const QObject* context, std::function<void()> fn) override {
        delays.push_back(delayMs);
        timers.push_back({context, {}, std::move(fn)});
    }
    void background(const QObject* context, std::function<void()> work, std::function<void()> done) override {
        jobs.push_back({context, std::move(work), std::move(done)});
    }

    // Fires the oldest timer; false when none is waiting.
    bool fireTimer() {
        if (timers.empty()) {
            return false;
        }
        Job job = std::move(timers.front());
        timers.pop_front();
        if (job.context) {
            job.done();
        }
        return true;
    }
    // Runs background job `index` (0 = oldest) and its completion.
    void runJob(size_t index = 0) {
        Job job = std::move(jobs.at(index));
        jobs.erase(jobs.begin() + qsizetype(index));
        job.work();
        if (job.context) {
            job.done();
        }
    }
    void runAllJobs() {
        for (int guard = 0; guard < 1000 && !jobs.empty(); ++guard) {
            runJob();
        }
    }
    // Alternates timers and jobs until both are drained, within a bound.
    void drain() {
        for (int guard = 0; guard < 1000; ++guard) {
            runAllJobs();
            if (!fireTimer()) {
                return;
            }
        }
    }

    std::deque<Job> timers;
    std::deque<Job> jobs;
    std::vector<int> delays;
};

class ScriptedCoreReader : public InspectorCoreReader {
public:
    std::optional<TrafficEntry> entryFromCore(const QString& id) const override {
        ++reads[id];
        auto it = entries.find(id);
        return it == entries.end() ? std::nullopt : std::optional<TrafficEntry>(it->second);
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
