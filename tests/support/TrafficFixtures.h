#pragma once

// Exchanges, core answers and services shared by the traffic list and main window tests.

#include "FakeCore.h"
#include "FakePlatform.h"
#include "TestSupport.h"

#include "App/AppServices.h"
#include "App/AreaRegistration.h"
#include "Breakpoints/BreakpointBridge.h"
#include "Certificates/SslMitmRulesManager.h"
#include "MainWindow/MainWindowServices.h"
#include "Mapping/MapLocalManager.h"
#include "Navigation/NavigationManager.h"
#include "Navigation/PanelRegistry.h"
#include "Session/ProxyManager.h"
#include "Sidebar/FilterManager.h"
#include "Sidebar/PatternSelection.h"
#include "Sidebar/PinManager.h"
#include "Sidebar/SidebarServices.h"

#include <QStringList>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <ostream>

// Readable failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << '[' << list.join(QStringLiteral(" | ")).toStdString() << ']';
}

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

inline TrafficEntry makeTrafficEntry(const QString& id, quint64 timestamp,
                                     std::optional<quint16> status = 200,
                                     const QString& host = QStringLiteral("api.example.com"),
                                     const QString& path = QStringLiteral("/v1/items"),
                                     const QString& method = QStringLiteral("GET")) {
    EntryFields fields;
    fields.id = id;
    fields.timestamp = timestamp;
    fields.status = status;
    fields.host = host;
    fields.path = path;
    fields.method = method;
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

// The ids of entries, rows or a list of rows, in order.
template <typename List> QStringList idsOf(const List& entries) {
    QStringList ids;
    for (const TrafficHead& entry : entries) {
        ids << entry.id;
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

// The store's list, and the same list as the core's answer to any pull, so pulls change nothing.
inline void setStoreEntries(ProxyManager& proxy, const QList<TrafficEntry>& entries) {
    FakeCore::instance().setReply("ostrevo_get_filtered_traffic", entriesJson(entries));
    proxy.feed().replaceEntries(QList<TrafficRow>(entries.cbegin(), entries.cend()));
}

// A fresh set of the application's services for one test, made as the application makes them, with the
// areas' editors, panels, sheets and menu items registered into it, the core initialised.
class TestServices {
public:
    TestServices() {
        app.initialise();
        registerAreas(app, panels);
    }

    MainWindowServices mainWindow() { return app.mainWindowServices(panels); }
    TrafficListModelServices trafficList() { return mainWindow().trafficList; }

    AppServices app{fakePlatform()};
    PanelRegistry panels;
};

inline PinnedPattern pinPattern(PinManager& pins, const QString& id, const QString& domain) {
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

