// Renders the main window with a few sample exchanges and saves it as a PNG:
//   ostrevo_screenshot OUTPUT.png [--search TEXT] [--dark] [--onboarding]
// or renders each body preview into a folder, light and dark:
//   ostrevo_screenshot --previews FOLDER
//   ostrevo_screenshot --certificates FOLDER
//   ostrevo_screenshot --settings FOLDER
// --api-client FOLDER renders the API client window, its tabs and sheets.
// --proxy-permission renders the Enable System Proxy sheet as a failed enabling leaves it.
//   TAB]
// The core is the test fake, so the picture never depends on the network.

#include "ApiClient/Execution/ImportedScriptTrust.h"
#include "ApiClient/Execution/RequestExecutor.h"
#include "ApiClient/Model/EnvironmentManager.h"
#include "ApiClient/Model/PostmanWorkspaceViewModel.h"
#include "ApiClient/Views/CollectionsTableView.h"
#include "ApiClient/Views/CurlImportSheet.h"
#include "ApiClient/Views/EnvironmentEditorSheet.h"
#include "ApiClient/Views/PostmanApiTabView.h"
#include "ApiClient/Views/RepeatRequestView.h"
#include "ApiClient/Views/RequestWorkspaceView.h"
#include "ApiClient/Views/SaveRequestSheet.h"
#include "ApiClientTestServices.h"
#include "FakeCore.h"
#include "ManyRows.h"
#include "ScreenshotModes.h"

#include "ApiClient/Execution/RequestComposerView.h"
#include "App/OstrevoApp.h"
#include "Platform/PlatformTexts.h"
#include "SystemProxy/ManualProxyService.h"
#include "SystemProxy/SystemProxyService.h"
#include "BodyPreview/Appearance.h"
#include "BodyPreview/JsonTreeNode.h"
#include "BodyPreview/Views/ConnectTunnelSslPromptView.h"
#include "BodyPreview/Views/ExpandedBodyView.h"
#include "BodyPreview/Views/JsonTreeView.h"
#include "BodyPreview/Views/MediaPlayerView.h"
#include "BodyPreview/Views/RequestBodyViewInline.h"
#include "BodyPreview/Views/ResponseBodyViewInline.h"
#include "Certificates/CustomCertificateStore.h"
#include "Inspector/Views/LineNumberTextContent.h"
#include "Certificates/MacCertificateGuideModel.h"
#include "Certificates/PhysicalDeviceGuideModel.h"
#include "Certificates/SslMitmRulesManager.h"
#include "Certificates/Views/AndroidPhysicalDeviceSetupGuideView.h"
#include "Certificates/Views/CustomCertificatesManagerView.h"
#include "Certificates/Views/IOSPhysicalDeviceSetupGuideView.h"
#include "Certificates/Views/MacCertificateSetupGuideView.h"
#include "Platform/ProcessRunner.h"
#include "Certificates/Views/SslPatternAddSheet.h"
#include "Certificates/Views/SslProxyingMainPanelView.h"
#include "MainWindow/ContentView.h"
#include "MainWindow/MainWindow.h"
#include "Navigation/NavigationManager.h"
#include "Platform/UserDefaults.h"
#include "Session/ProxyManager.h"
#include "Certificates/SetupMenuCoordinator.h"
#include "CoreClient/CoreControls.h"
#include "Settings/UpstreamConnectionTester.h"
#include "Settings/UpstreamProxyManager.h"
#include "Settings/Views/CertificateInstructionsView.h"
#include "Settings/Views/ProxyInstructionsView.h"
#include "Settings/Views/SettingsSection.h"
#include "Settings/Views/SettingsView.h"
#include "Settings/Views/UpstreamProxySection.h"
#include "SystemProxy/HelperToolManager.h"
#include "SystemProxy/SystemProxyManager.h"
#include "SystemProxy/Views/ProxyPermissionView.h"
#include "Sidebar/FilterManager.h"
#include "Sidebar/PinManager.h"
#include "Sidebar/Views/PinnedPatternsSidebar.h"
#include "TrafficList/Model/TrafficListViewModel.h"
#include "TrafficList/Table/TrafficListTableView.h"
#include "TrafficList/TrafficListView.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QHash>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTreeView>
#include <QProcess>
#include <functional>

#include <nlohmann/json.hpp>

#include <cstdio>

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

void waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

void settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

QPalette darkPalette() {
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 31, 34));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 232));
    dark.setColor(QPalette::Base, QColor(24, 25, 28));
    dark.setColor(QPalette::AlternateBase, QColor(38, 39, 43));
    dark.setColor(QPalette::Text, QColor(230, 230, 232));
    dark.setColor(QPalette::Button, QColor(44, 45, 48));
    dark.setColor(QPalette::ButtonText, QColor(230, 230, 232));
    dark.setColor(QPalette::Highlight, QColor(10, 100, 220));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    return dark;
}

bool saveWidget(QWidget& widget, const QString& path, QSize size = QSize(900, 560)) {
    widget.resize(size);
    widget.show();
    settle(400);
    const bool ok = widget.grab().save(path);
    std::printf("%s\n", qPrintable(path));
    return ok;
}

const char* kSampleJson = R"({
  "id": 4182,
  "name": "Ostrevo \"preview\"",
  "active": true,
  "archived": false,
  "owner": null,
  "score": -12.5e3,
  "tags": ["http", "proxy", 42],
  "links": {"self": "https://api.example.com/items/4182", "next": null},
  "summary": "A long value that wraps over several lines of the preview, so the wrapping shows whether every glyph stays whole and no sideways scroll bar appears",
  "token": "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiI0MTgyIiwibmFtZSI6Ik9zdHJldm8iLCJpYXQiOjE3NjU1MDAwMDAsImV4cCI6MTc2NTUwMzYwMH0.c2lnbmF0dXJlLXNpZ25hdHVyZS1zaWduYXR1cmU"
})";

int renderPreviews(const QString& folder) {
    QDir().mkpath(folder);
    const QPalette light = QApplication::palette();
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? darkPalette() : light);
        setDarkAppearanceOverride(dark);
        const QString suffix = dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
        const auto path = [&](const char* name) {
            return QDir(folder).filePath(QLatin1String(name) + suffix);
        };
        const auto responseInputs = [](QByteArray body, const QString& type) {
            ResponseBodyInputs in;
            in.response.statusCode = 200;
            in.response.headers = {{"content-type", type}};
            in.response.body = std::move(body);
            in.entryId = "shot";
            in.requestMethod = "GET";
            in.tunnelHost = "api.example.com";
            in.scheme = "http";
            return in;
        };
        {
            ResponseBodyViewInline view;
            view.setInputs(responseInputs(kSampleJson, "application/json"));
            saveWidget(view, path("json"));
        }
        {
            // The same long values as plain text in a narrow pane: lines wrap within it.
            ResponseBodyViewInline view;
            view.setInputs(responseInputs(kSampleJson, "text/plain"));
            saveWidget(view, path("text-narrow"), QSize(420, 560));
            LineNumberTextContent raw(QString::fromUtf8(kSampleJson));
            saveWidget(raw, path("raw-narrow"), QSize(420, 560));
        }
        {
            auto result = parseJsonTree(QString::fromUtf8(kSampleJson));
            JsonTreeView tree(std::make_shared<JsonTreeNode>(std::get<JsonTreeNode>(std::move(result))),
                              dark);
            saveWidget(tree, path("tree"));
        }
        {
            ResponseBodyViewInline view;
            view.setInputs(responseInputs(kSampleJson, "application/json"));
            view.openExpandedView();
            view.expandedView()->copyRequested();
            saveWidget(*view.expandedView(), path("expanded"), QSize(1200, 760));
            view.expandedView()->setMode(ExpandedJsonMode::raw);
            saveWidget(*view.expandedView(), path("expanded-raw"), QSize(1200, 760));
            view.expandedView()->setMode(ExpandedJsonMode::tree);
            saveWidget(*view.expandedView(), path("expanded-tree"), QSize(1200, 760));
            view.closeExpandedView();
        }
        {
            QImage image(640, 400, QImage::Format_RGB32);
            image.fill(QColor(40, 120, 200));
            QPainter painter(&image);
            painter.fillRect(80, 80, 200, 120, QColor(250, 200, 60));
            painter.end();
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            ResponseBodyViewInline view;
            view.setInputs(responseInputs(png, "application/octet-stream"));
            waitFor([&] { return view.mediaKind().kind != MediaKind::Kind::Unknown; }, 5000);
            saveWidget(view, path("image"));
        }
        {
            MediaPlayerView player(QByteArray(48000, '\0'), QStringLiteral("audio/wav"));
            saveWidget(player, path("player"));
            MediaPlayerView small(QByteArray(300, '\0'), QStringLiteral("audio/wav"));
            saveWidget(small, path("player-too-small"));
        }
        {
            HttpRequest request;
            request.method = "POST";
            request.body = QByteArray(700, '\x80');
            RequestBodyViewInline view(request);
            waitFor([&] { return view.isSettled(); }, 5000);
            view.revealHex();
            saveWidget(view, path("binary"));
        }
        {
            ResponseBodyViewInline view;
            const QByteArray big = "[\"" + QByteArray(70000, 'x') + "\"]";
            view.setInputs(responseInputs(big, "application/json"));
            waitFor([&] { return view.isSettled(); }, 5000);
            saveWidget(view, path("too-large"));
        }
        {
            SslMitmRulesManager& rules = SslMitmRulesManager::shared();
            rules.setMode(SslMitmRulesManager::Mode::includeOnly);
            rules.setPatterns({});
            ConnectTunnelSslPromptView off(QStringLiteral("push.apple.com"), false, rules);
            saveWidget(off, path("tunnel-off"));
            rules.setPatterns({"push.apple.com"});
            ConnectTunnelSslPromptView on(QStringLiteral("push.apple.com"), false, rules);
            saveWidget(on, path("tunnel-on"));
            rules.setPatterns({});
        }
    }
    return 0;
}

// A self-signed certificate made by the openssl tool, as PEM text.
QString makeCertificatePem(const QString& commonName) {
    QProcess process;
    process.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                   QStringLiteral("-nodes"), QStringLiteral("-keyout"), QStringLiteral("/dev/null"),
                   QStringLiteral("-subj"), QStringLiteral("/CN=") + commonName, QStringLiteral("-days"),
                   QStringLiteral("30")});
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Answers every tool as if it succeeded, so the sheet shows trusted rows.
class AgreeingRunner : public ProcessRunner {
public:
    ProcessResult run(const QString&, const QStringList&, int) override {
        ProcessResult result;
        result.status = 0;
        result.launched = true;
        return result;
    }
};

// The iPhone and Android guides serving a link on a loopback address, and the custom certificates sheet with
// a trusted and an untrusted row.
void renderDeviceSheets(const QString& folder, const std::function<void(QWidget&, const QString&)>& save) {
    const QString pem = makeCertificatePem(QStringLiteral("Quenloft CA"));
    PhysicalDeviceGuideModel::Sources sources{[pem] { return std::optional<QString>(pem); }, [] { return true; },
                                              [] { return QStringLiteral("127.0.0.2"); },
                                              [] { return quint16(9090); }};
    {
        auto* model = new PhysicalDeviceGuideModel(PhysicalDeviceGuideModel::Device::iPhone, sources);
        IOSPhysicalDeviceSetupGuideView guide(model);
        guide.resize(680, 900);
        guide.show();
        waitFor([&] { return model->setupURL().has_value(); }, 5000);
        save(guide, QStringLiteral("iphone-guide.png"));
    }
    {
        auto* model = new PhysicalDeviceGuideModel(PhysicalDeviceGuideModel::Device::android, sources);
        AndroidPhysicalDeviceSetupGuideView guide(model);
        guide.resize(680, 860);
        guide.show();
        waitFor([&] { return model->setupURL().has_value(); }, 5000);
        model->toggleFallback();
        save(guide, QStringLiteral("android-guide.png"));
    }
    QTemporaryDir files;
    const QString team = files.filePath(QStringLiteral("Team Root.pem"));
    const QString client = files.filePath(QStringLiteral("client-auth.crt"));
    for (const auto& [path, name] : {std::pair{team, QStringLiteral("Team Root")}, std::pair{client, QStringLiteral("Client")}}) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(makeCertificatePem(name).toUtf8());
        }
    }
    setProcessRunner(std::make_shared<AgreeingRunner>());
    {
        CustomCertificateStore none(QDir(folder).filePath(QStringLiteral("custom-store-empty")));
        CustomCertificatesManagerView sheet(none);
        sheet.resize(sheet.minimumSize());
        sheet.show();
        save(sheet, QStringLiteral("custom-certificates-empty.png"));
    }
    CustomCertificateStore store(QDir(folder).filePath(QStringLiteral("custom-store")));
    const auto first = store.importCertificates({team});
    bool trusted = false;
    store.trustInKeychain(first.importedIds, [&](CustomCertificateStore::TrustCounts) { trusted = true; });
    waitFor([&] { return trusted; }, 5000);
    CustomCertificatesManagerView sheet(store);
    sheet.resize(720, 440);
    sheet.show();
    store.importCertificates({client});
    save(sheet, QStringLiteral("custom-certificates.png"));
    setProcessRunner(nullptr);
    QDir(QDir(folder).filePath(QStringLiteral("custom-store"))).removeRecursively();
}

} // namespace

// The SSL proxying panel empty and listed in both modes, its add sheet, and the Mac certificate guide after a
// failed install (no security tool here) with its manual card.
int renderCertificates(const QString& folder) {
    QDir().mkpath(folder);
    SslMitmRulesManager& rules = SslMitmRulesManager::shared();
    QStringList written;
    auto save = [&](QWidget& widget, const QString& name) {
        settle(300); // past the panel's and the guide's transitions
        const QString path = QDir(folder).filePath(name);
        if (widget.grab().save(path)) {
            written.append(path);
        }
    };
    const QStringList listed = {QStringLiteral("api.example.com"), QStringLiteral("*.cdn.example.net"),
                                QStringLiteral("auth.example.org"), QStringLiteral("auth.example.org")};
    for (const auto mode : SslMitmRulesManager::allModes) {
        const QString suffix = mode == SslMitmRulesManager::Mode::includeOnly ? QStringLiteral("include")
                                                                               : QStringLiteral("exclude");
        rules.setMode(mode);
        rules.setPatterns({});
        SslProxyingMainPanelView panel(rules);
        panel.resize(900, 460);
        panel.show();
        save(panel, QStringLiteral("ssl-panel-empty-%1.png").arg(suffix));
        rules.setPatterns(listed);
        panel.toggleSelection(2);
        save(panel, QStringLiteral("ssl-panel-rows-%1.png").arg(suffix));
        if (mode == SslMitmRulesManager::Mode::includeOnly) {
            panel.showAddRule();
            panel.addSheet()->field()->setText(QStringLiteral("*.example.org"));
            save(*panel.addSheet(), QStringLiteral("ssl-add-sheet.png"));
            panel.addSheet()->reject();
        }
    }
    auto* model = new MacCertificateGuideModel([] {
        return std::optional<QString>(QStringLiteral("-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n"));
    });
    MacCertificateSetupGuideView guide(model);
    guide.show();
    waitFor([&] { return model->state().status == MacCertificateGuideModel::Status::needsAction; }, 5000);
    settle(300);
    model->installAndTrust();
    waitFor([&] { return model->state().status == MacCertificateGuideModel::Status::failed; }, 10000);
    save(guide, QStringLiteral("mac-guide-failed.png"));
    renderDeviceSheets(folder, [&](QWidget& widget, const QString& name) { save(widget, name); });
    for (const QString& path : written) {
        std::printf("%s\n", qPrintable(path));
    }
    return written.size() == 9 ? 0 : 1;
}

// The settings pane with the VPN warning and a failed upstream test, and both instruction sheets.
int renderSettings(const QString& folder) {
    QDir().mkpath(folder);
    QStringList written;
    auto save = [&](QWidget& widget, const QString& name) {
        settle(150);
        const QString path = QDir(folder).filePath(name);
        if (widget.grab().save(path)) {
            written.append(path);
        }
    };
    FakeCore::instance().setReply(
        "ostrevo_check_vpn",
        R"({"is_active":true,"vpn_type":"WireGuard","interface":"utun4","warning":"System proxy settings may be bypassed by the VPN tunnel."})");
    UpstreamProxyManager& upstream = UpstreamProxyManager::shared();
    waitFor([&] { return upstream.isSecretStoreSettled(); }, 5000);
    UpstreamProxyConfig config = upstream.config();
    config.enabled = true;
    config.host = QStringLiteral("127.0.0.1");
    config.port = 1; // nothing listens there: the test fails
    config.username = QStringLiteral("ann");
    config.password = QStringLiteral("secret");
    upstream.setConfig(config);
    SslMitmRulesManager::shared().setPatterns(
        {QStringLiteral("api.example.com"), QStringLiteral("*.example.org")});
    CoreControls core;
    SettingsView settings(SettingsServices{ProxyManager::shared(), NavigationManager::shared(),
                                           SslMitmRulesManager::shared(), upstream, core,
                                           SetupMenuCoordinator::shared()});
    settings.resize(760, 1700);
    settings.show();
    waitFor([&] { return settings.vpnSection()->isVisible(); }, 5000);
    settings.upstreamSection()->testButton()->click();
    waitFor([&] { return settings.upstreamTest().state() == UpstreamConnectionTester::State::failure; },
            12000);
    save(settings, QStringLiteral("settings-pane.png"));
    settings.showCertificateInstructions();
    save(*settings.certificateInstructionsSheet(), QStringLiteral("certificate-instructions.png"));
    settings.showProxyInstructions();
    save(*settings.proxyInstructionsSheet(), QStringLiteral("proxy-instructions.png"));
    for (const QString& path : written) {
        std::printf("%s\n", qPrintable(path));
    }
    return written.size() == 3 ? 0 : 1;
}

// The API client: the window with a response, the Tests tab with a failure, the Authorization and Scripts
// tabs, and the Save, cURL and Repeat Request sheets.
int renderApiClient(const QString& dir) {
    QDir().mkpath(dir);
    const auto path = [&](const QString& name) {
        return QDir(dir).filePath(QStringLiteral("api-%1.png").arg(name));
    };
    EnvironmentManager environments(QDir(dir).filePath(QStringLiteral("env")));
    PostmanWorkspaceViewModel vm(Platform::Scheduler::standard(), environments, ImportedScriptTrust::shared(),
                                 NavigationManager::shared());
    PostmanApiTabView window(vm, environments, apiClientServices(environments));
    window.resize(1440, 860);
    window.show();
    waitFor([&] { return vm.isLoaded(); }, 5000);
    QList<PostmanGroup> groups;
    QMap<QString, QList<PostmanRequestDraft>> byFolder;
    QStringList order;
    for (const PostmanRequestDraft& d : vm.savedRequests()) {
        if (!byFolder.contains(d.folderHost))
            order.append(d.folderHost);
        byFolder[d.folderHost].append(d);
    }
    for (const QString& f : order)
        groups.append({f, byFolder[f]});
    window.collections()->setCollections(
        groups, vm.savedRequests().isEmpty() ? std::nullopt : std::optional(vm.savedRequests()[0].id));
    vm.newTab();
    PostmanTabRef tab = vm.selectedTab();
    tab->setMethod(QStringLiteral("POST"));
    tab->setUrl(QStringLiteral("https://api.example.test/v1/orders"));
    tab->setQuery({KVRow::make(QStringLiteral("page"), QStringLiteral("2")),
                   KVRow::make(QStringLiteral("debug"), QStringLiteral("true"), false), KVRow()});
    tab->setHeaders({KVRow::make(QStringLiteral("Content-Type"), QStringLiteral("application/json"))});
    tab->setBody(QStringLiteral("{\n  \"item\": \"book\",\n  \"quantity\": 2\n}"));
    tab->setAuthType(AuthType::basicAuth);
    tab->setAuthConfig({{QStringLiteral("username"), QStringLiteral("{{user}}")},
                        {QStringLiteral("password"), QStringLiteral("secret")}});
    tab->setTestScript(QStringLiteral("pm.test(\"Status is 200\", () => pm.response.to.have.status(200));"));
    HttpResponse r;
    r.statusCode = 200;
    r.statusText = QStringLiteral("OK");
    r.headers = {{QStringLiteral("Content-Type"), QStringLiteral("application/json")},
                 {QStringLiteral("Date"), QStringLiteral("Sat, 12 Dec 2026 10:00:00 GMT")},
                 {QStringLiteral("x-request-id"), QStringLiteral("7f3a")}};
    r.body = QByteArrayLiteral("{\"id\": 981, \"item\": \"book\", \"quantity\": 2, \"status\": \"created\"}");
    tab->setResponse(r);
    tab->setExecutionTime(0.0456);
    ApiTestResult pass;
    pass.name = QStringLiteral("Status is 200");
    pass.passed = true;
    ApiTestResult fail;
    fail.name = QStringLiteral("Order is shipped");
    fail.error = QStringLiteral("AssertionError: expected 'created' to equal 'shipped'");
    tab->setTestResults({pass, fail});
    tab->setScriptConsoleLogs({QStringLiteral("order 981 created")});
    settle(500);
    const auto grab = [&](QWidget& w, const QString& name) {
        settle(300);
        // FakeCore groups nothing; show the saved requests as the core would group them.
        window.collections()->setCollections(
            groups, vm.savedRequests().isEmpty() ? std::nullopt : std::optional(vm.savedRequests()[0].id));
        settle(100);
        w.grab().save(path(name));
        std::printf("%s\n", qPrintable(path(name)));
    };
    grab(window, QStringLiteral("window"));
    tab->setSelectedRespTab(2);
    grab(window, QStringLiteral("tests"));
    tab->setSelectedReqTab(3);
    grab(window, QStringLiteral("authorization"));
    tab->setSelectedReqTab(4);
    tab->setSelectedRespTab(1);
    grab(window, QStringLiteral("scripts"));
    tab->setSelectedReqTab(1);
    tab->setResponse(std::nullopt);
    tab->setTestResults({});
    grab(window, QStringLiteral("headers-empty-response"));

    window.workspace()->prepareSave();
    if (SaveRequestSheet* sheet = window.workspace()->saveSheet())
        grab(*sheet, QStringLiteral("save-sheet"));
    window.showCurlImport();
    if (CurlImportSheet* sheet = window.curlSheet()) {
        sheet->runImport();
        grab(*sheet, QStringLiteral("curl-sheet"));
    }
    HttpRequest captured;
    captured.method = QStringLiteral("PUT");
    captured.url = QStringLiteral("https://cdn.example.test/upload/42");
    captured.headers = {{QStringLiteral("Content-Type"), QStringLiteral("application/octet-stream")}};
    captured.body = QByteArray("\xff\xd8\xff\xe0", 4);
    RepeatRequestView repeat(PostmanTabState::fromCapturedRequest(captured, captured.url), vm,
                             apiClientServices(environments));
    repeat.show();
    grab(repeat, QStringLiteral("repeat-sheet"));
    const ApiEnvironment staging = environments.addEnvironment(QStringLiteral("Staging"), std::nullopt);
    ApiEnvironment filled = staging;
    filled.variables = {EnvVariable::make(QStringLiteral("base_url"), QStringLiteral("https://staging.example.test")),
                        EnvVariable::make(QStringLiteral("api_key"), QStringLiteral("sk_test_41f0")),
                        EnvVariable::make(QStringLiteral("tenant"), QStringLiteral("acme"), false)};
    environments.updateEnvironment(filled);
    environments.addEnvironment(QStringLiteral("Production"), std::nullopt);
    environments.setActiveEnvironment(staging.id);
    EnvironmentEditorSheet editor(environments, false, std::nullopt);
    editor.select(staging.id);
    editor.resize(860, 560);
    editor.show();
    grab(editor, QStringLiteral("environment-editor"));
    editor.select(std::nullopt);
    grab(editor, QStringLiteral("environment-globals"));
    vm.flushTabSessionWrites();
    vm.persistence().drain();
    return 0;
}

int main(int argc, char** argv) {
    QTemporaryDir dataDir(QDir::temp().filePath(QStringLiteral("ostrevo-shot-XXXXXX")));
    qputenv("OSTREVO_DATA_DIR", QFile::encodeName(dataDir.path()));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // As a desktop without a proxy setting shows it: the pictures never change the machine's own settings.
    if (Platform::textFlavor() == Platform::TextFlavor::linuxDesktop) {
        setSystemProxyService(std::make_shared<ManualProxyService>());
    }
    const QStringList args = QApplication::arguments();
    if (args.size() >= 3) {
        if (const ScreenshotRender render = screenshotModeFor(args[1])) {
            return render(args[2]);
        }
    }
    if (args.size() >= 3 && args[1] == QLatin1String("--previews")) {
        return renderPreviews(args[2]);
    }
    if (args.size() >= 3 && args[1] == QLatin1String("--api-client")) {
        return renderApiClient(args[2]);
    }
    if (args.size() >= 3 && args[1] == QLatin1String("--certificates")) {
        return renderCertificates(args[2]);
    }
    if (args.size() >= 3 && args[1] == QLatin1String("--settings")) {
        return renderSettings(args[2]);
    }
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: ostrevo_screenshot OUTPUT.png [--search TEXT] [--dark] [--onboarding]\n");
        std::fprintf(
            stderr, "usage: ostrevo_screenshot OUTPUT.png [--search TEXT] [--dark] [--rail pinned|all|ssl|mocks|breakpoints|rewrite|block|scripts|api|sessions] [--size WxH] "
                    "[--app NAME] [--expand] [--pin NAME=DOMAIN]... [--many N]\n");
        return 2;
    }
    if (args.contains(QStringLiteral("--dark"))) {
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(30, 31, 34));
        dark.setColor(QPalette::WindowText, QColor(230, 230, 232));
        dark.setColor(QPalette::Base, QColor(24, 25, 28));
        dark.setColor(QPalette::Text, QColor(230, 230, 232));
        dark.setColor(QPalette::Button, QColor(44, 45, 48));
        dark.setColor(QPalette::ButtonText, QColor(230, 230, 232));
        dark.setColor(QPalette::Highlight, QColor(10, 100, 220));
        dark.setColor(QPalette::HighlightedText, Qt::white);
        QApplication::setPalette(dark);
    }

    if (args.contains(QStringLiteral("--composer"))) {
        // The Request Composer with an answered send.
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
        RequestComposerView composer(original, original.url, RequestExecutor::shared());
        composer.resize(1280, 720);
        composer.show();
        composer.sendRequest();
        waitFor([&] { return composer.state().response.has_value(); }, 5000);
        settle(300);
        if (!composer.grab().save(args[1])) {
            std::fprintf(stderr, "Cannot write %s\n", qPrintable(args[1]));
            return 1;
        }
        std::printf("%s\n", qPrintable(args[1]));
        return 0;
    }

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
    // --many N: N exchanges of long URLs after the samples, and N rules in every rail panel's store.
    const int manyArg = args.indexOf(QStringLiteral("--many"));
    const int many = manyArg > 0 && manyArg + 1 < args.size() ? args[manyArg + 1].toInt() : 0;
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
    if (many > 0) {
        fillRuleStoresWithManyRules(many);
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
    nlohmann::json array = nlohmann::json::array();
    for (const auto& entry : entries) {
        array.push_back(entry.toJson());
    }
    FakeCore::instance().setReply("ostrevo_get_filtered_traffic", array.dump());
    // --onboarding shows the first-run panel as a new user meets it.
    Platform::UserDefaults::standard().setValue(QLatin1String(OstrevoApp::firstRunOnboardingDismissedKey),
                                                !args.contains(QStringLiteral("--onboarding")));

    ProxyManager& proxy = ProxyManager::shared();
    proxy.startProxy();
    waitFor([&] { return proxy.isRunning() && !proxy.isStarting(); }, 5000);
    proxy.feed().replaceEntries(entries);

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

    OstrevoApp ostrevo;
    MainWindow& window = *ostrevo.window();
    // --size WxH renders the window as another screen shows it (default 1600 x 1000, the window's own).
    QSize windowSize(1600, 1000);
    const int sizeArg = args.indexOf(QStringLiteral("--size"));
    if (sizeArg > 0 && sizeArg + 1 < args.size()) {
        const QStringList wh = args[sizeArg + 1].split(QLatin1Char('x'));
        windowSize = QSize(wh.value(0).toInt(), wh.value(1).toInt());
    }
    window.resize(windowSize);
    window.show();
    if (args.contains(QStringLiteral("--onboarding"))) {
        ostrevo.rootViewAppeared();
    }
    ContentView* content = window.contentView();
    TrafficListViewModel* model = content->trafficListViewModel();
    const int search = args.indexOf(QStringLiteral("--search"));
    if (search > 0 && search + 1 < args.size()) {
        NavigationManager::shared().setTrafficSearchVisible(true);
        model->setSearchText(args[search + 1]);
    }
    // Pins as the core would answer them, then the sidebar section and the picked app.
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
        PinManager::shared().pin(name, domain);
    }
    const int rail = args.indexOf(QStringLiteral("--rail"));
    if (rail > 0 && rail + 1 < args.size()) {
        if (auto* sidebar = window.findChild<PinnedPatternsSidebar*>()) {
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
    settle(700); // the app grouping waits for a quiet period
    const int appArg = args.indexOf(QStringLiteral("--app"));
    if (appArg > 0 && appArg + 1 < args.size()) {
        FilterManager::shared().setAppGroupFilter(AppGroupFilter{args[appArg + 1], std::nullopt});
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
    settle(600);
    QPixmap pixmap = window.grab();
    if (args.contains(QStringLiteral("--proxy-permission"))) {
        ProxyPermissionView sheet(SystemProxyManager::shared(), HelperToolManager::shared(), &window);
        sheet.show();
        sheet.enableButton()->click(); // no helper here: the sheet ends with its guidance line
        waitFor([&] { return !sheet.isRequesting(); }, 5000);
        settle(300);
        pixmap = sheet.grab();
    }
    if (!pixmap.save(args[1])) {
        std::fprintf(stderr, "Cannot write %s\n", qPrintable(args[1]));
        return 1;
    }
    std::printf("%s\n", qPrintable(args[1]));
    return 0;
}
