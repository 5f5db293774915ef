// Renders the main window with a few sample exchanges and saves it as a PNG:
//   ostrevo_screenshot OUTPUT.png [--search TEXT] [--dark] [--onboarding]
// or renders each body preview into a folder, light and dark:
//   ostrevo_screenshot --previews FOLDER
//   ostrevo_screenshot --certificates FOLDER
//   ostrevo_screenshot --settings FOLDER
// --api-client FOLDER renders the API client window, its tabs and sheets.
// --proxy-permission renders the window under the Enable System Proxy sheet as a failed enabling leaves it;
// "--proxy-permission DIR" saves that picture in DIR.
// The core is the test fake, so the picture never depends on the network.

#include "ApiClient/ApiClientServices.h"
#include "ApiClient/Execution/RequestComposerView.h"
#include "ApiClient/Execution/RequestExecutor.h"
#include "ApiClient/Model/PostmanWorkspaceViewModel.h"
#include "ApiClient/Views/PostmanApiTabView.h"
#include "App/AppServices.h"
#include "App/OstrevoApp.h"
#include "BodyPreview/Views/ResponseBodyViewInline.h"
#include "Certificates/CertificatesServices.h"
#include "Certificates/SetupMenuCoordinator.h"
#include "FakeCore.h"
#include "FakePlatform.h"
#include "MainWindow/ContentView.h"
#include "MainWindow/MainWindow.h"
#include "ManyRows.h"
#include "Navigation/NavigationManager.h"
#include "Onboarding/ProxyOnboardingModel.h"
#include "Onboarding/Views/OnboardingChoiceScreen.h"
#include "Onboarding/Views/OnboardingSetupScreen.h"
#include "Onboarding/Views/ProxyOnboardingView.h"
#include "Onboarding/Views/SetupStepRow.h"
#include "Onboarding/Views/TargetRowButton.h"
#include "Platform/PlatformTexts.h"
#include "Platform/Scheduler.h"
#include "Platform/UserDefaults.h"
#include "ScreenshotModes.h"
#include "ScreenshotSupport.h"
#include "Session/ProxyManager.h"
#include "Sidebar/FilterManager.h"
#include "Sidebar/PinManager.h"
#include "Sidebar/SidebarServices.h"
#include "Sidebar/Views/TrafficRail.h"
#include "SystemProxy/HelperToolManager.h"
#include "SystemProxy/SystemProxyManager.h"
#include "SystemProxy/SystemProxyService.h"
#include "SystemProxy/Views/ProxyPermissionView.h"
#include "ThemePalettes.h"
#include "TrafficList/Model/TrafficListViewModel.h"
#include "TrafficList/Table/TrafficListTableView.h"
#include "TrafficList/TrafficListView.h"
#include "Widgets/AppStyle.h"
#include "Widgets/PillButton.h"
#include "Widgets/RailPanelHeader.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QHash>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTreeView>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace {

TrafficEntry sample(const QString& id, quint64 ms, const QString& method, const QString& scheme,
                    const QString& host, const QString& path, std::optional<quint16> status,
                    const QString& statusText, const QString& app) {
    TrafficEntry entry;
    entry.id = id;
    entry.host = host;
    entry.scheme = scheme;
    entry.appName = app;
    entry.request.method = method;
    entry.request.path = path;
    entry.request.url = scheme + QStringLiteral("://") + host + path;
    entry.request.version = QStringLiteral("HTTP/1.1");
    entry.request.timestamp = ms;
    entry.request.headers.insert(QStringLiteral("User-Agent"), app + QStringLiteral("/1.0"));
    if (status) {
        HttpResponse response;
        response.statusCode = *status;
        response.statusText = statusText;
        response.version = QStringLiteral("HTTP/1.1");
        response.timestamp = ms + 120;
        entry.response = response;
        entry.durationMs = 120;
    }
    return entry;
}

// The Request Composer with an answered send.
int renderComposer(const QString& output) {
    FakeCore::instance().setReply(
        "ostrevo_execute_request",
        R"({"status_code":200,"status_text":"OK","version":"HTTP/1.1","headers":{"Content-Type":)"
        R"("application/json","Date":"Sat, 12 Dec 2026 10:00:00 GMT","X-Id":"42"},)"
        R"("body":[123,34,105,100,34,58,52,50,44,34,110,97,109,101,34,58,34,79,115,116,114,101,118,111,34,125],)"
        R"("timestamp":1})");
    HttpRequest original;
    original.method = QStringLiteral("POST");
    original.url = QStringLiteral("https://api.example.test/v1/items");
    original.headers = {{QStringLiteral("Accept"), QStringLiteral("application/json")},
                        {QStringLiteral("X-Trace"), QStringLiteral("shot-1")}};
    original.body = QByteArrayLiteral("{\"name\": \"Ostrevo\"}");
    RequestExecutor executor(Platform::Scheduler::standard());
    RequestComposerView composer(original, original.url, executor);
    composer.resize(1280, 720);
    composer.show();
    composer.sendRequest();
    waitFor([&] { return composer.state().response.has_value(); }, 5000);
    settle(300);
    if (!composer.grab().save(output)) {
        std::fprintf(stderr, "Cannot write %s\n", qPrintable(output));
        return 1;
    }
    std::printf("%s\n", qPrintable(output));
    return 0;
}

// The sample exchanges, then many more with long URLs; a POST and a plain-HTTP exchange carry bodies.
QList<TrafficEntry> sampleEntries(int many) {
    QList<TrafficEntry> entries = {
        sample("1", 1718000000000, "GET", "https", "api.github.com",
               "/repos/ostrevo/ostrevo/pulls?state=open", 200, "OK", "Safari"),
        sample("2", 1718000001200, "POST", "https", "api.stripe.com", "/v1/payment_intents", 201, "Created",
               "Chrome"),
        sample("3", 1718000002400, "GET", "https", "cdn.jsdelivr.net",
               "/npm/react@18/umd/react.production.min.js", 304, "Not Modified", "Chrome"),
        sample("4", 1718000003100, "GET", "http", "127.0.0.1:8080", "/health", 200, "OK", "curl"),
        sample("5", 1718000004500, "PUT", "https", "api.example.com", "/v2/users/42/preferences", 404,
               "Not Found", "Slack"),
        sample("6", 1718000005600, "POST", "https", "graphql.example.com", "/graphql", 200, "OK", "Slack"),
        sample("7", 1718000006800, "DELETE", "https", "api.example.com", "/v2/sessions/7f3a", 500,
               "Internal Server Error", "Safari"),
        sample("8", 1718000007300, "GET", "https", "fonts.gstatic.com",
               "/s/inter/v13/UcCO3FwrK3iLTeHuS_fvQtMwCp50KnMw2boKoduKmMEVuLyfAZ9hiA.woff2", 200, "OK",
               "Safari"),
        sample("9", 1718000008900, "CONNECT", "https", "push.apple.com", "", 200, "Connection established",
               "apsd"),
        sample("10", 1718000009400, "GET", "https", "api.example.com", "/v2/feed?cursor=eyJpZCI6MTIzfQ",
               std::nullopt, QString(), "Chrome"),
    };
    for (int i = 0; i < many; ++i) {
        entries.append(sample(QStringLiteral("many-%1").arg(i), 1718000010000 + quint64(i) * 50,
                              i % 3 == 0 ? "POST" : "GET", "https",
                              QStringLiteral("service-%1.internal.example.test").arg(i % 40),
                              QStringLiteral("/api/v3/accounts/%1/transactions/export?format=json&include="
                                             "metadata,attachments,history&cursor=eyJpZCI6MTIzLCJwYWdlIjo0fQ")
                                  .arg(i),
                              i % 7 == 0 ? std::optional<quint16>(101) : std::optional<quint16>(200),
                              i % 7 == 0 ? QStringLiteral("Switching Protocols") : QStringLiteral("OK"),
                              i % 2 == 0 ? QStringLiteral("Chrome") : QStringLiteral("Slack")));
    }
    // One exchange with bodies, so the inspector's tabs have something to show.
    TrafficEntry& post = entries[1];
    post.request.headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    post.request.body = R"({"amount":2000,"currency":"eur","confirm":true})";
    post.response->headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    post.response->headers.insert(QStringLiteral("Request-Id"), QStringLiteral("req_7Xa19"));
    post.response->headers.insert(QStringLiteral("cache-control"), QStringLiteral("no-store"));
    post.response->body = R"({"id":"pi_3N","object":"payment_intent","amount":2000,"status":"succeeded"})";
    // A plain-HTTP exchange with long values, so the Raw tabs show how long lines wrap.
    TrafficEntry& health = entries[3];
    health.response->headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    health.response->body = QByteArray(kSampleJson);
    return entries;
}

// --request-tab and --response-tab: the inspector's tabs to open with.
void applyDetailTabs(const QStringList& args) {
    const int requestTab = args.indexOf(QStringLiteral("--request-tab"));
    if (requestTab > 0 && requestTab + 1 < args.size()) {
        Platform::UserDefaults::standard().setValue(QStringLiteral("lastSelectedRequestDetailTab"),
                                                    args[requestTab + 1]);
    }
    const int responseTab = args.indexOf(QStringLiteral("--response-tab"));
    if (responseTab > 0 && responseTab + 1 < args.size()) {
        Platform::UserDefaults::standard().setValue(QStringLiteral("lastSelectedResponseDetailTab"),
                                                    args[responseTab + 1]);
    }
}

// --size WxH renders the window as another screen shows it (default 1600 x 1000, the window's own).
QSize windowSizeFrom(const QStringList& args) {
    QSize windowSize(1600, 1000);
    const int sizeArg = args.indexOf(QStringLiteral("--size"));
    if (sizeArg > 0 && sizeArg + 1 < args.size()) {
        const QStringList wh = args[sizeArg + 1].split(QLatin1Char('x'));
        windowSize = QSize(wh.value(0).toInt(), wh.value(1).toInt());
    }
    return windowSize;
}

// --pin NAME=DOMAIN: pins as the core would answer them.
void applyPins(const QStringList& args, OstrevoApp& ostrevo) {
    int pinCount = 0;
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] != QStringLiteral("--pin")) {
            continue;
        }
        const QStringList parts = args[i + 1].split(QLatin1Char('='));
        const QString name = parts.value(0);
        const QString domain = parts.value(1, name);
        FakeCore::instance().queueReply("ostrevo_pin_pattern",
                                        nlohmann::json{{"id", "SHOT-" + std::to_string(++pinCount)},
                                                       {"name", name.toStdString()},
                                                       {"domain", domain.toStdString()},
                                                       {"created_at", pinCount}}
                                            .dump());
        ostrevo.services().sidebar().pins().pin(name, domain);
    }
}

// --rail SECTION: the sidebar section shown.
void applyRail(const QStringList& args, MainWindow& window) {
    const int rail = args.indexOf(QStringLiteral("--rail"));
    if (rail > 0 && rail + 1 < args.size()) {
        if (auto* sidebar = window.findChild<TrafficRail*>()) {
            static const QHash<QString, TrafficRailSection> sections = {
                {QStringLiteral("pinned"), TrafficRailSection::pinned},
                {QStringLiteral("all"), TrafficRailSection::all},
                {QStringLiteral("ssl"), TrafficRailSection::sslProxying},
                {QStringLiteral("mocks"), TrafficRailSection::mocks},
                {QStringLiteral("breakpoints"), TrafficRailSection::breakpoints},
                {QStringLiteral("rewrite"), TrafficRailSection::rewriteRules},
                {QStringLiteral("block"), TrafficRailSection::blockList},
                {QStringLiteral("scripts"), TrafficRailSection::scripts},
                {QStringLiteral("api"), TrafficRailSection::postman},
                {QStringLiteral("sessions"), TrafficRailSection::session}};
            sidebar->selectRailSection(sections.value(args[rail + 1], TrafficRailSection::all));
        }
    }
}

// --select ID: that exchange, else the fifth row.
void applySelection(const QStringList& args, TrafficListViewModel* model) {
    const int select = args.indexOf(QStringLiteral("--select"));
    if (select > 0 && select + 1 < args.size()) {
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->rowEntry(row).id == args[select + 1]) {
                model->selectEntry(model->rowEntry(row));
            }
        }
    } else if (model->rowCount() > 0) {
        model->selectEntry(model->rowEntry(std::min(4, model->rowCount() - 1)));
    }
}

// The fake core answers with the exchanges; the proxy runs and its feed holds them.
std::unique_ptr<AppServices> startedServices(const QList<TrafficEntry>& entries, bool onboarding) {
    nlohmann::json array = nlohmann::json::array();
    for (const auto& entry : entries) {
        array.push_back(entry.toJson());
    }
    FakeCore::instance().setReply("ostrevo_get_filtered_traffic", array.dump());
    // The list holds rows; views read an exchange in full from the core.
    FakeCore::instance().setHandler("ostrevo_get_entry",
                                    [entries](const FakeCore::Args& args) -> std::optional<std::string> {
                                        for (const TrafficEntry& entry : entries) {
                                            if (entry.id.toStdString() == args.at(0)) {
                                                return entry.toJson().dump();
                                            }
                                        }
                                        return std::nullopt;
                                    });
    // --onboarding shows the first-run panel as a new user meets it.
    Platform::UserDefaults::standard().setValue(QLatin1String(OstrevoApp::firstRunOnboardingDismissedKey),
                                                !onboarding);

    auto services = std::make_unique<AppServices>(fakePlatform());
    services->initialise();
    ProxyManager& proxy = services->proxy();
    proxy.startProxy();
    waitFor([&] { return proxy.isRunning() && !proxy.isStarting(); }, 5000);
    proxy.feed().replaceEntries(QList<TrafficRow>(entries.cbegin(), entries.cend()));
    return services;
}

// The window shown at its size with the workspace, search, pins, rail and app filter the arguments ask for,
// once its list has rows.
void arrangeWindow(const QStringList& args, OstrevoApp& ostrevo, int many) {
    MainWindow& window = *ostrevo.window();
    if (many > 0) {
        fillRuleStoresWithManyRules(ostrevo.services(), many); // after the app has read its own settings
    }
    window.resize(windowSizeFrom(args));
    window.show();
    if (args.contains(QStringLiteral("--onboarding"))) {
        ostrevo.rootViewAppeared();
    }
    // --settings-workspace shows the settings workspace in the window.
    if (args.contains(QStringLiteral("--settings-workspace"))) {
        ostrevo.services().navigation().setSelectedTab(1);
    }
    ContentView* content = window.contentView();
    const int search = args.indexOf(QStringLiteral("--search"));
    if (search > 0 && search + 1 < args.size()) {
        ostrevo.services().navigation().setTrafficSearchVisible(true);
        content->trafficListViewModel()->setSearchText(args[search + 1]);
    }
    // Pins as the core would answer them, then the sidebar section and the picked app.
    applyPins(args, ostrevo);
    applyRail(args, window);
    settle(700); // the app grouping waits for a quiet period
    const auto* apiClient = window.findChild<PostmanApiTabView*>();
    if (many > 0 && apiClient && apiClient->isVisible()) {
        // Many saved requests take the core's grouping a while.
        waitFor([&] { return !ostrevo.services().apiClient().workspace().groupedRequests().isEmpty(); },
                60000);
    }
    const int appArg = args.indexOf(QStringLiteral("--app"));
    if (appArg > 0 && appArg + 1 < args.size()) {
        ostrevo.services().sidebar().filters().setAppGroupFilter(
            AppGroupFilter{args[appArg + 1], std::nullopt});
    }
    waitFor([&] { return content->trafficListView()->table()->model()->rowCount() > 0; }, 5000);
    settle(300);
    // --expand opens every app of the All Apps outline, so its host rows show.
    if (args.contains(QStringLiteral("--expand"))) {
        if (auto* outline = window.findChild<QTreeView*>(QStringLiteral("allAppsOutline"))) {
            outline->expandAll();
        }
        settle(100);
    }
}

// --add-rule opens the shown rail panel's add sheet, as a click on its header's add button does; --view-full
// opens the shown response body's View Full sheet, as its expand button does.
void openRequestedSheets(const QStringList& args, MainWindow& window) {
    if (args.contains(QStringLiteral("--add-rule"))) {
        for (RailPanelHeader* header : window.findChildren<RailPanelHeader*>()) {
            if (header->isVisible() && header->addButton()->isVisible()) {
                header->addButton()->click();
                break;
            }
        }
    }
    if (args.contains(QStringLiteral("--view-full"))) {
        settle(300);
        for (ResponseBodyViewInline* body : window.findChildren<ResponseBodyViewInline*>()) {
            if (body->isVisible()) {
                body->openExpandedView();
                break;
            }
        }
    }
}

// --certificate-sheet (with --onboarding): the Browser checklist's first step opens the certificate sheet
// as its click does, and the sheet is closed again, so the picture shows the pane the user returns to.
void openAndCloseCertificateSheet(const QStringList& args, MainWindow& window) {
    if (!args.contains(QStringLiteral("--certificate-sheet"))) {
        return;
    }
    auto* onboarding = window.contentView()->onboardingView();
    if (!onboarding) {
        std::fprintf(stderr, "--certificate-sheet needs --onboarding\n");
        return;
    }
    onboarding->choiceScreen()
        ->rows()
        .at(OnboardingTargets::allCases().indexOf(TargetOption::browser))
        ->click();
    settle(1200); // the checklist slides in
    // The pin step's hint is up when the certificate step is clicked; the sheet closes while the hint is still
    // up, and the hint leaves after.
    onboarding->setupScreen()->pinRow()->button()->click();
    settle(200);
    onboarding->setupScreen()->certificateRow()->button()->click();
    QDialog* sheet = nullptr;
    waitFor(
        [&] {
            for (QDialog* dialog : window.findChildren<QDialog*>()) {
                if (dialog->isVisible()) {
                    sheet = dialog;
                }
            }
            return sheet != nullptr;
        },
        5000);
    settle(300);
    if (!sheet) {
        std::fprintf(stderr, "The certificate sheet did not open\n");
        return;
    }
    sheet->reject();
    settle(2000);
}

// The window, with --proxy-permission under the Enable System Proxy sheet as the app opens it.
QPixmap picture(const QStringList& args, OstrevoApp& ostrevo) {
    MainWindow& window = *ostrevo.window();
    settle(600);
    if (args.contains(QStringLiteral("--certificate-sheet"))) {
        openAndCloseCertificateSheet(args, window);
        // What the window's backing store holds, so paint left behind by the sheet shows too.
        return window.screen()->grabWindow(window.winId());
    }
    if (args.contains(QStringLiteral("--proxy-permission"))) {
        ostrevo.services()
            .certificates()
            .setupMenu()
            .requestSystemProxySheet(); // as the Setup menu's item asks for it
        ProxyPermissionView* sheet = ostrevo.proxyPermissionSheet();
        sheet->enableButton()->click(); // no helper here: the sheet ends with its guidance line
        waitFor([&] { return !sheet->isRequesting(); }, 5000);
        settle(300);
    }
    return window.grab();
}

// "--proxy-permission DIR [--size WxH] [--many N]": the window under that sheet, saved in DIR under its size.
QString outputPath(const QStringList& args) {
    if (args[1] != QStringLiteral("--proxy-permission")) {
        return args[1];
    }
    QDir().mkpath(args[2]);
    const QSize size = windowSizeFrom(args);
    return QDir(args[2]).filePath(
        QStringLiteral("proxy-permission-%1x%2.png").arg(size.width()).arg(size.height()));
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir dataDir(QDir::temp().filePath(QStringLiteral("ostrevo-shot-XXXXXX")));
    qputenv("OSTREVO_DATA_DIR", QFile::encodeName(dataDir.path()));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Every window and sheet as the app draws it: its scroll bars and text fields over the platform style.
    AppStyle::install();
    const QStringList args = QApplication::arguments();
    if (args.size() >= 3 && args[1] != QStringLiteral("--proxy-permission")) {
        if (const ScreenshotRender render = screenshotModeFor(args[1])) {
            return render(args[2]);
        }
    }
    if (args.size() < 2 || args[1] == QStringLiteral("--help")) {
        std::fprintf(stderr,
                     "usage: ostrevo_screenshot OUTPUT.png [--size WxH] [--many N] [--search TEXT "
                     "[--hide-search]] [--dark] [--onboarding] [--rail "
                     "pinned|all|ssl|mocks|breakpoints|rewrite|block|scripts|api|sessions] [--app NAME] "
                     "[--expand] [--pin NAME=DOMAIN]... [--settings-workspace] [--add-rule] [--select ID "
                     "[--view-full]] [--request-tab TAB] [--response-tab TAB] [--proxy-permission] "
                     "[--certificate-sheet] "
                     "[--composer]\n"
                     "       ostrevo_screenshot --proxy-permission DIR [--size WxH] [--many N]\n"
                     "       ostrevo_screenshot --MODE DIR, MODE one of: api-client breakpoints certificates "
                     "mapping onboarding-screens previews rewrite-block rule-pack-import rule-pack-share "
                     "scripts sessions settings websocket-frames\n");
        return args.size() < 2 ? 2 : 0;
    }
    if (args.contains(QStringLiteral("--dark"))) {
        QApplication::setPalette(darkThemePalette());
    }

    if (args.contains(QStringLiteral("--composer"))) {
        return renderComposer(args[1]);
    }

    // --many N: N exchanges of long URLs after the samples, and N rules in every rail panel's store.
    const int manyArg = args.indexOf(QStringLiteral("--many"));
    const int many = manyArg > 0 && manyArg + 1 < args.size() ? args[manyArg + 1].toInt() : 0;
    if (many > 0) {
        fillStartupStoresWithManyItems(many); // read when the app starts
    }
    auto services = startedServices(sampleEntries(many), args.contains(QStringLiteral("--onboarding")));
    applyDetailTabs(args);

    OstrevoApp ostrevo(std::move(services));
    arrangeWindow(args, ostrevo, many);
    applySelection(args, ostrevo.window()->contentView()->trafficListViewModel());
    // --hide-search: the field put away (Ctrl+F) with its filter still on, once the window has settled.
    const int search = args.indexOf(QStringLiteral("--search"));
    if (search > 0 && args.contains(QStringLiteral("--hide-search"))) {
        settle(100);
        ostrevo.services().navigation().setTrafficSearchVisible(false);
    }
    openRequestedSheets(args, *ostrevo.window());
    const QPixmap pixmap = picture(args, ostrevo);
    const QString output = outputPath(args);
    if (!pixmap.save(output)) {
        std::fprintf(stderr, "Cannot write %s\n", qPrintable(output));
        return 1;
    }
    std::printf("%s\n", qPrintable(output));
    return 0;
}
