#pragma once

#include "Traffic/TrafficEntryDisplay.h"
#include "TrafficFixtures.h"
#include "TrafficList/Table/TrafficTableModel.h"

#include <QList>

#include <functional>
#include <string_view>

// For every column of the table, changes of an exchange that the column shows (its text, colour or tooltip).
struct ShownChange {
    TrafficColumn column;
    const char* what;
    std::function<void(TrafficEntry&)> change;
};

inline QList<ShownChange> shownChanges() {
    return {
        {TrafficColumn::status, "the code's colour", [](TrafficEntry& e) { e.response->statusCode = 500; }},
        {TrafficColumn::status, "a cancelled pause", [](TrafficEntry& e) { e.breakpointUserAbort = true; }},
        {TrafficColumn::status, "the host an untrusted certificate names",
         [](TrafficEntry& e) { e.host = QStringLiteral("other.example.com"); }},
        {TrafficColumn::url, "the URL", [](TrafficEntry& e) { e.request.url += QStringLiteral("?page=2"); }},
        {TrafficColumn::client, "the app", [](TrafficEntry& e) { e.appName = QStringLiteral("curl"); }},
        {TrafficColumn::client, "the user agent of an exchange without an app",
         [](TrafficEntry& e) {
             e.appName.reset();
             e.request.headers.insert(QStringLiteral("User-Agent"), QStringLiteral("Wget/1.21"));
         }},
        {TrafficColumn::method, "the method",
         [](TrafficEntry& e) { e.request.method = QStringLiteral("PUT"); }},
        {TrafficColumn::statusText, "the Map Local mark", [](TrafficEntry& e) { e.mapLocal = true; }},
        {TrafficColumn::statusText, "the WebSocket mark", [](TrafficEntry& e) { e.isWebSocket = true; }},
        {TrafficColumn::code, "the code", [](TrafficEntry& e) { e.response->statusCode = 201; }},
        {TrafficColumn::time, "the time", [](TrafficEntry& e) { e.request.timestamp += 3 * 3600 * 1000; }},
    };
}

// An exchange answered 502 for an untrusted certificate, so its host shows in the status tooltips.
inline TrafficEntry shownChangeBase(const QString& id, quint64 timestamp, const ShownChange& c) {
    TrafficEntry entry = makeTrafficEntry(id, timestamp, 200);
    if (c.what == std::string_view("the host an untrusted certificate names")) {
        entry.response->statusCode = 502;
        entry.response->statusText = QString::fromLatin1(untrustedCertificateReason);
    }
    if (c.what == std::string_view("the user agent of an exchange without an app")) {
        entry.appName.reset();
        entry.request.headers.insert(QStringLiteral("User-Agent"), QStringLiteral("curl/8.5"));
    }
    return entry;
}
