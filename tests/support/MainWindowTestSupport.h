#pragma once

// Shared builders and a fixture for the main window's tests: the shared services reset to a known state,
// and a store whose list the fake core also answers to pulls with.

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
#include <ostream>

// Readable failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << '[' << list.join(QStringLiteral(" | ")).toStdString() << ']';
}

inline TrafficEntry makeTrafficEntry(const QString& id, quint64 timestamp,
                                     std::optional<quint16> status = 200,
                                     const QString& host = QStringLiteral("api.example.com"),
                                     const QString& path = QStringLiteral("/v1/items"),
                                     const QString& method = QStringLiteral("GET")) {
    TrafficEntry entry;
    entry.id = id;
    entry.host = host;
    entry.scheme = QStringLiteral("https");
    entry.appName = QStringLiteral("Safari");
    entry.request.method = method;
    entry.request.path = path;
    entry.request.url = QStringLiteral("https://") + host + path;
    entry.request.version = QStringLiteral("HTTP/1.1");
    entry.request.timestamp = timestamp;
    if (status) {
        HttpResponse response;
        response.statusCode = *status;
        response.statusText = QStringLiteral("OK");
        response.version = QStringLiteral("HTTP/1.1");
        response.timestamp = timestamp + 5;
        entry.response = response;
    }
    return entry;
}

inline std::string entriesAsJson(const QList<TrafficEntry>& entries) {
    nlohmann::json array = nlohmann::json::array();
    for (const TrafficEntry& entry : entries) {
        array.push_back(entry.toJson());
    }
    return array.dump();
}

class MainWindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        NavigationManager& navigation = NavigationManager::shared();
        navigation.setSelectedTab(0);
        navigation.setTrafficRailSection(TrafficRailSection::all);
        navigation.setOnboardingPresented(false);
        navigation.setTrafficSearchVisible(false);
        FilterManager::shared().setFilterType(FilterManager::FilterType::all);
        FilterManager::shared().setAppGroupFilter(std::nullopt);
        BreakpointBridge::shared().replaceActiveBreakpoints({});
        SslMitmRulesManager::shared().setMode(SslMitmRulesManager::Mode::includeOnly);
        SslMitmRulesManager::shared().setPatterns({});
        ProxyManager::shared().setRequestMappings({});
        PinManager& pins = PinManager::shared();
        for (const PinnedPattern& pattern : QList<PinnedPattern>(pins.pinnedPatterns())) {
            pins.unpin(pattern.id);
        }
        EXPECT_TRUE(waitUntil([&] { return pins.pinnedPatterns().isEmpty(); }));
        setStoreEntries({});
    }

    void TearDown() override { QCoreApplication::sendPostedEvents(); }

    // The store's list, and the same list as the core's answer to any pull, so pulls change nothing.
    static void setStoreEntries(const QList<TrafficEntry>& entries) {
        FakeCore::instance().setReply("ostrevo_get_filtered_traffic", entriesAsJson(entries));
        ProxyManager::shared().trafficStore().setEntries(entries);
    }

    // Waits until every pull asked for so far has come back and posted work has run.
    static void settle() {
        bool done = false;
        ProxyManager::shared().fetchFilteredTraffic([&done](const QList<TrafficEntry>&) { done = true; });
        EXPECT_TRUE(waitUntil([&] { return done; }));
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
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

    static bool startProxy() {
        ProxyManager& proxy = ProxyManager::shared();
        if (!proxy.isRunning()) {
            proxy.startProxy();
        }
        return waitUntil([&] { return proxy.isRunning() && !proxy.isStarting(); });
    }
};
