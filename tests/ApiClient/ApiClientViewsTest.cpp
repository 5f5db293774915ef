// The API client's widgets: shared colours, the request editors, the response pane, the collections tree and
// the window, driven offscreen with clicks and keys against FakeCore.
#include "ApiClient/Model/CollectionsTreeModel.h"
#include "ApiClient/Model/EnvironmentManager.h"
#include "ApiClient/Model/PostmanWorkspaceViewModel.h"
#include "ApiClient/Views/ApiClientStyle.h"
#include "ApiClient/Views/ApiTabChip.h"
#include "ApiClient/Views/AuthorizationEditorView.h"
#include "ApiClient/Views/CollectionsTableView.h"
#include "ApiClient/Views/CurlImportSheet.h"
#include "ApiClient/Views/EnvBaseURLSection.h"
#include "ApiClient/Views/EnvGlobalsPanel.h"
#include "ApiClient/Views/EnvVariableTable.h"
#include "ApiClient/Views/EnvVariablesPanel.h"
#include "ApiClient/Views/EnvironmentEditorSheet.h"
#include "ApiClient/Views/EnvironmentPickerView.h"
#include "ApiClient/Views/KeyValueTableView.h"
#include "ApiClient/Views/PostmanApiTabView.h"
#include "ApiClient/Views/RepeatRequestView.h"
#include "ApiClient/Views/RequestEditorView.h"
#include "ApiClient/Views/RequestWorkspaceView.h"
#include "ApiClient/Views/ResponsePaneView.h"
#include "ApiClient/Views/SaveRequestSheet.h"
#include "ApiClient/Views/ScriptsEditorView.h"
#include "ApiClient/Views/TestResultsView.h"
#include "Platform/FileDialogs.h"
#include "Platform/UserDefaults.h"
#include "Widgets/PlainTextEditor.h"

#include "ApiClientTestSupport.h"
#include "FakeCore.h"
#include "TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>

#include <gtest/gtest.h>

#include <deque>

namespace {

QColor rgb(double r, double g, double b) {
    return QColor::fromRgbF(float(r), float(g), float(b));
}

// Answers panels and alerts from queues and records what was asked and shown.
class ScriptedDialogs : public Platform::FileDialogs {
public:
    std::deque<std::optional<QString>> saveAnswers;
    std::deque<QStringList> openAnswers;
    std::deque<int> alertAnswers;
    std::vector<Platform::SavePanelOptions> savePanels;
    std::vector<Platform::OpenPanelOptions> openPanels;
    std::vector<Platform::AlertOptions> alerts;

    void runSavePanel(const Platform::SavePanelOptions& options,
                      std::function<void(std::optional<QString>)> done) override {
        savePanels.push_back(options);
        std::optional<QString> answer;
        if (!saveAnswers.empty()) {
            answer = saveAnswers.front();
            saveAnswers.pop_front();
        }
        done(answer);
    }
    void runOpenPanel(const Platform::OpenPanelOptions& options,
                      std::function<void(QStringList)> done) override {
        openPanels.push_back(options);
        QStringList answer;
        if (!openAnswers.empty()) {
            answer = openAnswers.front();
            openAnswers.pop_front();
        }
        done(answer);
    }
    void showAlert(const Platform::AlertOptions& options) override { alerts.push_back(options); }
    void runAlert(const Platform::AlertOptions& options, std::function<void(int)> done) override {
        alerts.push_back(options);
        int answer = -1;
        if (!alertAnswers.empty()) {
            answer = alertAnswers.front();
            alertAnswers.pop_front();
        }
        done(answer);
    }
};

PostmanRequestDraft draft(const QString& name, const QString& folder, const QString& method = "GET") {
    PostmanRequestDraft d;
    d.id = QUuid::createUuid();
    d.name = name;
    d.method = method;
    d.url = "https://a.test/" + name;
    d.folderHost = folder;
    return d;
}

HttpResponse response(quint16 code, const QString& text, const HeaderMap& headers, const QByteArray& body) {
    HttpResponse r;
    r.statusCode = code;
    r.statusText = text;
    r.headers = headers;
    r.body = body;
    return r;
}

ApiTestResult result(const QString& name, bool passed, std::optional<QString> error = std::nullopt) {
    ApiTestResult r;
    r.name = name;
    r.passed = passed;
    r.error = std::move(error);
    return r;
}

class ViewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakeCore::instance().reset();
        Platform::UserDefaults::standard().clearAll();
        Platform::FileDialogs::setCurrent(&dialogs);
        environments = std::make_unique<EnvironmentManager>(folder.path());
    }
    void TearDown() override {
        Platform::FileDialogs::setCurrent(nullptr);
        if (vm) {
            vm->flushTabSessionWrites();
            vm->persistence().drain();
        }
        QThreadPool::globalInstance()->waitForDone();
        waitUntil([] { return false; }, 20);
    }
    PostmanWorkspaceViewModel& model() {
        if (!vm)
            vm = std::make_unique<PostmanWorkspaceViewModel>(scheduler, environments.get());
        return *vm;
    }
    void load() {
        model().loadIfNeeded();
        ASSERT_TRUE(waitUntil([&] { return vm->isLoaded(); }));
    }

    TempFolder folder;
    ManualScheduler scheduler;
    ScriptedDialogs dialogs;
    std::unique_ptr<EnvironmentManager> environments;
    std::unique_ptr<PostmanWorkspaceViewModel> vm;
};

// ---- shared palette ----

TEST(ApiClientStyleTest, MethodAndStatusColours) {
    const QList<QPair<QString, QColor>> methods = {
        {"GET", rgb(0.33, 0.72, 0.44)},     {"post", ApiClientStyle::orange()},
        {"Put", rgb(0.96, 0.45, 0.33)},     {"PATCH", rgb(0.72, 0.45, 0.92)},
        {"Delete", rgb(0.93, 0.35, 0.35)},  {"HEAD", rgb(0.55, 0.58, 0.65)},
        {"OPTIONS", rgb(0.55, 0.58, 0.65)}, {"", rgb(0.55, 0.58, 0.65)},
        {" GET", rgb(0.55, 0.58, 0.65)},
    };
    for (const auto& [method, colour] : methods)
        EXPECT_EQ(ApiClientStyle::methodColor(method), colour) << method.toStdString();
    EXPECT_EQ(ApiClientStyle::orange(), rgb(0.99, 0.50, 0.26));

    const QColor ok = rgb(0.13, 0.75, 0.42), redirect = rgb(0.92, 0.67, 0.13), bad = rgb(0.93, 0.35, 0.35);
    const QList<QPair<qint64, QColor>> statuses = {
        {200, ok},
        {299, ok},
        {300, redirect},
        {399, redirect},
        {400, bad},
        {599, bad},
        {199, ApiClientStyle::secondaryColor()},
        {600, ApiClientStyle::secondaryColor()},
        {0, ApiClientStyle::secondaryColor()},
        {-1, ApiClientStyle::secondaryColor()},
    };
    for (const auto& [code, colour] : statuses)
        EXPECT_EQ(ApiClientStyle::statusColor(code), colour) << code;
    EXPECT_EQ(ApiClientStyle::addBlue(), ApiClientStyle::blue());
    EXPECT_EQ(ApiClientStyle::blue(), rgb(0.15, 0.47, 0.86));

    QComboBox picker;
    ApiClientStyle::bodyTypePickerOptions(&picker, allBodyTypes());
    QStringList texts;
    for (int i = 0; i < picker.count(); ++i)
        texts << picker.itemText(i);
    EXPECT_EQ(texts, (QStringList{"JSON", "Form Data", "x-www-form-urlencoded", "Raw"}));
    EXPECT_EQ(ApiClientStyle::bodyTypeAt(&picker, 3), RequestBodyType::raw);
}

// ---- key-value table ----

TEST_F(ViewsTest, KeyValueTableAddsRemovesAndDimsInPlace) {
    PostmanTabRef tab = PostmanTabState::create();
    tab->setQuery({KVRow::make("a", "1"), KVRow::make("b", "2", false), KVRow::make("c", "3")});
    KeyValueTableView params(tab, KeyValueTableView::Rows::query);
    ASSERT_EQ(params.rowCount(), 3);
    EXPECT_FALSE(params.isShaded(0));
    EXPECT_TRUE(params.isShaded(1));
    EXPECT_DOUBLE_EQ(params.fieldOpacity(1), 0.38);
    EXPECT_DOUBLE_EQ(params.fieldOpacity(0), 1.0);

    // A dimmed row still takes typing, and the tab receives every keystroke.
    QLineEdit* key = params.keyField(1);
    key->setFocus();
    QTest::keyClicks(key, "xy");
    EXPECT_EQ(tab->query()[1].key, "bxy");
    EXPECT_EQ(params.keyField(1), key) << "the row kept its widget while typing";
    params.enabledBox(1)->click();
    EXPECT_TRUE(tab->query()[1].isEnabled);
    EXPECT_DOUBLE_EQ(params.fieldOpacity(1), 1.0);

    // The TYPE menu is inert.
    auto* type = params.rowWidget(0)->findChild<QToolButton*>("kvType");
    ASSERT_TRUE(type);
    EXPECT_EQ(type->text(), "String");
    type->menu()->actions()[1]->trigger();
    EXPECT_EQ(type->text(), "String");
    EXPECT_EQ(tab->query().size(), 3);

    // Removing position 0 moves the rest up and flips the shading.
    params.removeButton(0)->click();
    ASSERT_EQ(tab->query().size(), 2);
    EXPECT_EQ(tab->query()[0].key, "bxy");
    EXPECT_FALSE(params.isShaded(0));
    EXPECT_TRUE(params.isShaded(1));
    params.removeButton(1)->click();
    params.removeButton(0)->click();
    EXPECT_TRUE(tab->query().isEmpty()) << "no blank row is put back";
    EXPECT_EQ(params.rowCount(), 0);

    params.addRowButton()->click();
    ASSERT_EQ(tab->query().size(), 1);
    EXPECT_EQ(tab->query()[0].key, "");
    EXPECT_TRUE(tab->query()[0].isEnabled);
    EXPECT_EQ(params.keyField(0)->placeholderText(), "Key");
    EXPECT_EQ(params.valueField(0)->placeholderText(), "Value");

    // Headers: no TYPE column and nothing to remove.
    tab->setHeaders({KVRow::make("Accept", "*/*")});
    KeyValueTableView headers(tab, KeyValueTableView::Rows::headers);
    EXPECT_FALSE(headers.showsTypeColumn());
    EXPECT_EQ(headers.removeButton(0), nullptr);
    QStringList captions;
    for (QLabel* l : headers.findChildren<QLabel*>())
        captions << l->text();
    EXPECT_TRUE(captions.contains("KEY") && captions.contains("VALUE"));
    EXPECT_FALSE(captions.contains("TYPE"));
}

// ---- request editor ----

TEST_F(ViewsTest, RequestEditorDotsSelectionAndBody) {
    PostmanTabRef tab = PostmanTabState::create();
    RequestEditorView editor(tab);
    EXPECT_EQ(editor.dotColor(0), ApiClientStyle::orange()) << "Params always carries the orange dot";
    EXPECT_FALSE(editor.dotColor(3));
    EXPECT_FALSE(editor.dotColor(4));
    EXPECT_DOUBLE_EQ(editor.dotOpacity(0), 1.0);
    EXPECT_TRUE(editor.isUnderlined(0));

    tab->setAuthType(AuthType::basicAuth);
    EXPECT_EQ(editor.dotColor(3), ApiClientStyle::blue());
    EXPECT_DOUBLE_EQ(editor.dotOpacity(3), 0.8);
    tab->setPreRequestScript(" \n\t ");
    tab->setTestScript("\n");
    EXPECT_FALSE(editor.dotColor(4)) << "blank scripts carry no dot";
    tab->setTestScript("pm.test('x', () => {})");
    EXPECT_EQ(editor.dotColor(4), ApiClientStyle::blue());

    // An index outside 0-4 shows Body with no tab underlined.
    tab->setSelectedReqTab(7);
    ASSERT_TRUE(editor.bodyTypePicker());
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(editor.isUnderlined(i)) << i;
    QTest::mouseClick(editor.tabButton(1), Qt::LeftButton);
    EXPECT_EQ(tab->selectedReqTab(), 1);
    EXPECT_TRUE(editor.isUnderlined(1));
    EXPECT_TRUE(qobject_cast<KeyValueTableView*>(editor.content()));

    QTest::mouseClick(editor.tabButton(2), Qt::LeftButton);
    tab->setBody("{\"a\":1}");
    QComboBox* picker = editor.bodyTypePicker();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->width(), 240);
    picker->setCurrentIndex(3);
    emit picker->activated(3);
    EXPECT_EQ(tab->bodyType(), RequestBodyType::raw);
    EXPECT_EQ(tab->body(), "{\"a\":1}");
    editor.bodyEditor()->setFocus();
    editor.bodyEditor()->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor.bodyEditor(), "x");
    EXPECT_EQ(tab->body(), "{\"a\":1}x");
}

TEST_F(ViewsTest, AuthorizationKeepsKeysAcrossKindsAndAnEmptiedPrefixMeansBearer) {
    PostmanTabRef tab = PostmanTabState::create();
    AuthorizationEditorView auth(tab);
    EXPECT_EQ(auth.kindMenu()->currentText(), "No Auth");
    QStringList texts;
    for (QLabel* l : auth.findChildren<QLabel*>())
        texts << l->text();
    EXPECT_TRUE(texts.contains("No Authentication"));
    EXPECT_TRUE(texts.contains("AUTH TYPE"));

    tab->setAuthType(AuthType::basicAuth);
    ASSERT_TRUE(auth.field("username"));
    EXPECT_EQ(auth.field("username")->placeholderText(), "username or {{variable}}");
    EXPECT_EQ(auth.field("password")->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(tab->authConfig().empty()) << "nothing stored until typed";
    QTest::keyClicks(auth.field("username"), "ann");
    QTest::keyClicks(auth.field("password"), "pw");
    EXPECT_EQ(tab->authConfig().at("username"), "ann");

    const int oauth = auth.kindMenu()->findText("OAuth 2.0");
    auth.kindMenu()->setCurrentIndex(oauth);
    emit auth.kindMenu()->activated(oauth);
    EXPECT_EQ(tab->authType(), AuthType::oauth2);
    EXPECT_EQ(tab->authConfig().at("password"), "pw") << "other kinds' keys stay";
    QTest::keyClicks(auth.field("accessToken"), "T");
    EXPECT_EQ(tab->authConfig().count("tokenPrefix"), 0u);
    QTest::keyClicks(auth.field("tokenPrefix"), "Tok");
    EXPECT_EQ(tab->authConfig().at("tokenPrefix"), "Tok");
    auth.field("tokenPrefix")->selectAll();
    QTest::keyClick(auth.field("tokenPrefix"), Qt::Key_Backspace);
    EXPECT_EQ(tab->authConfig().count("tokenPrefix"), 0u);
    EXPECT_EQ(tab->authHeader()->second, "Bearer T");

    tab->setAuthType(AuthType::basicAuth);
    EXPECT_EQ(auth.field("username")->text(), "ann");
    EXPECT_EQ(auth.field("password")->text(), "pw");

    // A cleared field keeps its key with empty text.
    tab->setAuthType(AuthType::apiKeyQuery);
    QTest::keyClicks(auth.field("paramName"), "k");
    QTest::keyClick(auth.field("paramName"), Qt::Key_Backspace);
    ASSERT_EQ(tab->authConfig().count("paramName"), 1u);
    EXPECT_EQ(tab->authConfig().at("paramName"), "");
}

TEST_F(ViewsTest, ScriptsEditorTemplatesAndSubTabs) {
    EXPECT_EQ(ScriptsEditorView::preRequestTemplate,
              QString::fromUtf8("// Pre-request Script \u2014 runs BEFORE the request is sent\n"
                                "// pm.environment.set(\"token\", \"abc123\");\n"
                                "// pm.globals.set(\"key\", \"value\");\n"
                                "// console.log(\"About to send:\", pm.environment.get(\"baseUrl\"));"));
    EXPECT_EQ(ScriptsEditorView::postResponseTemplate,
              QString::fromUtf8("// Post-response Script \u2014 runs AFTER the response is received\n"
                                "// Extract and store tokens:\n"
                                "// const json = pm.response.json();\n"
                                "// pm.environment.set(\"authToken\", json.access_token);\n"
                                "//\n"
                                "// Write tests:\n"
                                "// pm.test(\"Status is 200\", function() {\n"
                                "//     pm.response.to.have.status(200);\n"
                                "// });\n"
                                "// pm.test(\"Token exists\", function() {\n"
                                "//     pm.expect(pm.response.json().token).to.be.defined();\n"
                                "// });"));

    PostmanTabRef tab = PostmanTabState::create();
    ScriptsEditorView scripts(tab);
    scripts.show();
    EXPECT_EQ(scripts.scriptSubTab(), 0);
    EXPECT_TRUE(scripts.templateLabel()->isVisible());
    EXPECT_EQ(scripts.templateLabel()->text(), ScriptsEditorView::preRequestTemplate);
    EXPECT_TRUE(scripts.templateLabel()->testAttribute(Qt::WA_TransparentForMouseEvents));
    scripts.editor()->setFocus();
    QTest::keyClicks(scripts.editor(), "a");
    EXPECT_EQ(tab->preRequestScript(), "a");
    EXPECT_FALSE(scripts.templateLabel()->isVisible());
    QTest::keyClick(scripts.editor(), Qt::Key_Backspace);
    EXPECT_TRUE(scripts.templateLabel()->isVisible());

    scripts.subTabButton(1)->click();
    EXPECT_EQ(scripts.templateLabel()->text(), ScriptsEditorView::postResponseTemplate);
    QTest::keyClicks(scripts.editor(), " ");
    EXPECT_EQ(tab->testScript(), " ");
    EXPECT_FALSE(scripts.templateLabel()->isVisible()) << "spaces are text";
    EXPECT_EQ(tab->preRequestScript(), "");

    // Leaving the Scripts tab and coming back starts on Pre-request again.
    RequestEditorView editor(tab);
    tab->setSelectedReqTab(4);
    auto* shown = qobject_cast<ScriptsEditorView*>(editor.content());
    ASSERT_TRUE(shown);
    shown->subTabButton(1)->click();
    tab->setSelectedReqTab(0);
    tab->setSelectedReqTab(4);
    shown = qobject_cast<ScriptsEditorView*>(editor.content());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->scriptSubTab(), 0);
}

// ---- response pane ----

TEST(ResponsePaneTextTest, SizesTimesAndTestsTitles) {
    const QList<QPair<qint64, QString>> sizes = {{0, "0 B"},          {1023, "1023 B"},
                                                 {1024, "1.0 KB"},    {1048575, "1024.0 KB"},
                                                 {1048576, "1.0 MB"}, {1572864, "1.5 MB"}};
    for (const auto& [n, text] : sizes)
        EXPECT_EQ(ResponsePaneView::formatResponseSize(n), text) << n;
    EXPECT_EQ(ResponsePaneView::timeText(0.0456), "45 ms");
    EXPECT_EQ(ResponsePaneView::timeText(1.9999), "1999 ms");
    EXPECT_EQ(ResponsePaneView::testsTitle({}), "Tests");
    EXPECT_FALSE(ResponsePaneView::testsDotColor({}));
    const QList<ApiTestResult> allPass = {result("a", true), result("b", true), result("c", true)};
    EXPECT_EQ(ResponsePaneView::testsTitle(allPass), "Tests (3 passed)");
    EXPECT_EQ(ResponsePaneView::testsDotColor(allPass), rgb(0.13, 0.75, 0.42));
    const QList<ApiTestResult> oneFails = {result("a", true), result("b", false), result("c", true)};
    EXPECT_EQ(ResponsePaneView::testsTitle(oneFails), "Tests (1 failed)");
    EXPECT_EQ(ResponsePaneView::testsDotColor(oneFails), rgb(0.93, 0.35, 0.35));
}

TEST_F(ViewsTest, ResponsePaneChoosesErrorThenEmptyStateThenTab) {
    PostmanTabRef tab = PostmanTabState::create();
    ResponsePaneView pane(tab);
    EXPECT_EQ(pane.content(), ResponsePaneView::Content::emptyState);
    EXPECT_TRUE(pane.isTabHighlighted(0));
    EXPECT_FALSE(pane.isTabHighlighted(2));
    EXPECT_EQ(pane.tabButton(2)->text(), "Tests");
    EXPECT_TRUE(pane.summaryTexts().isEmpty());
    const QStringList empty = pane.emptyStateTexts();
    for (const QString& text :
         {"Send a request", "The response will appear here.", "Save", "Send", "Ctrl", "S"})
        EXPECT_TRUE(empty.contains(text)) << text.toStdString();
    EXPECT_FALSE(empty.contains(QString::fromUtf8("\u2318")));

    tab->setExecutionTime(0.25);
    EXPECT_EQ(pane.summaryTexts(), QStringList{"250 ms"});
    EXPECT_EQ(pane.content(), ResponsePaneView::Content::emptyState);

    tab->setResponse(response(200, "OK", {{"content-type", "text/plain"}, {"Date", "d"}, {"Server", "s"}},
                              QByteArray(1536, 'x')));
    tab->setExecutionTime(0.0456);
    EXPECT_EQ(pane.summaryTexts(), (QStringList{"200 OK", "45 ms", "1.5 KB"}));
    EXPECT_EQ(pane.content(), ResponsePaneView::Content::body);
    QTest::mouseClick(pane.tabButton(1), Qt::LeftButton);
    EXPECT_EQ(tab->selectedRespTab(), 1);
    EXPECT_EQ(pane.content(), ResponsePaneView::Content::headers);
    EXPECT_EQ(pane.headerRows(), (QStringList{"Date: d", "Server: s", "content-type: text/plain"}));

    tab->setTestResults({result("ok", true), result("bad", false, QString("expected 1"))});
    EXPECT_EQ(pane.tabButton(2)->text(), "Tests (1 failed)");
    QTest::mouseClick(pane.tabButton(2), Qt::LeftButton);
    EXPECT_EQ(pane.content(), ResponsePaneView::Content::tests);
    const QStringList shown = pane.testResults()->shownTexts();
    for (const QString& text : {"1 passed", "1 failed", "ok", "bad", "expected 1"})
        EXPECT_TRUE(shown.contains(text)) << text.toStdString();

    // The error wins over any tab and over a response; the summary stays.
    tab->setErrorMessage(QString("Could not connect"));
    EXPECT_EQ(pane.content(), ResponsePaneView::Content::error);
    EXPECT_EQ(pane.errorLabel()->text(), "Could not connect");
    EXPECT_EQ(pane.summaryTexts().first(), "200 OK");

    // A stored index outside 0-2 highlights nothing and shows Body.
    tab->setErrorMessage(std::nullopt);
    tab->setSelectedRespTab(5);
    EXPECT_EQ(pane.content(), ResponsePaneView::Content::body);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(pane.isTabHighlighted(i));

    // Empty status text keeps the space; an empty body shows no size.
    tab->setResponse(response(700, "", {}, {}));
    EXPECT_EQ(pane.summaryTexts(), (QStringList{"700 ", "45 ms"}));
}

TEST_F(ViewsTest, TestResultsConsoleIsReachableWithAndWithoutResults) {
    TestResultsView view;
    EXPECT_TRUE(view.shownTexts().contains("No Tests Run"));
    EXPECT_FALSE(view.consoleToggle());

    view.setInputs({result("a", true), result("b", true), result("c", true)}, {});
    EXPECT_TRUE(view.shownTexts().contains("3 passed"));
    EXPECT_FALSE(view.shownTexts().contains("0 failed"));
    EXPECT_FALSE(view.consoleToggle());

    view.setInputs({result("a", true)}, {"l1", "l2", "l3", "l4", "l5"});
    ASSERT_TRUE(view.consoleToggle());
    EXPECT_EQ(view.consoleToggle()->text(), "Console (5)");
    EXPECT_FALSE(view.shownTexts().contains("Console Output"));
    view.consoleToggle()->click();
    EXPECT_TRUE(view.shownTexts().contains("Console Output"));
    EXPECT_TRUE(view.shownTexts().contains("l5"));
    view.consoleToggle()->click();
    EXPECT_FALSE(view.shownTexts().contains("l5"));

    // Console lines without any test result: the bar carries only the toggle.
    view.setInputs({}, {"only a log"});
    ASSERT_TRUE(view.consoleToggle());
    EXPECT_FALSE(view.shownTexts().contains("No Tests Run"));
    EXPECT_FALSE(view.shownTexts().contains("0 passed"));
    view.consoleToggle()->click();
    EXPECT_TRUE(view.shownTexts().contains("only a log"));
}

// ---- request workspace ----

TEST(RequestWorkspaceProposalTest, SaveProposals) {
    struct Case {
        QString url;
        QString name;
        QString folder;
    } cases[] = {
        {"", "Untitled Request", "My Collection"},
        {"https://api.test/v1/users?x=1", "/v1/users", "api.test"},
        {"https://api.test/", "https://api.test/", "api.test"},
        {"https://API.test", "https://API.test", "api.test"},
        {"/just/a/path", "/just/a/path", "My Collection"},
        {"{{base_url}}/items", "{{base_url}}/items", "My Collection"},
    };
    for (const Case& c : cases) {
        PostmanTabRef tab = PostmanTabState::create();
        tab->setUrl(c.url);
        const auto proposal = RequestWorkspaceView::proposeSave(*tab);
        EXPECT_EQ(proposal.name, c.name) << c.url.toStdString();
        EXPECT_EQ(proposal.folder, c.folder) << c.url.toStdString();
    }
}

TEST_F(ViewsTest, WorkspaceSendEnablementMethodAndSaveSheet) {
    load();
    PostmanTabRef tab = model().selectedTab();
    ASSERT_TRUE(tab);
    RequestWorkspaceView workspace(tab, model());
    workspace.resize(1200, 700);
    workspace.show();
    workspace.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&workspace));
    EXPECT_FALSE(workspace.sendButton()->isEnabled());
    EXPECT_EQ(workspace.editor()->minimumWidth(), 430);
    EXPECT_EQ(workspace.responsePane()->minimumWidth(), 380);
    QTest::keyClicks(workspace.urlField(), "   ");
    EXPECT_EQ(tab->url(), "   ");
    EXPECT_TRUE(workspace.sendButton()->isEnabled()) << "a URL of spaces is not empty";
    tab->setIsExecuting(true);
    EXPECT_FALSE(workspace.sendButton()->isEnabled());
    EXPECT_TRUE(workspace.progressIndicator()->isVisible());
    EXPECT_EQ(workspace.sendButton()->text(), "Send");
    tab->setIsExecuting(false);
    EXPECT_FALSE(workspace.progressIndicator()->isVisible());

    // The method menu offers the seven methods; an unknown stored method is shown as stored.
    QStringList methods;
    for (QAction* a : workspace.methodMenu()->menu()->actions())
        methods << a->text();
    EXPECT_EQ(methods, (QStringList{"GET", "POST", "PUT", "DELETE", "PATCH", "HEAD", "OPTIONS"}));
    tab->setMethod("PROPFIND");
    EXPECT_EQ(workspace.methodMenu()->text(), "PROPFIND");
    workspace.methodMenu()->menu()->actions()[4]->trigger();
    EXPECT_EQ(tab->method(), "PATCH");

    // Ctrl+S opens Save with fresh proposals each time.
    workspace.urlField()->selectAll();
    QTest::keyClicks(workspace.urlField(), "https://shop.test/cart");
    QTest::keyClick(workspace.urlField(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(workspace.saveSheet());
    EXPECT_EQ(workspace.saveSheet()->nameField()->text(), "/cart");
    EXPECT_EQ(workspace.saveSheet()->folderField()->text(), "shop.test");
    workspace.saveSheet()->nameField()->setText("typed");
    workspace.saveSheet()->reject();
    workspace.saveButton()->click();
    ASSERT_TRUE(workspace.saveSheet());
    EXPECT_EQ(workspace.saveSheet()->nameField()->text(), "/cart");

    SaveRequestSheet* sheet = workspace.saveSheet();
    sheet->folderField()->clear();
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    QTest::keyClicks(sheet->folderField(), " ");
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    sheet->folderField()->setText("Shop / Cart");
    const qsizetype before = model().savedRequests().size();
    QTest::keyClick(sheet->folderField(), Qt::Key_Return);
    ASSERT_EQ(model().savedRequests().size(), before + 1);
    ASSERT_TRUE(tab->savedRequestID());
    const auto saved =
        std::find_if(model().savedRequests().begin(), model().savedRequests().end(),
                     [&](const PostmanRequestDraft& d) { return d.id == *tab->savedRequestID(); });
    ASSERT_NE(saved, model().savedRequests().end());
    EXPECT_EQ(saved->name, "/cart");
    EXPECT_EQ(saved->folderHost, "Shop / Cart");
}

TEST_F(ViewsTest, SaveSheetListsExistingFoldersInCodePointOrder) {
    load();
    model().mergeImportedDrafts(
        {draft("x", "beta"), draft("y", "Alpha"), draft("z", "alpha"), draft("w", "beta")});
    QStringList folders = SaveRequestSheet::existingFolders(model());
    folders.removeIf([](const QString& f) { return f.startsWith("Sample Collections"); });
    EXPECT_EQ(folders, (QStringList{"Alpha", "alpha", "beta"}));

    SaveRequestSheet sheet(model().selectedTab(), model(), "n", "My API / Auth");
    ASSERT_TRUE(sheet.existingMenu());
    const QList<QAction*> items = sheet.existingMenu()->menu()->actions();
    ASSERT_FALSE(items.isEmpty());
    items.first()->trigger();
    EXPECT_EQ(sheet.folderField()->text(), items.first()->text()) << "replaces, does not append";
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
}

// ---- collections tree ----

TEST_F(ViewsTest, CollectionsRowsFirstRunAndStoredExpansion) {
    auto& defaults = Platform::UserDefaults::standard();
    const QList<PostmanGroup> groups = {{"My API / Auth", {draft("login", "My API / Auth", "post")}},
                                        {"shop", {draft("cart", "shop"), draft("pay", "shop", "PUT")}}};
    {
        CollectionsTreeModel tree;
        tree.setGrouped({});
        EXPECT_TRUE(tree.rows().isEmpty()) << "no root without groups";
        tree.setGrouped(groups);
        ASSERT_EQ(tree.rows().size(), 6) << "first run: every folder expanded";
        EXPECT_EQ(tree.rows()[0].title, "Sample Collections");
        EXPECT_EQ(tree.rows()[1].title, "Auth");
        EXPECT_EQ(tree.rows()[1].host, "My API / Auth");
        EXPECT_EQ(tree.rows()[1].key, "my api / auth");
        EXPECT_FALSE(defaults.contains(CollectionsTreeModel::expandedFoldersKey)) << "nothing stored yet";

        EXPECT_EQ(tree.menuFor(0)[0].title,
                  QString::fromUtf8("Export Postman Package (Sample Collections)\u2026"));
        const auto folderMenu = tree.menuFor(1);
        ASSERT_EQ(folderMenu.size(), 3);
        EXPECT_EQ(folderMenu[0].title, QString::fromUtf8("Export Postman Package\u2026"));
        EXPECT_EQ(folderMenu[2].title, "Delete Collection \"Auth\"");
        EXPECT_EQ(folderMenu[2].payload, "My API / Auth");
        EXPECT_EQ(tree.menuFor(2)[0].title, "Delete Request");

        // Toggling a folder stores the whole set.
        tree.activate(3);
        EXPECT_EQ(tree.rows().size(), 4);
        EXPECT_EQ(defaults.value(CollectionsTreeModel::expandedFoldersKey).toStringList(),
                  QStringList{"my api / auth"});
        EXPECT_TRUE(defaults.boolValue(CollectionsTreeModel::expansionInitializedKey));
    }
    {
        CollectionsTreeModel tree;
        tree.setGrouped(groups);
        EXPECT_EQ(tree.rows().size(), 4) << "the stored set decides after the first toggle";
        tree.activate(0);
        EXPECT_EQ(tree.rows().size(), 1);
        EXPECT_FALSE(defaults.boolValue(CollectionsTreeModel::rootExpandedKey, true));
    }
    // Toggling only the root on a first run leaves every folder collapsed next time.
    defaults.clearAll();
    {
        CollectionsTreeModel tree;
        tree.setGrouped(groups);
        tree.activate(0);
        tree.activate(0);
    }
    CollectionsTreeModel tree;
    tree.setGrouped(groups);
    EXPECT_EQ(tree.rows().size(), 3);
    EXPECT_EQ(CollectionsTreeModel::rowHeight(CollectionsTreeModel::Row::Kind::root), 34);
    EXPECT_EQ(CollectionsTreeModel::rowHeight(CollectionsTreeModel::Row::Kind::folder), 30);
    EXPECT_EQ(CollectionsTreeModel::rowHeight(CollectionsTreeModel::Row::Kind::item), 36);
}

TEST_F(ViewsTest, CollectionsTableActivatesAndAsksBeforeDeleting) {
    const PostmanRequestDraft login = draft("login", " Shop ", "put");
    const QList<PostmanGroup> groups = {
        {" Shop ", {login}}, {"shop", {draft("cart", "shop")}}, {"other", {draft("x", "other", "HEAD")}}};
    CollectionsTableView table(*environments);
    QList<QUuid> opened, deletedRequests;
    QStringList deletedCollections;
    table.onSelect = [&](const PostmanRequestDraft& d) { opened.append(d.id); };
    table.onDeleteRequest = [&](const QUuid& id) { deletedRequests.append(id); };
    table.onDeleteCollection = [&](const QString& host) { deletedCollections.append(host); };
    table.resize(260, 400);
    table.show();
    table.setCollections(groups, std::nullopt);
    ASSERT_EQ(table.rowCount(), 7);
    EXPECT_EQ(table.rowHeight(2), 36);
    auto* badge = table.cellWidget(2, 0)->findChild<QLabel*>("methodBadge");
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->text(), "PUT");
    EXPECT_EQ(badge->size(), QSize(44, 20));
    EXPECT_EQ(CollectionsTableView::methodBadgeColor("put"), QColor(255, 149, 0));
    EXPECT_EQ(CollectionsTableView::methodBadgeColor("HEAD"), rgb(0.99, 0.50, 0.26));

    // A click opens an item; Return opens it again; a folder click toggles and clears the selection.
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {},
                      table.visualRect(table.model()->index(2, 0)).center());
    EXPECT_EQ(opened, QList<QUuid>{login.id});
    EXPECT_TRUE(table.cellWidget(2, 0)->property("selectedItem").toBool());
    QTest::keyClick(&table, Qt::Key_Return);
    EXPECT_EQ(opened.size(), 2);
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {},
                      table.visualRect(table.model()->index(1, 0)).center());
    EXPECT_EQ(table.rowCount(), 5) << "both folders of the key collapse together";
    EXPECT_TRUE(table.selectedRanges().isEmpty());
    QTest::keyClick(&table, Qt::Key_Space);
    EXPECT_EQ(table.rowCount(), 5) << "nothing selected: Space does nothing";

    // Right-clicking a folder that is not selected toggles it, then offers its menu; deleting asks first
    // and names the collections that share the key.
    QMenu* menu = table.openContextMenu(1);
    EXPECT_EQ(table.rowCount(), 7);
    ASSERT_TRUE(menu);
    menu->actions().last()->trigger();
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].messageText, "Delete Collection \"Shop\"?");
    EXPECT_TRUE(dialogs.alerts[0].informativeText.contains("\" Shop \""));
    EXPECT_TRUE(dialogs.alerts[0].informativeText.contains("\"shop\""));
    EXPECT_TRUE(deletedCollections.isEmpty()) << "the alert was dismissed";
    dialogs.alertAnswers.push_back(0);
    menu->actions().last()->trigger();
    EXPECT_EQ(deletedCollections, QStringList{" Shop "});
    delete menu;

    QMenu* itemMenu = table.openContextMenu(6);
    ASSERT_TRUE(itemMenu);
    EXPECT_EQ(itemMenu->actions()[0]->text(), "Delete Request");
    dialogs.alertAnswers.push_back(0);
    itemMenu->actions()[0]->trigger();
    EXPECT_EQ(dialogs.alerts.back().messageText, "Delete Request \"x\"?");
    EXPECT_EQ(deletedRequests.size(), 1);
    delete itemMenu;
}

TEST_F(ViewsTest, CollectionExportsAskForAFileNamedAfterTheCollection) {
    const QList<PostmanGroup> groups = {{"My API / Auth", {draft("login", "My API / Auth")}},
                                        {" my api / auth ", {draft("me", " my api / auth ")}}};
    CollectionsTableView table(*environments);
    table.setCollections(groups, std::nullopt);
    std::unique_ptr<QMenu> root(table.buildMenu(0));
    ASSERT_TRUE(root);
    root->actions()[0]->trigger();
    ASSERT_EQ(dialogs.savePanels.size(), 1u);
    EXPECT_EQ(dialogs.savePanels[0].proposedFileName, "sample-collections.json");
    std::unique_ptr<QMenu> folderMenu(table.buildMenu(1));
    ASSERT_TRUE(folderMenu);
    folderMenu->actions()[0]->trigger();
    ASSERT_EQ(dialogs.savePanels.size(), 2u);
    EXPECT_TRUE(dialogs.savePanels[1].proposedFileName.endsWith(".json"));
    EXPECT_TRUE(dialogs.alerts.empty()) << "a cancelled panel ends silently";
}

// ---- the window ----

TEST_F(ViewsTest, WindowChipsSearchAndEmptyState) {
    PostmanApiTabView window(&model(), environments.get());
    window.resize(1400, 800);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return vm->isLoaded(); })) << "shown: the model loads";
    ASSERT_EQ(window.chips().size(), 1);
    EXPECT_EQ(window.chips()[0]->shownTitle(), "Untitled Request");
    EXPECT_EQ(window.newButton()->toolTip(), "New request tab");
    EXPECT_EQ(window.newTabButton()->toolTip(), "New request tab");
    EXPECT_EQ(window.importMenu()->toolTip(), "Import cURL or Quenloft workspace / environments JSON");
    EXPECT_EQ(window.exportButton()->toolTip(), "Export workspace + environments + globals as Quenloft JSON");
    EXPECT_EQ(window.splitter()->widget(0)->minimumWidth(), 230);
    EXPECT_EQ(window.splitter()->widget(0)->maximumWidth(), 360);

    // The chip follows its tab: title from the URL's path, dot from the method.
    ASSERT_TRUE(window.workspace());
    QTest::keyClicks(window.workspace()->urlField(), "https://a.test/orders");
    EXPECT_EQ(window.chips()[0]->shownTitle(), "/orders");
    model().selectedTab()->setMethod("DELETE");
    EXPECT_EQ(window.chips()[0]->dotColor(), rgb(0.93, 0.35, 0.35));

    // Closing the only tab does nothing; with two, the clicked one closes.
    window.chips()[0]->closeButton()->click();
    EXPECT_EQ(model().tabs().size(), 1);
    window.newTabButton()->click();
    ASSERT_EQ(window.chips().size(), 2);
    EXPECT_TRUE(window.chips()[1]->isSelected());
    EXPECT_FALSE(window.chips()[0]->isSelected());
    window.chips()[0]->titleButton()->click();
    EXPECT_EQ(model().selectedTabID(), model().tabs()[0]->id());
    EXPECT_EQ(window.workspace()->tab(), model().tabs()[0]);
    window.chips()[1]->closeButton()->click();
    EXPECT_EQ(model().tabs().size(), 1);

    // A long title is cut to the chip's width.
    model().selectedTab()->setUrl("https://a.test/" + QString(200, 'w'));
    EXPECT_LT(
        window.chips()[0]->titleButton()->fontMetrics().horizontalAdvance(window.chips()[0]->shownTitle()),
        ApiTabChip::maxTitleWidth);

    // Each keystroke stores the text, then asks for a regroup.
    const int regroups = FakeCore::instance().callCount("ostrevo_postman_group_drafts");
    QStringList stored;
    QObject::connect(&model(), &PostmanWorkspaceViewModel::collectionSearchTextChanged,
                     [&] { stored << model().collectionSearchText(); });
    QTest::keyClicks(window.searchField(), "abc");
    EXPECT_EQ(stored, (QStringList{"a", "ab", "abc"}));
    scheduler.advance(180);
    EXPECT_TRUE(
        waitUntil([&] { return FakeCore::instance().callCount("ostrevo_postman_group_drafts") > regroups; }));
}

TEST_F(ViewsTest, WindowPickerFollowsTheSelectedTabsCollection) {
    load();
    PostmanApiTabView window(&model(), environments.get());
    window.show();
    const ApiEnvironment shop = environments->addEnvironment("Shop", QString("shop"));
    model().selectedTab()->setCollectionScopeKey(QString("Shop"));
    environments->setActiveEnvironment(shop.id);
    EXPECT_EQ(window.environmentPicker()->labelText(), "Shop");
    model().selectedTab()->setCollectionScopeKey(QString("other"));
    EXPECT_FALSE(environments->activeEnvironmentID()) << "another collection's environment is cleared";
    EXPECT_EQ(window.environmentPicker()->labelText(), "No Environment");
}

TEST_F(ViewsTest, WindowBundlePanelsAndAlerts) {
    PostmanApiTabView window(&model(), environments.get());
    window.show();
    ASSERT_TRUE(waitUntil([&] { return vm->isLoaded(); }));

    window.exportJSONToPanel();
    ASSERT_EQ(dialogs.savePanels.size(), 1u);
    EXPECT_EQ(dialogs.savePanels[0].proposedFileName, "quenloft-api-client-export.json");
    EXPECT_EQ(dialogs.savePanels[0].allowedFileTypes, QStringList{"json"});
    EXPECT_TRUE(dialogs.alerts.empty()) << "a cancelled panel is no failure";

    window.importJSONFromPanel();
    ASSERT_EQ(dialogs.openPanels.size(), 1u);
    EXPECT_FALSE(dialogs.openPanels[0].allowsMultipleSelection);
    EXPECT_FALSE(dialogs.openPanels[0].canChooseDirectories);
    EXPECT_TRUE(dialogs.alerts.empty());

    const QString bad = folder.path() + "/bad.json";
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"something\": 1}");
    file.close();
    dialogs.openAnswers.push_back({bad});
    window.importJSONFromPanel();
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].messageText, "Import JSON failed");
    EXPECT_EQ(
        dialogs.alerts[0].informativeText,
        "Expected a Quenloft bundle with workspace / environments / globals, an array of saved requests, or "
        "an array of environments (see api-client-samples in the repo).");

    dialogs.saveAnswers.push_back(folder.path() + "/missing/dir/out.json");
    window.exportJSONToPanel();
    ASSERT_EQ(dialogs.alerts.size(), 2u);
    EXPECT_EQ(dialogs.alerts[1].messageText, "Export JSON failed");
    EXPECT_FALSE(dialogs.alerts[1].informativeText.isEmpty());
}

TEST_F(ViewsTest, EmptyStateTextsAndItsButtonOpensATab) {
    load();
    PostmanApiTabView window(&model(), environments.get());
    EXPECT_FALSE(window.showsEmptyState()) << "the model always holds a tab once loaded";
    QStringList texts;
    for (QLabel* l : window.findChildren<QLabel*>())
        texts << l->text();
    EXPECT_TRUE(texts.contains("No request open"));
    EXPECT_TRUE(texts.contains("Pick a saved request from the sidebar\nor start a new one."));
    EXPECT_TRUE(texts.contains("Collections"));
    EXPECT_EQ(window.emptyStateNewButton()->text(), "New Request");
    const qsizetype tabs = model().tabs().size();
    window.emptyStateNewButton()->click();
    EXPECT_EQ(model().tabs().size(), tabs + 1);
    EXPECT_EQ(window.chips().size(), tabs + 1);
}

TEST_F(ViewsTest, CurlSheetShowsTheErrorAndOpensNoBlankTab) {
    load();
    CurlImportSheet sheet(model());
    EXPECT_TRUE(sheet.openInNewTab()->isChecked());
    EXPECT_TRUE(sheet.errorLine()->isHidden());
    const qsizetype tabs = model().tabs().size();
    sheet.importButton()->click();
    EXPECT_FALSE(sheet.errorLine()->isHidden());
    EXPECT_EQ(sheet.errorLine()->text(), "Paste a curl command.");
    EXPECT_EQ(model().tabs().size(), tabs) << "a failed import opens no tab";
    sheet.editor()->setText("curl 'https://api.test/items?a=1' -X POST -H 'X-K: v'");
    sheet.runImport();
    EXPECT_TRUE(sheet.errorLine()->isHidden());
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_EQ(model().tabs().size(), tabs + 1);
    EXPECT_EQ(model().selectedTab()->method(), "POST");
}

TEST_F(ViewsTest, RepeatSheetSavesItsOwnTabAndNotesAnOmittedBody) {
    load();
    const PostmanTabRef windowTab = model().selectedTab();
    windowTab->setUrl("https://window.test/keep");
    HttpRequest captured;
    captured.method = "POST";
    captured.url = "https://cap.test/upload";
    captured.body = QByteArray("\xff\xfe\x00\x01", 4);
    PostmanTabRef tab = PostmanTabState::fromCapturedRequest(captured, "https://cap.test/upload");
    RepeatRequestView sheet(tab, model());
    EXPECT_EQ(sheet.minimumSize(), QSize(1100, 680));
    EXPECT_EQ(sheet.size(), QSize(1320, 820));
    ASSERT_TRUE(sheet.binaryNote());
    EXPECT_TRUE(sheet.binaryNote()->text().contains("binary"));
    EXPECT_EQ(sheet.workspace()->urlField()->text(), "https://cap.test/upload");

    sheet.workspace()->prepareSave();
    ASSERT_TRUE(sheet.workspace()->saveSheet());
    sheet.workspace()->saveSheet()->saveButton()->click();
    ASSERT_TRUE(tab->savedRequestID());
    const auto saved =
        std::find_if(model().savedRequests().begin(), model().savedRequests().end(),
                     [&](const PostmanRequestDraft& d) { return d.id == *tab->savedRequestID(); });
    ASSERT_NE(saved, model().savedRequests().end());
    EXPECT_EQ(saved->url, "https://cap.test/upload");
    EXPECT_EQ(saved->folderHost, "cap.test");
    EXPECT_EQ(windowTab->url(), "https://window.test/keep");
    EXPECT_FALSE(windowTab->savedRequestID());
    EXPECT_FALSE(model().tabs().contains(tab));

    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
}

TEST_F(ViewsTest, EnvironmentPickerLabelsAndClearsAForeignEnvironment) {
    EnvironmentPickerView picker(*environments);
    EXPECT_EQ(picker.labelText(), "No Environment");
    QStringList items;
    for (QAction* a : picker.menu()->actions())
        items << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(items, (QStringList{QString::fromUtf8("Create Environment\u2026"), "-", "No Environment", "-",
                                  QString::fromUtf8("Manage Environments\u2026")}));
    EXPECT_TRUE(picker.menu()->actions()[2]->isChecked());

    const ApiEnvironment shop = environments->addEnvironment("Shop dev", QString("shop"));
    const ApiEnvironment other = environments->addEnvironment("Other", QString("other"));
    environments->setActiveEnvironment(shop.id);
    picker.setCollectionScopeKey(QString(" SHOP "));
    EXPECT_EQ(picker.labelText(), "Shop dev") << "keys compare trimmed and lower-cased";
    environments->setActiveEnvironment(other.id);
    EXPECT_EQ(picker.labelText(), "No Environment");
    picker.setCollectionScopeKey(QString("shop"));
    EXPECT_FALSE(environments->activeEnvironmentID()) << "another scope's environment is cleared";
}

} // namespace

namespace {

// ---- environment editor ----

TEST(EnvironmentEditorTextTest, SubtitlesAndBaseURLWrites) {
    ApiEnvironment env;
    EXPECT_EQ(EnvironmentEditorSheet::environmentSubtitle(env), "0 variables");
    env.variables = {EnvVariable::make("base_url", "  https://api.test \n", false)};
    EXPECT_EQ(EnvironmentEditorSheet::environmentSubtitle(env),
              QString::fromUtf8("https://api.test \u00B7 1 variable"));
    env.variables[0].value = QString(36, 'a');
    env.variables.append(EnvVariable::make("k", "v"));
    EXPECT_EQ(EnvironmentEditorSheet::environmentSubtitle(env),
              QString(36, 'a') + QString::fromUtf8(" \u00B7 2 variables"));
    // 37 user-perceived characters, one of them a flag of two code points: cut to 33 and "…".
    env.variables[0].value = QString::fromUtf8("\U0001F1EB\U0001F1F7") + QString(36, 'b');
    EXPECT_EQ(EnvironmentEditorSheet::environmentSubtitle(env),
              QString::fromUtf8("\U0001F1EB\U0001F1F7") + QString(32, 'b') +
                  QString::fromUtf8("\u2026 \u00B7 2 variables"));
    env.variables[0].key = "BASE_URL";
    EXPECT_EQ(EnvironmentEditorSheet::environmentSubtitle(env), "2 variables") << "the key is case-sensitive";

    EXPECT_EQ(
        EnvVariablesPanel::subtitle(3),
        QString::fromUtf8(
            "Rename \u00B7 3 saved variables \u00B7 Activate this env to use its {{base_url}} in requests"));
    EXPECT_TRUE(EnvVariablesPanel::subtitle(1).contains(QString::fromUtf8("1 saved variable \u00B7")));

    QList<EnvVariable> list = {EnvVariable::make("a", "1"), EnvVariable::make("base_url", "x", false)};
    const QUuid baseID = list[1].id;
    list = EnvBaseURLSection::writingBaseURL(list, "  https://h.test  ");
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[1].id, baseID);
    EXPECT_EQ(list[1].value, "https://h.test");
    EXPECT_TRUE(list[1].isEnabled) << "an edit enables it again";
    list = EnvBaseURLSection::writingBaseURL(list, "   ");
    EXPECT_EQ(list.size(), 1) << "emptied: removed";
    list = EnvBaseURLSection::writingBaseURL(list, "");
    EXPECT_EQ(list.size(), 1);
    list = EnvBaseURLSection::writingBaseURL(list, "h");
    ASSERT_EQ(list.size(), 2);
    EXPECT_NE(list[1].id, baseID);
    EXPECT_EQ(list[1].key, "base_url");
}

TEST_F(ViewsTest, EnvironmentEditorCreatesSelectsAndActivates) {
    environments->addEnvironment("Other scope", QString("elsewhere"));
    EnvironmentEditorSheet sheet(*environments, true, QString(" Shop "));
    EXPECT_EQ(sheet.minimumSize(), QSize(720, 480));
    EXPECT_FALSE(sheet.selection()) << "starts on Globals";
    EXPECT_TRUE(sheet.globalsPanel());
    EXPECT_TRUE(sheet.isCreatingNew());
    EXPECT_EQ(sheet.sidebarTexts(), (QStringList{"Globals", "All environments"}));
    sheet.show();
    ASSERT_TRUE(waitUntil([&] { return sheet.creationField()->hasFocus(); }));
    QTest::keyClicks(sheet.creationField(), "  Dev\t");
    QTest::keyClick(sheet.creationField(), Qt::Key_Return);
    EXPECT_FALSE(sheet.isCreatingNew());
    ASSERT_EQ(environments->environments().size(), 2);
    const ApiEnvironment created = environments->environments().last();
    EXPECT_EQ(created.name, "Dev");
    EXPECT_EQ(created.collectionScopeKey, QString("shop"));
    EXPECT_EQ(environments->activeEnvironmentID(), created.id);
    EXPECT_EQ(sheet.selection(), created.id);
    EXPECT_EQ(sheet.sidebarTexts(),
              (QStringList{"Globals", "All environments", "Dev", "0 variables", "Active"}));

    // The panel commits every base URL keystroke; the name only on Return.
    EnvVariablesPanel* panel = sheet.environmentPanel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->activeBadge());
    panel->deactivateButton()->click();
    EXPECT_FALSE(environments->activeEnvironmentID());
    panel = sheet.environmentPanel();
    EXPECT_FALSE(panel->activeBadge());
    EXPECT_TRUE(panel->activationButton()->isVisibleTo(panel));
    panel->activationButton()->click();
    EXPECT_EQ(environments->activeEnvironmentID(), created.id);
    panel = sheet.environmentPanel();
    QTest::keyClicks(panel->baseURLSection()->field(), "https://api.test");
    ASSERT_EQ(environments->environments().last().variables.size(), 1);
    EXPECT_EQ(environments->environments().last().variables[0].value, "https://api.test");
    panel = sheet.environmentPanel();
    QTest::keyClicks(panel->nameField(), "2");
    EXPECT_EQ(environments->environments().last().name, "Dev");
    QTest::keyClick(panel->nameField(), Qt::Key_Return);
    EXPECT_EQ(environments->environments().last().name, "Dev2");
    EXPECT_TRUE(sheet.sidebarTexts().contains(QString::fromUtf8("https://api.test \u00B7 1 variable")));

    // Table: add, type, remove; base_url stays out of it.
    panel = sheet.environmentPanel();
    EnvVariableTable* table = panel->table();
    EXPECT_TRUE(table->showsEmptyState());
    table->addButton()->click();
    ASSERT_EQ(table->rowCount(), 1);
    QTest::keyClicks(table->keyField(0), "api_key");
    QTest::keyClicks(table->valueField(0), "s3");
    ASSERT_EQ(environments->environments().last().variables.size(), 2);
    EXPECT_EQ(environments->environments().last().variables[1].key, "api_key");
    EXPECT_EQ(environments->environments().last().variables[1].value, "s3");
    sheet.environmentPanel()->table()->removeButton(0)->click();
    EXPECT_EQ(environments->environments().last().variables.size(), 1);

    // An empty name creates nothing; Escape in the field closes it.
    sheet.newButton()->click();
    QTest::keyClicks(sheet.creationField(), "   ");
    QTest::keyClick(sheet.creationField(), Qt::Key_Return);
    EXPECT_EQ(environments->environments().size(), 2);
    sheet.newButton()->click();
    QTest::keyClick(sheet.creationField(), Qt::Key_Escape);
    EXPECT_FALSE(sheet.isCreatingNew());
    EXPECT_TRUE(sheet.isVisible()) << "Escape in the field does not close the sheet";

    // Deleting asks first, then selects Globals.
    sheet.environmentPanel()->deleteButton()->click();
    ASSERT_FALSE(dialogs.alerts.empty());
    EXPECT_EQ(dialogs.alerts.back().messageText, "Delete 'Dev2'?");
    EXPECT_EQ(environments->environments().size(), 2);
    dialogs.alertAnswers.push_back(0);
    sheet.environmentPanel()->deleteButton()->click();
    EXPECT_EQ(environments->environments().size(), 1);
    EXPECT_FALSE(sheet.selection());
    EXPECT_TRUE(sheet.globalsPanel());

    // Globals are edited in place and saved.
    QTest::keyClicks(sheet.globalsPanel()->baseURLSection()->field(), "https://g.test");
    ASSERT_EQ(environments->globals().size(), 1);
    EXPECT_EQ(environments->globals()[0].value, "https://g.test");
    EnvironmentManager reread(folder.path());
    EXPECT_EQ(reread.globals().size(), 1);

    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible());
}

TEST_F(ViewsTest, PickerOpensTheEditorInTheChosenMode) {
    EnvironmentPickerView picker(*environments);
    picker.menu()->actions().first()->trigger();
    ASSERT_TRUE(picker.editor());
    EXPECT_TRUE(picker.editor()->isCreatingNew());
    picker.editor()->reject();
    picker.menu()->actions().last()->trigger();
    ASSERT_TRUE(picker.editor());
    EXPECT_FALSE(picker.editor()->isCreatingNew());
}

} // namespace
