// "--api-client DIR": the API client window, its tabs and sheets.
#include "FakePlatform.h"
#include "ScreenshotModes.h"
#include "ScreenshotSupport.h"

#include "ApiClient/ApiClientServices.h"
#include "ApiClient/Execution/ImportedScriptTrust.h"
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
#include "App/AppServices.h"
#include "FakeCore.h"
#include "Navigation/NavigationManager.h"
#include "Widgets/PlainTextEditor.h"

#include <QDir>
#include <cstdio>

namespace {

// The API client: the window with a response, the Tests tab with a failure, the Authorization and Scripts
// tabs, and the Save, cURL and Repeat Request sheets.
int renderApiClient(const QString& dir) {
    QDir().mkpath(dir);
    const auto path = [&](const QString& name) {
        return QDir(dir).filePath(QStringLiteral("api-%1.png").arg(name));
    };
    EnvironmentManager environments(QDir(dir).filePath(QStringLiteral("env")), testSettings());
    AppServices app{fakePlatform()};
    app.initialise();
    PostmanWorkspaceViewModel vm(Platform::Scheduler::standard(), environments, app.apiClient().scriptTrust(),
                                 app.navigation());
    PostmanApiTabView window(vm, environments, apiClientServices(environments, app), app.fileDialogs());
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
        // An import that left options out lists them.
        sheet->editor()->setText(QStringLiteral("curl -A 'Bot/2.0' -x http://proxy.test:3128 --data-binary "
                                                "@payload.json https://api.example.test/items"));
        sheet->runImport();
        grab(*sheet, QStringLiteral("curl-sheet-not-taken"));
    }
    HttpRequest captured;
    captured.method = QStringLiteral("PUT");
    captured.url = QStringLiteral("https://cdn.example.test/upload/42");
    captured.headers = {{QStringLiteral("Content-Type"), QStringLiteral("application/octet-stream")}};
    captured.body = QByteArray("\xff\xd8\xff\xe0", 4);
    RepeatRequestView repeat(PostmanTabState::fromCapturedRequest(captured, captured.url), vm,
                             apiClientServices(environments, app));
    repeat.show();
    grab(repeat, QStringLiteral("repeat-sheet"));
    const ApiEnvironment staging = environments.addEnvironment(QStringLiteral("Staging"), std::nullopt);
    ApiEnvironment filled = staging;
    filled.variables = {
        EnvVariable::make(QStringLiteral("base_url"), QStringLiteral("https://staging.example.test")),
        EnvVariable::make(QStringLiteral("api_key"), QStringLiteral("sk_test_41f0")),
        EnvVariable::make(QStringLiteral("tenant"), QStringLiteral("acme"), false)};
    environments.updateEnvironment(filled);
    environments.addEnvironment(QStringLiteral("Production"), std::nullopt);
    environments.setActiveEnvironment(staging.id);
    EnvironmentEditorSheet editor(environments, false, std::nullopt, app.fileDialogs());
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

const ScreenshotMode mode("--api-client", &renderApiClient);

} // namespace
