// "--breakpoints DIR": the Breakpoints panel (empty and with rules), the rule editor and the paused-exchange
// editor at the request and the response stage (the response's headers and its body).

#include "FakePlatform.h"
#include "Breakpoints/BreakpointBridge.h"
#include "Breakpoints/Views/BreakpointRuleEditView.h"
#include "Breakpoints/Views/BreakpointView.h"
#include "Breakpoints/Views/BreakpointsMainPanelView.h"
#include "FakeCore.h"
#include "Inspector/Views/ResponsePane.h"
#include "Inspector/Views/TrafficDetailViewInline.h"
#include "Platform/Scheduler.h"
#include "ScreenshotModes.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>

namespace {

bool save(QWidget& widget, const QString& path, QSize size) {
    widget.resize(size);
    widget.show();
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
    }
    return widget.grab().save(path);
}

BreakpointRule sampleRule(const QString& id, const QString& name, bool enabled, bool onRequest,
                          bool onResponse, BreakpointConditions conditions) {
    BreakpointRule rule;
    rule.id = id;
    rule.name = name;
    rule.isEnabled = enabled;
    rule.breakOnRequest = onRequest;
    rule.breakOnResponse = onResponse;
    rule.conditions = std::move(conditions);
    return rule;
}

BreakpointState samplePause(const QString& id, BreakpointState::BreakpointStage stage) {
    BreakpointState state;
    state.id = id;
    state.entryId = "e-" + id;
    state.stage = stage;
    HttpRequest request;
    request.method = stage == BreakpointState::BreakpointStage::request ? "POST" : "GET";
    request.path = stage == BreakpointState::BreakpointStage::request ? "/v1/orders" : "/v1/users/42";
    request.url = "https://api.example.test" + request.path;
    request.version = "HTTP/1.1";
    request.headers = {{"Content-Type", "application/json"}, {"Accept", "*/*"}};
    request.body =
        stage == BreakpointState::BreakpointStage::request ? R"({"item":"book","quantity":2})" : "";
    state.originalRequest = request;
    if (stage == BreakpointState::BreakpointStage::response) {
        HttpResponse response;
        response.statusCode = 200;
        response.statusText = "OK";
        response.version = "HTTP/1.1";
        response.headers = {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}};
        response.body = R"({"id":42,"name":"Ada","roles":["admin"]})";
        state.originalResponse = response;
    }
    return state;
}

int render(const QString& folder) {
    QDir().mkpath(folder);
    BreakpointBridge bridge;
    bool ok = true;
    {
        bridge.replaceRules({});
        BreakpointsMainPanelView panel(bridge);
        ok &= save(panel, QDir(folder).filePath("breakpoints-panel-empty.png"), QSize(900, 560));
    }
    {
        BreakpointConditions graphql;
        graphql.urlPattern = "https://api.example.test/graphql";
        graphql.method = "post";
        graphql.bodyPattern = "\"operationName\":\"GetUser\"";
        BreakpointConditions host;
        host.host = "cdn.example.test";
        BreakpointConditions status;
        status.urlPattern = "https://api.example.test/*";
        status.statusCode = 500;
        const QList<BreakpointRule> rules = {
            sampleRule("A", "GetUser query", true, true, false, graphql),
            sampleRule("B", "Breakpoint: cdn.example.test", true, true, true, host),
            sampleRule("C", "Server errors", false, false, true, status)};
        // The core answers the panel's reload with these rules.
        FakeCore::instance().setReply(
            "ostrevo_get_all_breakpoint_rules",
            QString::fromUtf8(BreakpointRule::listToJsonBytes(rules)).toStdString());
        bridge.replaceRules(rules);
        BreakpointsMainPanelView panel(bridge);
        panel.toggleSelection(rules.at(1));
        ok &= save(panel, QDir(folder).filePath("breakpoints-panel-rules.png"), QSize(900, 560));
        BreakpointRuleEditView sheet(rules.at(2), bridge);
        ok &= save(sheet, QDir(folder).filePath("breakpoint-rule-editor.png"), sheet.size());
    }
    {
        BreakpointRuleEditView sheet(std::nullopt, bridge);
        sheet.findChild<QLineEdit*>("statusCodeField")->setText("2OO");
        sheet.findChild<QLineEdit*>("statusCodeField")->textEdited("2OO");
        ok &= save(sheet, QDir(folder).filePath("breakpoint-rule-editor-new.png"), sheet.size());
    }
    const auto request = samplePause("p1", BreakpointState::BreakpointStage::request);
    const auto response = samplePause("p2", BreakpointState::BreakpointStage::response);
    bridge.replaceActiveBreakpoints({request, response});
    {
        BreakpointView view(request, bridge, nullptr, nullptr, Platform::Scheduler::standard(), testSettings(), {});
        ok &= save(view, QDir(folder).filePath("paused-request.png"), QSize(1100, 720));
    }
    {
        BreakpointView view(response, bridge, nullptr, nullptr, Platform::Scheduler::standard(), testSettings(), {});
        ok &= save(view, QDir(folder).filePath("paused-response.png"), QSize(1100, 720));
        view.inspector()->responsePane()->selectTab(ResponseDetailTab::body);
        ok &= save(view, QDir(folder).filePath("paused-response-body.png"), QSize(1100, 720));
        view.inspector()->responsePane()->selectTab(ResponseDetailTab::header);
    }
    bridge.replaceActiveBreakpoints({});
    return ok ? 0 : 1;
}

ScreenshotMode mode("--breakpoints", &render);

} // namespace
