// The API client window driven through its widgets against the real engine's request builder and curl: a
// request built field by field is sent to a loopback origin, its answer and tests shown, and saved.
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
#include "Platform/UserDefaults.h"
#include "Widgets/PlainTextEditor.h"

#include "../ApiClient/LoopbackOrigin.h"
#include "TestSupport.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

TEST(ApiClientWindowEndToEnd, ARequestBuiltInTheWidgetsIsSentShownAndSaved) {
    Platform::UserDefaults::standard().clearAll();
    LoopbackOrigin origin([](const LoopbackOrigin::Received&) {
        return LoopbackOrigin::Reply{LoopbackOrigin::response(
            200, "OK", {{"Content-Type", "application/json"}}, "{\"id\":7,\"status\":\"created\"}")};
    });
    TempFolder folder;
    EnvironmentManager environments(folder.path());
    ApiClientCookieJar jar;

    // A global variable set in the environment editor.
    {
        EnvironmentEditorSheet editor(environments, false, std::nullopt);
        editor.show();
        EnvVariableTable* table = editor.globalsPanel()->table();
        table->addButton()->click();
        QTest::keyClicks(table->keyField(0), "origin");
        QTest::keyClicks(table->valueField(0), QString::fromStdString(origin.url("")));
    }
    ASSERT_EQ(environments.globals().size(), 1);

    PostmanWorkspaceViewModel vm(ApiClientScheduler::system(), &environments);
    PostmanRequestWorkspace::Services services;
    services.environments = &environments;
    services.cookieJar = &jar;
    PostmanApiTabView window(&vm, &environments, services);
    window.resize(1400, 860);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return vm.isLoaded(); }));
    window.newTabButton()->click();
    RequestWorkspaceView* workspace = window.workspace();
    ASSERT_TRUE(workspace);
    const PostmanTabRef tab = workspace->tab();
    const qsizetype tabsBefore = vm.tabs().size();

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

    ResponsePaneView* pane = workspace->responsePane();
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
    window.collections()->activateRow(rowOf(CollectionsTreeModel::Row::Kind::folder, "Shop"));
    EXPECT_GE(rowOf(CollectionsTreeModel::Row::Kind::item, "Create order"), 0);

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

} // namespace
