// The API client window driven through its widgets against the real engine's request builder and curl: a
// request built field by field is sent to a loopback origin, its answer and tests shown, and saved.
#include "ApiClient/ApiClientRegistration.h"
#include "ApiClient/Model/ApiClientCookieJar.h"
#include "ApiClient/Model/EnvironmentManager.h"
#include "ApiClient/Model/PostmanWorkspaceViewModel.h"
#include "ApiClient/Views/AuthorizationEditorView.h"
#include "ApiClient/Views/CollectionsTableView.h"
#include "ApiClient/Views/EnvBaseURLSection.h"
#include "ApiClient/Views/EnvGlobalsPanel.h"
#include "ApiClient/Views/EnvVariableTable.h"
#include "ApiClient/Views/EnvironmentEditorSheet.h"
#include "ApiClient/Views/KeyValueTableView.h"
#include "ApiClient/Views/PostmanApiTabView.h"
#include "ApiClient/Views/RepeatRequestView.h"
#include "ApiClient/Views/RequestEditorView.h"
#include "ApiClient/Views/RequestWorkspaceView.h"
#include "ApiClient/Views/ResponsePaneView.h"
#include "ApiClient/Views/ScriptsEditorView.h"
#include "ApiClient/Views/TestResultsView.h"
#include "FakePlatform.h"
#include "Mapping/MapLocalManager.h"
#include "Navigation/EditorRouter.h"
#include "Navigation/PanelRegistry.h"
#include "Platform/UserDefaults.h"
#include "ProxyListening.h"
#include "Session/ProxyManager.h"
#include "Widgets/PlainTextEditor.h"
#include "ostrevo_core.h"

#include "../ApiClient/LoopbackOrigin.h"
#include "ApiClient/ApiClientServices.h"
#include "ApiClient/Execution/ImportedScriptTrust.h"
#include "ApiClientTestServices.h"
#include "App/AppServices.h"
#include "CoreEntry.h"
#include "Navigation/NavigationManager.h"
#include "TestSupport.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTcpSocket>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// A POST built tab by tab: the URL with a variable, a query row, a header, a body, basic authentication and
// a test script with one passing and one failing test.
void fillRequest(RequestWorkspaceView* workspace) {
    workspace->methodMenu()->menu()->actions()[1]->trigger();
    QTest::keyClicks(workspace->urlField(), "{{origin}}/orders");
    RequestEditorView* editor = workspace->editor();
    auto* params = qobject_cast<KeyValueTableView*>(editor->content());
    ASSERT_TRUE(params);
    QTest::keyClicks(params->keyField(0), "page");
    QTest::keyClicks(params->valueField(0), "2");

    QTest::mouseClick(editor->tabButton(1), Qt::LeftButton);
    auto* headers = qobject_cast<KeyValueTableView*>(editor->content());
    ASSERT_TRUE(headers);
    headers->addRowButton()->click();
    QTest::keyClicks(headers->keyField(0), "X-Trace");
    QTest::keyClicks(headers->valueField(0), "t-1");

    QTest::mouseClick(editor->tabButton(2), Qt::LeftButton);
    editor->bodyEditor()->setFocus();
    QTest::keyClicks(editor->bodyEditor(), "{\"item\":\"book\"}");

    QTest::mouseClick(editor->tabButton(3), Qt::LeftButton);
    auto* auth = qobject_cast<AuthorizationEditorView*>(editor->content());
    ASSERT_TRUE(auth);
    const int basic = auth->kindMenu()->findText("Basic Auth");
    auth->kindMenu()->setCurrentIndex(basic);
    emit auth->kindMenu()->activated(basic);
    QTest::keyClicks(auth->field("username"), "alice");
    QTest::keyClicks(auth->field("password"), "pw");

    QTest::mouseClick(editor->tabButton(4), Qt::LeftButton);
    auto* scripts = qobject_cast<ScriptsEditorView*>(editor->content());
    ASSERT_TRUE(scripts);
    scripts->subTabButton(1)->click();
    scripts->editor()->setFocus();
    QTest::keyClicks(
        scripts->editor(),
        "pm.test('status', function () { pm.response.to.have.status(200); });"
        "pm.test('shipped', function () { pm.expect(pm.response.json().status).to.equal('shipped'); });");
}

// The answer's summary, and the tests tab first since a test failed.
void expectAnswerShown(ResponsePaneView* pane) {
    const QStringList summary = pane->summaryTexts();
    ASSERT_EQ(summary.size(), 3);
    EXPECT_EQ(summary[0], "200 OK");
    EXPECT_TRUE(summary[1].endsWith(" ms"));
    EXPECT_EQ(summary[2], "27 B");
    EXPECT_EQ(pane->tabButton(2)->text(), "Tests (1 failed)");
    EXPECT_EQ(pane->content(), ResponsePaneView::Content::tests);
    const QStringList tests = pane->testResults()->shownTexts();
    EXPECT_TRUE(tests.contains("status"));
    EXPECT_TRUE(tests.contains("shipped"));
    EXPECT_TRUE(tests.contains("1 failed"));
    QTest::mouseClick(pane->tabButton(0), Qt::LeftButton);
    EXPECT_EQ(pane->content(), ResponsePaneView::Content::body);
}

// Saved as "Create order" in a new "Shop" collection, which the sidebar lists.
void saveIntoCollection(PostmanApiTabView& window, RequestWorkspaceView* workspace) {
    workspace->saveButton()->click();
    ASSERT_TRUE(workspace->saveSheet());
    EXPECT_EQ(workspace->saveSheet()->nameField()->text(), "{{origin}}/orders");
    workspace->saveSheet()->nameField()->setText("Create order");
    workspace->saveSheet()->folderField()->setText("Shop");
    workspace->saveSheet()->saveButton()->click();
    // A collection added while the window is open starts collapsed; opening it shows the request.
    const auto rowOf = [&](CollectionsTreeModel::Row::Kind kind, const QString& title) {
        const auto& rows = window.collections()->treeModel().rows();
        for (int i = 0; i < rows.size(); ++i) {
            if (rows[i].kind == kind && (rows[i].title == title || rows[i].draft.name == title))
                return i;
        }
        return -1;
    };
    ASSERT_TRUE(waitUntil([&] { return rowOf(CollectionsTreeModel::Row::Kind::folder, "Shop") >= 0; }));
    // The folder can show before the regroup that lists its request, and a workspace's first rebuild opens
    // every folder: open it only while it is closed, so activating never closes it again.
    EXPECT_TRUE(waitUntil([&] {
        if (rowOf(CollectionsTreeModel::Row::Kind::item, "Create order") >= 0)
            return true;
        const int folder = rowOf(CollectionsTreeModel::Row::Kind::folder, "Shop");
        const auto& tree = window.collections()->treeModel();
        if (folder >= 0 && !tree.isFolderExpanded(tree.rows()[folder].key))
            window.collections()->activateRow(folder);
        return false;
    }));
}

TEST(ApiClientWindowEndToEnd, ARequestBuiltInTheWidgetsIsSentShownAndSaved) {
    Platform::UserDefaults::standard().clearAll();
    LoopbackOrigin origin([](const LoopbackOrigin::Received&) {
        return LoopbackOrigin::Reply{LoopbackOrigin::response(
            200, "OK", {{"Content-Type", "application/json"}}, "{\"id\":7,\"status\":\"created\"}")};
    });
    TempFolder folder;
    EnvironmentManager environments(folder.path(), testSettings());
    ApiClientCookieJar jar;
    AppServices app{fakePlatform()};

    // A global variable set in the environment editor.
    {
        EnvironmentEditorSheet editor(environments, false, std::nullopt, app.fileDialogs());
        editor.show();
        EnvVariableTable* table = editor.globalsPanel()->table();
        table->addButton()->click();
        QTest::keyClicks(table->keyField(0), "origin");
        QTest::keyClicks(table->valueField(0), QString::fromStdString(origin.url("")));
    }
    ASSERT_EQ(environments.globals().size(), 1);

    PostmanWorkspaceViewModel vm(Platform::Scheduler::standard(), environments, app.apiClient().scriptTrust(),
                                 app.navigation());
    PostmanRequestWorkspace::Services services = apiClientServices(environments, app);
    services.cookieJar = &jar;
    PostmanApiTabView window(vm, environments, services, app.fileDialogs());
    window.resize(1400, 860);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return vm.isLoaded(); }));
    window.newTabButton()->click();
    RequestWorkspaceView* workspace = window.workspace();
    ASSERT_TRUE(workspace);
    const PostmanTabRef tab = workspace->tab();
    const qsizetype tabsBefore = vm.tabs().size();

    ASSERT_NO_FATAL_FAILURE(fillRequest(workspace));

    workspace->sendButton()->click();
    ASSERT_TRUE(
        waitUntil([&] { return !tab->isExecuting() && (tab->response() || tab->errorMessage()); }, 30000));
    ASSERT_FALSE(tab->errorMessage()) << tab->errorMessage()->toStdString();

    ASSERT_EQ(origin.received().size(), 1u);
    const auto received = origin.received()[0];
    EXPECT_EQ(received.head.rfind("POST /orders?page=2 HTTP/1.1", 0), 0u) << received.head;
    EXPECT_NE(received.head.find("Authorization: Basic YWxpY2U6cHc="), std::string::npos) << received.head;
    EXPECT_NE(received.head.find("X-Trace: t-1"), std::string::npos) << received.head;
    EXPECT_EQ(received.body, "{\"item\":\"book\"}");

    ASSERT_NO_FATAL_FAILURE(expectAnswerShown(workspace->responsePane()));
    ASSERT_NO_FATAL_FAILURE(saveIntoCollection(window, workspace));

    // The Repeat sheet sends its own tab; the window's tabs stay as they are.
    HttpRequest captured;
    captured.method = "GET";
    captured.url = QString::fromStdString(origin.url("/captured"));
    captured.headers = {{"Accept", "*/*"}};
    RepeatRequestView repeat(PostmanTabState::fromCapturedRequest(captured, captured.url), vm, services);
    repeat.show();
    repeat.workspace()->urlField()->end(false);
    QTest::keyClicks(repeat.workspace()->urlField(), "?again=1");
    repeat.workspace()->sendButton()->click();
    ASSERT_TRUE(
        waitUntil([&] { return origin.received().size() == 2 && !repeat.tab()->isExecuting(); }, 30000));
    EXPECT_EQ(origin.received()[1].head.rfind("GET /captured?again=1 HTTP/1.1", 0), 0u)
        << origin.received()[1].head;
    EXPECT_EQ(captured.url, QString::fromStdString(origin.url("/captured")));
    EXPECT_EQ(vm.tabs().size(), tabsBefore);
    EXPECT_EQ(tab->url(), "{{origin}}/orders");
    vm.flushTabSessionWrites();
    vm.persistence().drain();
}

TEST(ApiClientWindowEndToEnd, ACapturedRequestIsRepeatedEditedWithoutTouchingTheCapture) {
    Platform::UserDefaults::standard().clearAll();
    LoopbackOrigin origin([](const LoopbackOrigin::Received&) {
        return LoopbackOrigin::Reply{
            LoopbackOrigin::response(200, "OK", {{"Content-Type", "text/plain"}}, "hi")};
    });
    AppServices app{fakePlatform()};
    app.initialise();
    auto& manager = app.proxy();
    ASSERT_TRUE(proxyListening(manager));

    // Captured through the real proxy.
    const QString url = QString::fromStdString(origin.url("/items?x=1"));
    const QString hostPort = QUrl(url).authority();
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, ostrevo_get_port());
    ASSERT_TRUE(waitUntil([&] { return client.state() == QAbstractSocket::ConnectedState; }));
    client.write("GET " + url.toLatin1() + " HTTP/1.1\r\nHost: " + hostPort.toLatin1() +
                 "\r\nX-Trace: cap\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    ASSERT_TRUE(waitUntil([&] {
        answer += client.readAll();
        return answer.contains("hi");
    }));
    std::optional<TrafficEntry> captured;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const auto& entry : manager.trafficStore().entries()) {
                if (entry.request.url == url && entry.response)
                    captured = coreEntry(entry.id);
            }
            return captured.has_value();
        },
        20000));
    ASSERT_EQ(origin.received().size(), 1u);

    // The row menu's Repeat opens the editor the router builds for the exchange.
    EditorRouter router;
    PanelRegistry panels;
    registerApiClient(router, panels, app.apiClient().workspace(), app.apiClient().environments(),
                      apiClientServices(app.apiClient().environments(), app), app.fileDialogs());
    std::unique_ptr<QDialog> dialog(router.createEditor({EditorKind::requestComposer, *captured}, nullptr));
    auto* repeat = qobject_cast<RepeatRequestView*>(dialog.get());
    ASSERT_TRUE(repeat);
    const qsizetype windowTabs = app.apiClient().workspace().tabs().size();
    repeat->show();
    EXPECT_EQ(repeat->workspace()->urlField()->text(), url);
    repeat->workspace()->methodMenu()->menu()->actions()[2]->trigger();
    repeat->workspace()->urlField()->end(false);
    QTest::keyClicks(repeat->workspace()->urlField(), "&again=1");
    repeat->workspace()->sendButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !repeat->tab()->isExecuting() && repeat->tab()->response(); }, 30000));
    ASSERT_EQ(origin.received().size(), 2u);
    EXPECT_EQ(origin.received()[1].head.rfind("PUT /items?x=1&again=1 HTTP/1.1", 0), 0u)
        << origin.received()[1].head;
    EXPECT_NE(origin.received()[1].head.find("X-Trace: cap"), std::string::npos);
    EXPECT_EQ(repeat->workspace()->responsePane()->summaryTexts().first(), "200 OK");

    const auto again = coreEntry(captured->id);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->request.method, "GET");
    EXPECT_EQ(again->request.url, url);
    EXPECT_EQ(app.apiClient().workspace().tabs().size(), windowTabs);
    manager.stopProxy();
}

} // namespace
