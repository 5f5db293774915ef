#pragma once

// Services and answers shared by the sidebar's view tests.

#include "Breakpoints/BreakpointsServices.h"
#include "Certificates/CertificatesServices.h"
#include "ScriptedAlerts.h"
#include "Sidebar/SidebarServices.h"
#include "Sidebar/SidebarViewServices.h"

#include "TrafficFixtures.h"

#include <QStringList>

#include <deque>
#include <functional>

// The core calls made since the log was made.
class CallLog {
public:
    CallLog() : start_(FakeCore::instance().calls().size()) {}
    std::vector<FakeCore::Call> callsTo(const std::string& function) const {
        std::vector<FakeCore::Call> out;
        const auto all = FakeCore::instance().calls();
        for (size_t i = start_; i < all.size(); ++i) {
            if (all[i].function == function) {
                out.push_back(all[i]);
            }
        }
        return out;
    }

private:
    size_t start_;
};

inline SidebarViewServices sidebarServices(AppServices& app, SidebarAlerts& alerts,
                                           std::function<PostmanWorkspaceViewModel&()> workspace = {},
                                           std::function<EnvironmentManager&()> environments = {}) {
    return SidebarViewServices{app.proxy(),
                               app.entryReader(),
                               app.sidebar().pins(),
                               app.sidebar().filters(),
                               app.navigation(),
                               app.certificates().interception(),
                               app.breakpoints().bridge(),
                               alerts,
                               app.scheduler(),
                               std::move(workspace),
                               std::move(environments)};
}

inline TrafficEntry appEntry(const QString& app, const QString& host, const QString& path = "/v1/items",
                             const QString& method = "GET") {
    EntryFields fields;
    fields.id = QUuid::createUuid().toString();
    fields.appName = app;
    fields.host = host;
    fields.path = path;
    fields.method = method;
    return makeEntry(fields);
}
