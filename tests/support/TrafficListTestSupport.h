#pragma once

// Builders and a fixture shared by the traffic list tests.

#include "FakeCore.h"
#include "TestSupport.h"

#include "Breakpoints/BreakpointBridge.h"
#include "Certificates/SslMitmRulesManager.h"
#include "Navigation/NavigationManager.h"
#include "Session/ProxyManager.h"
#include "Sidebar/FilterManager.h"
#include "Sidebar/PinManager.h"
#include "TrafficList/Model/TrafficListViewModel.h"
#include "TrafficList/Model/TrafficRowViewModel.h"

#include <QCoreApplication>
#include <QStringList>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>

struct EntryFields {
    QString id;
    quint64 timestamp = 1000;
    std::optional<quint16> status = 200;
    QString statusText = QStringLiteral("OK");
    QString method = QStringLiteral("GET");
    QString host = QStringLiteral("api.example.com");
    QString path = QStringLiteral("/v1/items");
    QString scheme = QStringLiteral("https");
    std::optional<QString> appName = QStringLiteral("Safari");
};

inline TrafficEntry makeEntry(const EntryFields& fields) {
    TrafficEntry entry;
    entry.id = fields.id;
    entry.host = fields.host;
    entry.scheme = fields.scheme;
    entry.appName = fields.appName;
    entry.request.method = fields.method;
    entry.request.path = fields.path;
    entry.request.url = fields.scheme + QStringLiteral("://") + fields.host + fields.path;
    entry.request.version = QStringLiteral("HTTP/1.1");
    entry.request.timestamp = fields.timestamp;
    if (fields.status) {
        HttpResponse response;
        response.statusCode = *fields.status;
        response.statusText = fields.statusText;
        response.version = QStringLiteral("HTTP/1.1");
        response.timestamp = fields.timestamp + 5;
        entry.response = response;
    }
    return entry;
}

inline TrafficEntry makeEntry(const QString& id, quint64 timestamp = 1000,
                              std::optional<quint16> status = 200) {
    EntryFields fields;
    fields.id = id;
    fields.timestamp = timestamp;
    fields.status = status;
    return makeEntry(fields);
}

inline TrafficEntry withResponse(TrafficEntry entry, quint16 status = 200) {
    HttpResponse response;
    response.statusCode = status;
    response.statusText = QStringLiteral("OK");
    response.version = QStringLiteral("HTTP/1.1");
    entry.response = response;
    return entry;
}

inline QStringList idsOf(const QList<TrafficEntry>& entries) {
    QStringList ids;
    for (const TrafficEntry& entry : entries) {
        ids << entry.id;
    }
    return ids;
}

inline QStringList rowIds(const TrafficListViewModel& model) {
    QStringList ids;
    for (const TrafficRowViewModel* row : model.displayedRowViewModels()) {
        ids << row->entry().id;
    }
    return ids;
}

inline std::string entriesJson(const QList<TrafficEntry>& entries) {
    nlohmann::json array = nlohmann::json::array();
    for (const TrafficEntry& entry : entries) {
        array.push_back(entry.toJson());
    }
    return array.dump();
}

// The view model over the shared services, with the core answering pulls with the list the test set.
class TrafficListFixture : public ::testing::Test {
protected:
    void SetUp() override {
        NavigationManager::shared().setTrafficRailSection(TrafficRailSection::all);
        FilterManager::shared().setFilterType(FilterManager::FilterType::all);
        FilterManager::shared().setAppGroupFilter(std::nullopt);
        BreakpointBridge::shared().replaceActiveBreakpoints({});
        SslMitmRulesManager::shared().setMode(SslMitmRulesManager::Mode::includeOnly);
        SslMitmRulesManager::shared().setPatterns({});
        ProxyManager::shared();
        // Patterns pinned by an earlier test of this process are forgotten.
        PinManager& pins = PinManager::shared();
        for (const PinnedPattern& pattern : QList<PinnedPattern>(pins.pinnedPatterns())) {
            pins.unpin(pattern.id);
        }
        EXPECT_TRUE(waitUntil([&] { return pins.pinnedPatterns().isEmpty(); }));
        settle(); // pulls an earlier test started must not land in this one
        setStoreEntries({});
    }

    void TearDown() override {
        settle();
        model.reset();
        QCoreApplication::sendPostedEvents();
    }

    TrafficListViewModel& makeModel() {
        model = std::make_unique<TrafficListViewModel>(ProxyManager::shared(), BreakpointBridge::shared(),
                                                       PinManager::shared(), FilterManager::shared());
        settle();
        return *model;
    }

    // The store's list, and the same list as the core's answer to any pull, so pulls change nothing.
    void setStoreEntries(const QList<TrafficEntry>& entries) {
        FakeCore::instance().setReply("ostrevo_get_filtered_traffic", entriesJson(entries));
        ProxyManager::shared().trafficStore().setEntries(entries);
    }

    // Waits until every pull asked for so far has come back and posted work has run.
    static void settle() {
        bool done = false;
        ProxyManager::shared().fetchFilteredTraffic([&done](const QList<TrafficEntry>&) { done = true; });
        EXPECT_TRUE(waitUntil([&] { return done; }));
        QCoreApplication::sendPostedEvents();
    }

    static std::vector<std::string> filterStatesSent() {
        std::vector<std::string> sent;
        for (const auto& call : FakeCore::instance().callsTo("ostrevo_set_filter_state")) {
            sent.push_back(call.args.at(0).value_or("<null>"));
        }
        return sent;
    }

    static PinnedPattern pinPattern(const QString& id, const QString& domain) {
        PinManager& pins = PinManager::shared();
        nlohmann::json reply{{"id", id.toStdString()},
                             {"name", domain.toStdString()},
                             {"domain", domain.toStdString()},
                             {"created_at", 7}};
        FakeCore::instance().queueReply("ostrevo_pin_pattern", reply.dump());
        EXPECT_TRUE(pins.pin(domain, domain));
        EXPECT_TRUE(waitUntil([&] {
            for (const auto& pattern : pins.pinnedPatterns()) {
                if (pattern.id == id) {
                    return true;
                }
            }
            return false;
        }));
        return pins.pinnedPatterns().last();
    }

    std::unique_ptr<TrafficListViewModel> model;
};
