// Script rules made in the editor, run by the real engine on real traffic through the proxy.
#include "App/AppServices.h"
#include "FakePlatform.h"
#include "Gzip.h"
#include "LoopbackHttpOrigin.h"
#include "ProxyListening.h"
#include "Scripts/ScriptBridge.h"
#include "Scripts/ScriptRulesManager.h"
#include "Scripts/ScriptsServices.h"
#include "Scripts/Views/ScriptCodeEditor.h"
#include "Scripts/Views/ScriptRuleEditView.h"
#include "Session/ProxyManager.h"
#include "TestSupport.h"
#include "ostrevo_core.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

using namespace std::chrono_literals;

namespace {

QByteArray httpResponse(const QByteArray& body, const QList<QByteArray>& headers = {}) {
    QByteArray out = "HTTP/1.1 200 OK\r\n";
    for (const QByteArray& header : headers) {
        out += header + "\r\n";
    }
    return out + "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" +
           body;
}

// Records the head of every request it reads and answers each with the same response.
// Answers every request with the same bytes.
class Origin : public LoopbackHttpOrigin {
public:
    explicit Origin(QByteArray response)
        : LoopbackHttpOrigin([response = std::move(response)](const QByteArray&) { return response; }) {}
    QByteArray url(const QByteArray& path) const { return "http://" + authority() + path; }
    QByteArray requestTo(const QByteArray& path) const {
        return "GET " + url(path) + " HTTP/1.1\r\nHost: " + authority() +
               "\r\nAccept-Encoding: identity\r\nConnection: close\r\n\r\n";
    }
};

// A client of the proxy: sends one request and collects the whole answer.
class Client {
public:
    explicit Client(const QByteArray& request) {
        socket_.connectToHost(QHostAddress::LocalHost, ostrevo_get_port());
        QObject::connect(&socket_, &QTcpSocket::connected, &socket_,
                         [this, request] { socket_.write(request); });
        QObject::connect(&socket_, &QTcpSocket::readyRead, &socket_,
                         [this] { received_ += socket_.readAll(); });
        QObject::connect(&socket_, &QTcpSocket::disconnected, &socket_, [this] { done_ = true; });
    }
    bool isDone() const { return done_; }
    QByteArray head() const { return messageHead(received_); }
    QByteArray body() const { return messageBody(received_); }
    std::optional<QByteArray> header(const QByteArray& name) const {
        for (const QByteArray& line : head().split('\n')) {
            if (line.toLower().startsWith(name.toLower() + ":")) {
                return line.mid(name.size() + 1).trimmed();
            }
        }
        return std::nullopt;
    }

private:
    QTcpSocket socket_;
    QByteArray received_;
    bool done_ = false;
};

std::mutex g_logMutex;
QStringList g_log;

void captureLog(QtMsgType, const QMessageLogContext&, const QString& message) {
    std::lock_guard lock(g_logMutex);
    g_log.append(message);
}

bool logged(const QString& line) {
    std::lock_guard lock(g_logMutex);
    return g_log.contains(line);
}

class ScriptsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        previousHandler_ = qInstallMessageHandler(captureLog);
        store().replaceAllRules({});
        bridge_ = std::make_unique<ScriptBridge>(store());
        app.initialise();
        auto& manager = app.proxy();
        ASSERT_TRUE(proxyListening(manager));
    }
    void TearDown() override {
        store().setTimeLimit(ScriptRulesManager::scriptTimeLimit);
        store().replaceAllRules({});
        bridge_.reset();
        qInstallMessageHandler(previousHandler_);
    }

    AppServices app{fakePlatform()};
    ScriptRulesManager& store() { return app.scripts().rules(); }

    // The user adds a rule through the sheet: pattern, phase and code typed in, then Add.
    void addInEditor(const QString& pattern, ScriptRule::AppliesTo phase, const QString& code) {
        ScriptRuleEditView sheet(std::nullopt, store());
        sheet.show();
        sheet.nameField()->setText(QStringLiteral("e2e"));
        sheet.urlPatternField()->setText(pattern);
        sheet.appliesToChooser()->setCurrentText(ScriptRule::appliesToText(phase));
        sheet.codeEditor()->selectAll();
        sheet.codeEditor()->insertPlainText(code);
        ASSERT_EQ(sheet.scriptCode(), code);
        sheet.saveButton()->click();
    }

    QtMessageHandler previousHandler_ = nullptr;
    std::unique_ptr<ScriptBridge> bridge_;
};

TEST_F(ScriptsEndToEnd, ARequestScriptAddsAHeaderTheOriginSees) {
    Origin origin(httpResponse("ok"));
    addInEditor("/scripted", ScriptRule::AppliesTo::request,
                "function modifyRequest(request) {\n    request.headers[\"X-Scripted\"] = \"yes\";\n"
                "    return request;\n}");
    Client scripted(origin.requestTo("/scripted?a=1"));
    Client plain(origin.requestTo("/plain"));
    ASSERT_TRUE(waitUntil([&] { return scripted.isDone() && plain.isDone(); }, 20000));
    ASSERT_EQ(origin.requests().size(), 2);
    for (const QByteArray& head : origin.requests()) {
        const bool isScripted = head.startsWith("GET /scripted");
        EXPECT_EQ(head.toLower().contains("\r\nx-scripted: yes"), isScripted) << head.toStdString();
    }
    EXPECT_TRUE(scripted.head().startsWith("HTTP/1.1 200"));
    EXPECT_EQ(scripted.body(), "ok");
}

TEST_F(ScriptsEndToEnd, AResponseScriptRewritesAGzipJsonBodyThatTheClientGetsDecoded) {
    const QByteArray json = R"({"name":"ostrevo","items":[1,2]})";
    Origin origin(httpResponse(gzip(json), {"Content-Type: application/json", "Content-Encoding: gzip"}));
    addInEditor("*/items*", ScriptRule::AppliesTo::response,
                "function modifyResponse(request, response) {\n"
                "    var json = JSON.parse(response.body);\n"
                "    json.injected = request.url.indexOf('/items') >= 0;\n"
                "    response.headers[\"X-Scripted\"] = \"true\";\n"
                "    response.body = JSON.stringify(json);\n"
                "    return response;\n}");
    Client client(origin.requestTo("/items"));
    ASSERT_TRUE(waitUntil([&] { return client.isDone(); }, 20000));
    const QByteArray expected = R"({"name":"ostrevo","items":[1,2],"injected":true})";
    EXPECT_EQ(client.body(), expected);
    EXPECT_EQ(client.header("Content-Length"), QByteArray::number(expected.size()));
    EXPECT_FALSE(client.header("Content-Encoding")) << client.head().toStdString();
    EXPECT_EQ(client.header("X-Scripted"), QByteArray("true"));
}

TEST_F(ScriptsEndToEnd, ALoopingScriptHoldsUpOnlyItsOwnRequestAndThatOneGoesOnUnchanged) {
    Origin origin(httpResponse("origin body", {"Content-Type: text/plain"}));
    store().setTimeLimit(120s); // cut short below, once the other request is through
    addInEditor("/loop", ScriptRule::AppliesTo::request,
                "function modifyRequest(request) {\n    log('looping');\n    while (true) {}\n}");
    Client looping(origin.requestTo("/loop"));
    ASSERT_TRUE(waitUntil([] { return logged(QStringLiteral("[Script] looping")); }, 20000));

    Client other(origin.requestTo("/other"));
    ASSERT_TRUE(waitUntil([&] { return other.isDone(); }, 20000));
    EXPECT_EQ(other.body(), "origin body");
    EXPECT_FALSE(looping.isDone()) << "the script was still running meanwhile";

    store().setTimeLimit(10ms);
    ASSERT_TRUE(waitUntil([&] { return looping.isDone(); }, 20000));
    EXPECT_TRUE(looping.head().startsWith("HTTP/1.1 200"));
    EXPECT_EQ(looping.body(), "origin body");
    ASSERT_EQ(origin.requests().size(), 2);
    EXPECT_TRUE(origin.requests().at(1).startsWith("GET /loop HTTP/1.1"))
        << "the looping request arrives last";
    EXPECT_TRUE(
        logged(QStringLiteral("[ScriptEngine] Rule 'e2e': stopped after running longer than 10 ms; it "
                              "will not run again until the rule is changed")));
}

} // namespace
