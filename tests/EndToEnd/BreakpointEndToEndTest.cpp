#include "ApiClient/Model/EnvironmentManager.h"
#include "ApiClient/Model/PostmanWorkspaceViewModel.h"
#include "App/AppServices.h"
#include "Breakpoints/BreakpointBridge.h"
#include "Breakpoints/BreakpointEditorController.h"
#include "Breakpoints/BreakpointsServices.h"
#include "Breakpoints/Views/BreakpointInWindowOverlay.h"
#include "Breakpoints/Views/BreakpointRuleEditView.h"
#include "Breakpoints/Views/BreakpointView.h"
#include "Certificates/SslMitmRulesManager.h"
#include "CoreClient/CoreControls.h"
#include "FakePlatform.h"
#include "Gzip.h"
#include "LoopbackHttpOrigin.h"
#include "MainWindow/ContentView.h"
#include "Mapping/MapLocalManager.h"
#include "Navigation/EditorRouter.h"
#include "Navigation/NavigationManager.h"
#include "Platform/Scheduler.h"
#include "ProxyListening.h"
#include "Session/ProxyManager.h"
#include "ShownAppWindow.h"
#include "Sidebar/FilterManager.h"
#include "Sidebar/PinManager.h"
#include "Sidebar/SidebarAlerts.h"
#include "TestSupport.h"
#include "TrafficFiles/TrafficFilesService.h"
#include "ostrevo_core.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A loopback origin that keeps every request it receives whole and answers with the given bytes.
class RecordingOrigin : public QObject {
public:
    explicit RecordingOrigin(QByteArray answer) : answer_(std::move(answer)) {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray seen = socket->peek(1 << 20);
                    const qsizetype headEnd = seen.indexOf("\r\n\r\n");
                    if (headEnd < 0) {
                        return;
                    }
                    qsizetype length = 0;
                    for (const QByteArray& line : seen.left(headEnd).split('\n')) {
                        if (line.toLower().startsWith("content-length:")) {
                            length = line.mid(15).trimmed().toLongLong();
                        }
                    }
                    if (seen.size() < headEnd + 4 + length) {
                        return;
                    }
                    requests.append(socket->readAll());
                    socket->write(answer_);
                    socket->disconnectFromHost();
                });
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }
    QByteArray authority() const { return "127.0.0.1:" + QByteArray::number(port()); }

    QList<QByteArray> requests;

private:
    QTcpServer server_;
    QByteArray answer_;
};

// A client through the proxy; its socket stays open until the proxy answers or closes it.
class ProxyClient {
public:
    void send(const QByteArray& request) {
        socket.connectToHost(QHostAddress::LocalHost, ostrevo_get_port());
        ASSERT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
        socket.write(request);
    }
    bool waitForClose() {
        return waitUntil(
            [&] {
                received += socket.readAll();
                return socket.state() == QAbstractSocket::UnconnectedState;
            },
            20000);
    }
    QTcpSocket socket;
    QByteArray received;
};

void startProxy(AppServices& services) {
    services.initialise();
    ASSERT_TRUE(proxyListening(services.proxy()));
}

void addRule(BreakpointBridge& bridge, const QString& name, const QString& url, bool onRequest, bool onResponse) {
    BreakpointRule rule;
    rule.id = name;
    rule.name = name;
    rule.breakOnRequest = onRequest;
    rule.breakOnResponse = onResponse;
    rule.conditions.urlPattern = url;
    bridge.addRule(rule);
}

std::optional<BreakpointState> waitForPause(BreakpointBridge& bridge, BreakpointState::BreakpointStage stage) {
    std::optional<BreakpointState> found;
    waitUntil(
        [&] {
            for (const auto& state : bridge.activeBreakpoints()) {
                if (state.stage == stage) {
                    found = state;
                }
            }
            return found.has_value();
        },
        20000);
    return found;
}

} // namespace

TEST(BreakpointEndToEnd, RuleFromTheEditorPausesARequestAndTheOverlayEditorSendsItEdited) {
    RecordingOrigin origin("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    ASSERT_NE(origin.port(), 0);
    ShownAppWindow window({1280, 860});
    AppServices& services = window.services;
    ContentView& content = *window.content;
    startProxy(services);

    BreakpointRuleEditView sheet(std::nullopt, services.breakpoints().bridge());
    sheet.show();
    const QList<QLineEdit*> fields = sheet.findChildren<QLineEdit*>();
    QTest::keyClicks(sheet.findChild<QLineEdit*>("ruleName"), "Orders");
    for (QLineEdit* field : fields) {
        if (field->placeholderText().startsWith("Full URL")) {
            QTest::keyClicks(field, QString::fromLatin1("http://" + origin.authority() + "/orders*"));
        }
    }
    sheet.saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return services.breakpoints().bridge().rules().size() == 1; }));

    ProxyClient client;
    client.send(
        "POST http://" + origin.authority() + "/orders HTTP/1.1\r\nHost: " + origin.authority() +
        "\r\nContent-Type: application/json\r\nContent-Length: 7\r\nConnection: close\r\n\r\n{\"a\":1}");
    ASSERT_TRUE(waitUntil(
        [&] { return content.breakpointOverlay() && content.breakpointOverlay()->editor(); }, 20000));
    BreakpointView* editor = content.breakpointOverlay()->editor();
    ASSERT_TRUE(waitUntil([&] { return editor->controller().selectedBreakpoint().has_value(); }));
    EXPECT_TRUE(origin.requests.isEmpty()) << "held at the breakpoint";

    BreakpointEditorController& controller = editor->controller();
    HttpRequest edited = controller.draft().request;
    edited.headers.insert("X-Added", "from-the-editor");
    controller.editRequest(edited);
    controller.editRequestBodyText("{\"a\":1234}");
    editor->executeButton()->click();

    ASSERT_TRUE(client.waitForClose());
    EXPECT_TRUE(client.received.startsWith("HTTP/1.1 200")) << client.received.toStdString();
    ASSERT_EQ(origin.requests.size(), 1);
    const QByteArray atOrigin = origin.requests.first();
    EXPECT_EQ(messageHeader(atOrigin, "X-Added"), "from-the-editor");
    EXPECT_EQ(messageHeader(atOrigin, "Content-Length"), "10");
    EXPECT_EQ(messageBody(atOrigin), "{\"a\":1234}");
    ASSERT_TRUE(waitUntil([&] { return !content.breakpointOverlay(); }, 5000));
}

TEST(BreakpointEndToEnd, PausedResponsesGoOutUneditedByteForByteOrAsTheirRawText) {
    const QByteArray compressed = gzip("{\"message\":\"compressed hello\"}");
    RecordingOrigin origin("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Encoding: gzip\r\n"
                           "Content-Length: " +
                           QByteArray::number(compressed.size()) + "\r\nConnection: close\r\n\r\n" +
                           compressed);
    AppServices services{fakePlatform()};
    startProxy(services);
    addRule(services.breakpoints().bridge(), "responses",
            QString::fromLatin1("http://" + origin.authority() + "/*"), false, true);
    ASSERT_TRUE(waitUntil([&] { return services.breakpoints().bridge().rules().size() == 1; }));

    struct Case {
        const char* path;
        std::optional<QString> rawText;
    };
    for (const Case& c :
         {Case{"/unedited", std::nullopt},
          Case{"/edited", QStringLiteral("HTTP/1.1 201 Created\nContent-Type: text/plain\n\nnew body")}}) {
        ProxyClient client;
        client.send("GET http://" + origin.authority() + c.path + " HTTP/1.1\r\nHost: " + origin.authority() +
                    "\r\nAccept-Encoding: gzip\r\nConnection: close\r\n\r\n");
        const auto pause =
            waitForPause(services.breakpoints().bridge(), BreakpointState::BreakpointStage::response);
        ASSERT_TRUE(pause) << c.path;
        BreakpointView view(*pause, services.breakpoints().bridge(), &services.proxy(), nullptr,
                            Platform::Scheduler::standard(), testSettings(), {});
        view.show();
        ASSERT_TRUE(view.controller().selectedBreakpoint()) << c.path;
        if (c.rawText) {
            view.controller().editResponseRawText(*c.rawText);
        }
        view.executeButton()->click();
        ASSERT_TRUE(client.waitForClose()) << c.path;
        if (c.rawText) {
            EXPECT_TRUE(client.received.startsWith("HTTP/1.1 201")) << client.received.toStdString();
            EXPECT_EQ(messageHeader(client.received, "Content-Length"), "8");
            EXPECT_EQ(messageHeader(client.received, "Content-Encoding"), "");
            EXPECT_EQ(messageBody(client.received), "new body");
        } else {
            EXPECT_TRUE(client.received.startsWith("HTTP/1.1 200")) << client.received.toStdString();
            EXPECT_EQ(messageHeader(client.received, "Content-Encoding"), "gzip");
            EXPECT_EQ(messageBody(client.received), compressed) << "the origin's bytes, untouched";
        }
        ASSERT_TRUE(waitUntil([&] { return services.breakpoints().bridge().activeBreakpoints().isEmpty(); }));
    }
}

TEST(BreakpointEndToEnd, AbortClosesTheClientAndTheRowKeeps999AfterTheNextSnapshot) {
    RecordingOrigin origin("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    AppServices services{fakePlatform()};
    startProxy(services);
    addRule(services.breakpoints().bridge(), "abort",
            QString::fromLatin1("http://" + origin.authority() + "/abort*"), true, false);
    ASSERT_TRUE(waitUntil([&] { return services.breakpoints().bridge().rules().size() == 1; }));

    ProxyClient client;
    client.send("GET http://" + origin.authority() + "/abort HTTP/1.1\r\nHost: " + origin.authority() +
                "\r\nConnection: close\r\n\r\n");
    const auto pause =
        waitForPause(services.breakpoints().bridge(), BreakpointState::BreakpointStage::request);
    ASSERT_TRUE(pause);
    BreakpointView view(*pause, services.breakpoints().bridge(), &services.proxy(), nullptr,
                        Platform::Scheduler::standard(), testSettings(), {});
    view.show();
    view.abortButton()->click();
    ASSERT_TRUE(client.waitForClose());
    EXPECT_TRUE(client.received.isEmpty()) << client.received.toStdString();
    EXPECT_TRUE(origin.requests.isEmpty());

    // Another exchange brings a newer snapshot; the abort's mark is still there.
    removeBreakpointRuleFromCore("abort");
    ProxyClient later;
    later.send("GET http://" + origin.authority() + "/later HTTP/1.1\r\nHost: " + origin.authority() +
               "\r\nConnection: close\r\n\r\n");
    ASSERT_TRUE(later.waitForClose());
    ProxyManager& proxy = services.proxy();
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const auto& entry : proxy.trafficStore().entries()) {
                if (entry.request.url.endsWith("/later") && entry.response) {
                    return true;
                }
            }
            return false;
        },
        20000));
    const auto aborted = proxy.storedRow(pause->entryId);
    ASSERT_TRUE(aborted && aborted->response);
    EXPECT_EQ(aborted->response->statusCode, 999);
    EXPECT_EQ(aborted->response->statusText, "Breakpoint Cancelled");
    EXPECT_TRUE(aborted->breakpointUserAbort);
}
