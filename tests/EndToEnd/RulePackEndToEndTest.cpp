#include "App/AppServices.h"
#include "FakePlatform.h"
#include "LoopbackHttpOrigin.h"
#include "Mapping/MapLocalManager.h"
#include "Mapping/MappingServices.h"
#include "Navigation/NavigationManager.h"
#include "ProxyListening.h"
#include "RewriteBlock/BlockListManager.h"
#include "RewriteBlock/RewriteBlockServices.h"
#include "Session/ProxyManager.h"
#include "TestSupport.h"
#include "TrafficFiles/RulePackEncoder.h"
#include "TrafficFiles/RulePackService.h"
#include "ostrevo_core.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace {

// A loopback origin that counts the requests it answers.
class CountingOrigin : public LoopbackHttpOrigin {
public:
    CountingOrigin() : LoopbackHttpOrigin([](const QByteArray&) { return answer("from origin"); }) {}
};

class AllowEverything : public RulePackConsent {
public:
    void ask(const RulePackConsentRequest&,
             std::function<void(std::optional<RulePackConsentAnswer>)> done) override {
        done(RulePackConsentAnswer{true, true});
    }
};

// Whatever arrived before the proxy closed the connection.
QByteArray throughProxy(const QByteArray& url, const QByteArray& host) {
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, ostrevo_get_port());
    if (!waitUntil([&] { return client.state() == QAbstractSocket::ConnectedState; })) {
        return {};
    }
    client.write("GET " + url + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n");
    QByteArray received;
    waitUntil(
        [&] {
            received += client.readAll();
            return client.state() == QAbstractSocket::UnconnectedState;
        },
        20000);
    return received + client.readAll();
}

} // namespace

TEST(RulePackEndToEnd, AnImportedPackBlocksAndMocksThroughTheEngine) {
    CountingOrigin origin;
    const QByteArray host = origin.authority();

    QuenloftRulePack pack;
    pack.exportedAt = QDateTime::currentDateTimeUtc();
    BlockRule block;
    block.id = QStringLiteral("B1");
    block.name = QStringLiteral("Blocked");
    block.urlPattern = QStringLiteral("*/blocked/*");
    block.action = BlockRule::BlockAction::statusCode(403);
    pack.blockRules = {block};
    RequestMapping mock;
    mock.id = QStringLiteral("M1");
    mock.name = QStringLiteral("Mocked");
    mock.method = QStringLiteral("GET");
    mock.url = QString::fromLatin1("http://" + host + "/mocked");
    mock.path = QStringLiteral("/mocked");
    mock.host = QStringLiteral("127.0.0.1");
    mock.statusCode = 200;
    mock.contentType = QStringLiteral("text/plain");
    mock.responseBody = QStringLiteral("from the pack");
    pack.requestMappings = {mock};

    AllowEverything consent;
    AppServices app{fakePlatform()};
    app.initialise();
    RulePackService service{app.ruleStores(), app.navigation(), app.fileDialogs()};
    service.setConsent(&consent);
    std::optional<RulePackService::ImportResult> result;
    service.importRulePack(makeRulePackEncoder().encode(pack),
                           [&result](const RulePackService::ImportResult& done) { result = done; });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 15000));
    ASSERT_EQ(result->status, RulePackService::ImportResult::Status::imported) << result->error.toStdString();

    ProxyManager& proxy = app.proxy();
    ASSERT_TRUE(proxyListening(proxy));

    const QByteArray blocked = throughProxy("http://" + host + "/blocked/a", host);
    EXPECT_TRUE(blocked.startsWith("HTTP/1.1 403")) << blocked.toStdString();
    const QByteArray mocked = throughProxy("http://" + host + "/mocked", host);
    EXPECT_TRUE(mocked.startsWith("HTTP/1.1 200")) << mocked.toStdString();
    EXPECT_EQ(messageBody(mocked), "from the pack");
    EXPECT_TRUE(origin.requests().isEmpty()) << "neither request reached the origin";
    const QByteArray open = throughProxy("http://" + host + "/open", host);
    EXPECT_EQ(messageBody(open), "from origin");
    EXPECT_EQ(origin.requests().size(), 1);

    // The engine outlives this test.
    app.rewriteBlock().block().replaceAll({});
    app.mapping().mapLocal().replaceMappings({});
    proxy.stopProxy();
}
