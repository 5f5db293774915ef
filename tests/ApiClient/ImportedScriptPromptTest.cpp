// The API client as the application registers it: a script that came with an imported collection is shown
// to the user before its first run; a script the user wrote runs without asking.
#include "ApiClient/ApiClientRegistration.h"
#include "ApiClient/Execution/CurlRunner.h"
#include "ApiClient/Views/PostmanApiTabView.h"
#include "ApiClient/Views/RequestEditorView.h"
#include "ApiClient/Views/RequestWorkspaceView.h"
#include "ApiClient/Views/ResponsePaneView.h"
#include "ApiClient/Views/ScriptsEditorView.h"
#include "ApiClient/Views/TestResultsView.h"
#include "Navigation/EditorRouter.h"
#include "Navigation/PanelRegistry.h"
#include "Platform/MainThread.h"
#include "Widgets/PlainTextEditor.h"

#include "ApiClientViewsFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <nlohmann/json.hpp>

namespace {

// Answers 200 on the next turn of the event loop and counts what it was given.
class AnsweringRunner final : public CurlRunner {
public:
    void execute(const HttpRequest& request, quint64, const QObject* context,
                 Completion completion) override {
        requests.append(request);
        Platform::postMain([context = QPointer<const QObject>(context), completion = std::move(completion)] {
            if (context)
                completion(HttpResponse{200, "OK", "HTTP/1.1", {}, "{}", 1});
        });
    }
    QList<HttpRequest> requests;
};

// Whenever a message box opens, keeps its texts and clicks the button named answer.
class MessageBoxAnswerer {
public:
    explicit MessageBoxAnswerer(QString answer) : answer_(std::move(answer)) {
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (!box || !box->isVisible())
                    continue;
                shown.append(box->windowTitle() + "|" + box->text() + "|" + box->detailedText());
                for (QAbstractButton* b : box->buttons())
                    if (b->text() == answer_)
                        b->click();
            }
        });
        poll_.start(5);
    }
    QStringList shown;

private:
    QString answer_;
    QTimer poll_;
};

class ImportedScriptPromptTest : public ViewsTest {
protected:
    void SetUp() override {
        ViewsTest::SetUp();
        PostmanRequestWorkspace::Services requests = services();
        requests.runner = &runner;
        // As the application registers the area: no confirmation of its own is handed in.
        registerApiClient(router, panels, model(), *environments, requests, dialogs);
        ASSERT_EQ(panels.panels().size(), 1);
        window.reset(qobject_cast<PostmanApiTabView*>(panels.panels()[0].build(nullptr)));
        ASSERT_TRUE(window);
        window->resize(1200, 800);
        window->show();
        ASSERT_TRUE(waitUntil([&] { return vm->isLoaded(); }));
    }
    void TearDown() override {
        window.reset();
        ViewsTest::TearDown();
    }

    // Imports a collection of one request with this pre-request script and opens it in a new tab.
    PostmanTabRef importAndOpen(const QString& name, const QString& script) {
        PostmanRequestDraft request = draft(name, "Shared API");
        request.url = "http://127.0.0.1:9/" + name;
        request.preRequestScript = script;
        const QString path = folder.path() + "/" + name + ".json";
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(PostmanRequestDraft::listToJson({request}).dump()));
        file.close();
        dialogs.openAnswers.push_back({path});
        window->importJSONFromPanel();
        EXPECT_TRUE(waitUntil([&] {
            return std::any_of(vm->savedRequests().begin(), vm->savedRequests().end(),
                               [&](const PostmanRequestDraft& d) { return d.id == request.id; });
        }));
        window->newTabButton()->click();
        for (const PostmanRequestDraft& d : vm->savedRequests())
            if (d.id == request.id)
                vm->openSavedRequest(d);
        return window->workspace() ? window->workspace()->tab() : PostmanTabRef();
    }

    // Clicks Send and waits until the tab has settled; returns the console lines the Tests tab shows.
    QStringList send() {
        RequestWorkspaceView* workspace = window->workspace();
        workspace->sendButton()->click();
        EXPECT_TRUE(waitUntil([&] { return !workspace->tab()->isExecuting(); }));
        if (!workspace->tab()->response())
            return {};
        QTest::mouseClick(workspace->responsePane()->tabButton(2), Qt::LeftButton);
        TestResultsView* tests = workspace->responsePane()->testResults();
        if (!tests->consoleToggle())
            return {};
        if (!tests->showConsole())
            tests->consoleToggle()->click();
        QStringList lines;
        for (const QLabel* line : tests->findChildren<QLabel*>(QStringLiteral("consoleLine")))
            lines.append(line->text());
        return lines;
    }

    AnsweringRunner runner;
    EditorRouter router;
    PanelRegistry panels;
    std::unique_ptr<PostmanApiTabView> window;
};

TEST_F(ImportedScriptPromptTest, AnImportedScriptAsksBeforeItsFirstRun) {
    struct Case {
        const char* answer;
        // Over two Sends.
        int prompts;
        int sent;
        bool ran;
    } cases[] = {
        {"Run", 1, 2, true},
        {"Send without scripts", 2, 2, false},
        {"Cancel", 2, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        const QString name = QString::fromLatin1(c.answer).remove(' ');
        const QString ranLine = "pre-request ran: " + name;
        const QString script = "console.log('" + ranLine + "');";
        const PostmanTabRef tab = importAndOpen(name, script);
        ASSERT_TRUE(tab);
        const qsizetype sentBefore = runner.requests.size();

        MessageBoxAnswerer answerer(c.answer);
        QList<QStringList> consoles;
        consoles << send() << send();

        ASSERT_EQ(answerer.shown.size(), c.prompts);
        EXPECT_TRUE(answerer.shown[0].startsWith(
            "Imported Scripts|This request has scripts that came from an imported file. Run them?|"));
        EXPECT_TRUE(answerer.shown[0].endsWith(script)) << answerer.shown[0].toStdString();
        EXPECT_EQ(runner.requests.size() - sentBefore, c.sent);
        for (const QStringList& console : consoles) {
            if (c.ran)
                EXPECT_EQ(console, QStringList{ranLine});
            else if (c.sent)
                EXPECT_EQ(console, QStringList{PostmanRequestWorkspace::skippedScriptsLine});
            else
                EXPECT_EQ(console, QStringList{});
        }
    }
}

TEST_F(ImportedScriptPromptTest, AScriptTheUserWroteRunsWithoutAsking) {
    MessageBoxAnswerer answerer("Cancel");
    window->newTabButton()->click();
    RequestWorkspaceView* workspace = window->workspace();
    QTest::keyClicks(workspace->urlField(), "http://127.0.0.1:9/mine");
    RequestEditorView* editor = workspace->editor();
    QTest::mouseClick(editor->tabButton(4), Qt::LeftButton);
    auto* scripts = qobject_cast<ScriptsEditorView*>(editor->content());
    ASSERT_TRUE(scripts);
    scripts->subTabButton(0)->click();
    scripts->editor()->setFocus();
    QTest::keyClick(scripts->editor(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(scripts->editor(), "console.log('mine ran');");
    ASSERT_EQ(workspace->tab()->preRequestScript(), "console.log('mine ran');");

    EXPECT_EQ(send(), QStringList{"mine ran"});
    EXPECT_EQ(answerer.shown, QStringList{});
    EXPECT_EQ(runner.requests.size(), 1);
}

} // namespace
