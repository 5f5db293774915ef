// "--breakpoints DIR": the Breakpoints panel (empty and with rules), the rule editor and the paused-exchange
// editor at the request and the response stage (the response's headers and its body), and both stages'
// header rows in a 1024 x 700 window, light and dark.

#include "BodyPreview/Appearance.h"
#include "Breakpoints/BreakpointBridge.h"
#include "Breakpoints/Views/BreakpointRuleEditView.h"
#include "Breakpoints/Views/BreakpointView.h"
#include "Breakpoints/Views/BreakpointsMainPanelView.h"
#include "FakeCore.h"
#include "FakePlatform.h"
#include "Inspector/Views/RequestPane.h"
#include "Inspector/Views/ResponsePane.h"
#include "Inspector/Views/TrafficDetailViewInline.h"
#include "Platform/Scheduler.h"
#include "ScreenshotModes.h"
#include "ThemePalettes.h"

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

// A pause carrying a browser's usual headers, more than the editor shows at once.
BreakpointState pauseWithManyHeaders(BreakpointState::BreakpointStage stage) {
    BreakpointState state = samplePause("p3", stage);
    HeaderMap headers = {
        {"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"},
        {"Accept-Encoding", "gzip, deflate, br"},
        {"Accept-Language", "en-GB,en;q=0.7"},
        {"Cache-Control", "no-cache"},
        {"Connection", "keep-alive"},
        {"Cookie", "session=4f1c2a9e7b; theme=dark; consent=granted"},
        {"Date", "Mon, 14 Dec 2026 17:08:43 GMT"},
        {"Pragma", "no-cache"},
        {"Referer", "https://api.example.test/v1/orders?page=2"},
        {"User-Agent", "Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0"}};
    for (int i = 1; i <= 16; ++i) {
        headers.insert(QStringLiteral("X-Trace-%1").arg(i, 2, 10, QLatin1Char('0')),
                       QStringLiteral("span-%1").arg(i * 7919, 6, 16, QLatin1Char('0')));
    }
    (stage == BreakpointState::BreakpointStage::request ? state.originalRequest->headers
                                                        : state.originalResponse->headers) = headers;
    return state;
}

bool renderHeaderRows(const QString& folder, BreakpointBridge& bridge) {
    const QPalette original = QApplication::palette();
    bool ok = true;
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? darkThemePalette() : lightThemePalette());
        setDarkAppearanceOverride(dark);
        const QString suffix = dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
        for (const auto stage :
             {BreakpointState::BreakpointStage::request, BreakpointState::BreakpointStage::response}) {
            const BreakpointState pause = pauseWithManyHeaders(stage);
            bridge.replaceActiveBreakpoints({pause});
            BreakpointView view(pause, bridge, nullptr, nullptr, Platform::Scheduler::standard(),
                                testSettings(), {});
            const bool onRequest = stage == BreakpointState::BreakpointStage::request;
            if (onRequest) {
                view.inspector()->requestPane()->selectTab(RequestDetailTab::header);
            } else {
                view.inspector()->responsePane()->selectTab(ResponseDetailTab::header);
            }
            const QString name = onRequest ? QStringLiteral("paused-request-headers")
                                           : QStringLiteral("paused-response-headers");
            ok &= save(view, QDir(folder).filePath(name + suffix), QSize(1024, 700));
        }
    }
    QApplication::setPalette(original);
    setDarkAppearanceOverride(std::nullopt);
    return ok;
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
        BreakpointView view(request, bridge, nullptr, nullptr, Platform::Scheduler::standard(),
                            testSettings(), {});
        ok &= save(view, QDir(folder).filePath("paused-request.png"), QSize(1100, 720));
    }
    {
        BreakpointView view(response, bridge, nullptr, nullptr, Platform::Scheduler::standard(),
                            testSettings(), {});
        ok &= save(view, QDir(folder).filePath("paused-response.png"), QSize(1100, 720));
        view.inspector()->responsePane()->selectTab(ResponseDetailTab::body);
        ok &= save(view, QDir(folder).filePath("paused-response-body.png"), QSize(1100, 720));
        view.inspector()->responsePane()->selectTab(ResponseDetailTab::header);
    }
    ok &= renderHeaderRows(folder, bridge);
    bridge.replaceActiveBreakpoints({});
    return ok ? 0 : 1;
}

ScreenshotMode mode("--breakpoints", &render);

} // namespace
