#include "Gzip.h"
#include "LoopbackHttpOrigin.h"
#include "Platform/Scheduler.h"
#include "ProxyListening.h"
#include "RewriteBlock/BlockListManager.h"
#include "RewriteBlock/RewriteRulesManager.h"
#include "RewriteBlock/Views/BlockRuleEditView.h"
#include "RewriteBlock/Views/BodyChangeEditor.h"
#include "RewriteBlock/Views/HeaderPairListEditor.h"
#include "RewriteBlock/Views/RewriteRuleEditView.h"
#include "Session/ProxyManager.h"
#include "TestSupport.h"
#include "ostrevo_core.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace {

// A loopback origin that keeps every request it receives; "/gzip…" answers with a gzip body.
// Answers "plain answer", or a gzip body for a path holding "/gzip".
class Origin : public LoopbackHttpOrigin {
public:
    Origin()
        : LoopbackHttpOrigin([](const QByteArray& request) {
              const bool compressed = messageHead(request).contains(" /gzip");
              const QByteArray body = compressed ? gzip("hello world from origin") : "plain answer";
              return answer(body, "Content-Type: text/plain\r\n" +
                                      (compressed ? QByteArray("Content-Encoding: gzip\r\n") : QByteArray()));
          }) {}
    bool sawPath(const QByteArray& path) const {
        return std::any_of(requests().begin(), requests().end(),
                           [&](const QByteArray& r) { return r.contains(" " + path + " "); });
    }
};

struct Reply {
    bool connected = false;
    QByteArray raw;
    QByteArray head() const { return messageHead(raw); }
    QByteArray body() const { return messageBody(raw); }
};

// One request through the proxy; the reply is whatever arrived before the proxy closed the connection.
Reply throughProxy(const Origin& origin, const QByteArray& path) {
    Reply reply;
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, ostrevo_get_port());
    reply.connected = waitUntil([&] { return client.state() == QAbstractSocket::ConnectedState; });
    if (!reply.connected) {
        return reply;
    }
    client.write("GET http://" + origin.authority() + path + " HTTP/1.1\r\nHost: " + origin.authority() +
                 "\r\nAccept-Encoding: gzip\r\nConnection: close\r\n\r\n");
    waitUntil(
        [&] {
            reply.raw += client.readAll();
            return client.state() == QAbstractSocket::UnconnectedState;
        },
        20000);
    reply.raw += client.readAll();
    return reply;
}

bool storeHasPath(ProxyManager& proxy, const QByteArray& path) {
    for (const auto& entry : proxy.trafficStore().entries()) {
        if (entry.request.url.toUtf8().contains(path)) {
            return true;
        }
    }
    return false;
}

} // namespace

TEST(RewriteBlockEndToEnd, BlockedRequestsNeverReachTheOrigin) {
    ProxyManager proxy{Platform::Scheduler::standard()};
    proxy.initialise(Platform::Scheduler::standard());
    Origin origin;
    TempFolder folder;
    BlockListManager blocks(folder.filePath("block_rules.json"));

    // Made in the editor as the user would: a network-error rule.
    auto* add = new BlockRuleEditView(std::nullopt, "", "", blocks);
    add->patternField()->setText("  */blocked/*  ");
    add->confirmButton()->click();
    // Status-code rules come from rule packs; editing one in the editor keeps its code.
    BlockRule forbidden{
        "F", "Forbidden", true, "*/forbidden/*", std::nullopt, BlockRule::BlockAction::statusCode(403)};
    BlockRule odd{"O", "Odd", true, "*/odd/*", std::nullopt, BlockRule::BlockAction::statusCode(99)};
    blocks.replaceAll({blocks.rules()[0], forbidden, odd});
    auto* edit = new BlockRuleEditView(forbidden, forbidden.name, "*/old/*", blocks);
    edit->patternField()->setText("*/forbidden/*");
    edit->confirmButton()->click();
    ASSERT_EQ(blocks.rules()[1].action, BlockRule::BlockAction::statusCode(403));

    ASSERT_TRUE(proxyListening(proxy));
    const Reply dropped = throughProxy(origin, "/blocked/a");
    EXPECT_TRUE(dropped.connected);
    EXPECT_FALSE(dropped.raw.startsWith("HTTP/1.1"))
        << "a network error answers nothing: " << dropped.raw.toStdString();
    const Reply refused = throughProxy(origin, "/forbidden/b");
    EXPECT_TRUE(refused.raw.startsWith("HTTP/1.1 403")) << refused.raw.toStdString();
    const Reply fallback = throughProxy(origin, "/odd/c");
    EXPECT_TRUE(fallback.raw.startsWith("HTTP/1.1 403"))
        << "a code the wire cannot carry falls back to 403: " << fallback.raw.toStdString();
    EXPECT_TRUE(blocks.rules()[2].action == BlockRule::BlockAction::statusCode(99)) << "stored as typed";

    const Reply passed = throughProxy(origin, "/open/d");
    EXPECT_TRUE(passed.raw.startsWith("HTTP/1.1 200")) << passed.raw.toStdString();
    ASSERT_TRUE(waitUntil([&] { return storeHasPath(proxy, "/open/d"); }, 20000));
    EXPECT_FALSE(origin.sawPath("/blocked/a"));
    EXPECT_FALSE(origin.sawPath("/forbidden/b"));
    EXPECT_FALSE(origin.sawPath("/odd/c"));
    EXPECT_FALSE(storeHasPath(proxy, "/blocked/a")) << "blocked requests leave no row";

    // Switched off, the same request goes through.
    blocks.toggle(blocks.rules()[0].id);
    EXPECT_TRUE(throughProxy(origin, "/blocked/e").raw.startsWith("HTTP/1.1 200"));
    EXPECT_TRUE(origin.sawPath("/blocked/e"));
    blocks.replaceAll({}); // the engine outlives this test
    proxy.stopProxy();
}

TEST(RewriteBlockEndToEnd, RewritesChangeWhatOriginAndClientSeeAcrossRestarts) {
    ProxyManager proxy{Platform::Scheduler::standard()};
    proxy.initialise(Platform::Scheduler::standard());
    Origin origin;
    TempFolder folder;
    RewriteRulesManager rewrites(folder.filePath("rewrite_rules.json"));

    auto* requestRule = new RewriteRuleEditView(RewriteRuleForm(), rewrites);
    requestRule->patternField()->setText("*/plain*");
    requestRule->requestEditors().addHeaders->rows()[0].name->setText("X-Injected");
    requestRule->requestEditors().addHeaders->rows()[0].value->setText("from-rule");
    requestRule->saveButton()->click();

    auto* responseRule = new RewriteRuleEditView(RewriteRuleForm(), rewrites);
    responseRule->patternField()->setText("*/gzip*");
    responseRule->selectTab(RewriteRuleEditView::RuleTab::response);
    responseRule->statusCodeField()->setText("418");
    responseRule->responseEditors().addHeaders->rows()[0].name->setText("X-Rewritten");
    responseRule->responseEditors().addHeaders->rows()[0].value->setText("yes");
    BodyChangeEditor* body = responseRule->responseEditors().body;
    body->modifySwitch()->click();
    body->modeMenu()->setCurrentIndex(3);
    emit body->modeMenu()->activated(3);
    body->findField()->setText("world");
    body->replacementEditor()->setPlainText("rules");
    responseRule->saveButton()->click();
    ASSERT_EQ(rewrites.rules().size(), 2);

    // An override the wire cannot carry is stored as typed and ignored by the engine.
    auto* oddRule = new RewriteRuleEditView(RewriteRuleForm(), rewrites);
    oddRule->patternField()->setText("*/unsendable*");
    oddRule->selectTab(RewriteRuleEditView::RuleTab::response);
    oddRule->statusCodeField()->setText("-1");
    oddRule->saveButton()->click();
    ASSERT_EQ(rewrites.rules()[2].response.statusCode, -1);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first start" : "after stop and start");
        ASSERT_TRUE(proxyListening(proxy));
        const QByteArray plainPath = "/plain/" + QByteArray::number(round);
        const Reply plain = throughProxy(origin, plainPath);
        EXPECT_TRUE(plain.raw.startsWith("HTTP/1.1 200")) << plain.raw.toStdString();
        ASSERT_TRUE(origin.sawPath(plainPath));
        EXPECT_TRUE(origin.requests().last().contains("X-Injected: from-rule"))
            << origin.requests().last().toStdString();

        const Reply rewritten = throughProxy(origin, "/gzip/" + QByteArray::number(round));
        EXPECT_TRUE(rewritten.raw.startsWith("HTTP/1.1 418")) << rewritten.raw.toStdString();
        EXPECT_TRUE(rewritten.head().toLower().contains("x-rewritten: yes"));
        EXPECT_FALSE(rewritten.head().toLower().contains("content-encoding: gzip"));
        EXPECT_EQ(rewritten.body(), "hello rules from origin");
        EXPECT_TRUE(rewritten.head().toLower().contains("content-length: " +
                                                        QByteArray::number(rewritten.body().size())));

        const Reply odd = throughProxy(origin, "/unsendable/" + QByteArray::number(round));
        EXPECT_TRUE(odd.raw.startsWith("HTTP/1.1 200")) << odd.raw.toStdString();
        proxy.stopProxy();
        ASSERT_TRUE(waitUntil([&] { return !proxy.isRunning(); }));
    }
}
