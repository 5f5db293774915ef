#include "CoreEntry.h"
#include "LoopbackHttpOrigin.h"
#include "Platform/Scheduler.h"
#include "ProxyListening.h"
#include "Session/ProxyManager.h"
#include "TestSupport.h"
#include "ostrevo_core.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace {

// A tiny origin: answers every request with a fixed body and closes.
class Origin : public LoopbackHttpOrigin {
public:
    Origin()
        : LoopbackHttpOrigin(
              [](const QByteArray&) { return answer("hello world", "Content-Type: text/plain\r\n"); }) {}
};

} // namespace

TEST(ProxySessionEndToEnd, RequestThroughTheEngineReachesTheStore) {
    Origin origin;
    ASSERT_NE(origin.port(), 0);

    ProxyManager manager{Platform::Scheduler::standard()};
    manager.initialise(Platform::Scheduler::standard());
    ASSERT_TRUE(proxyListening(manager));

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, ostrevo_get_port());
    ASSERT_TRUE(waitUntil([&] { return client.state() == QAbstractSocket::ConnectedState; }));
    const QByteArray url = "http://127.0.0.1:" + QByteArray::number(origin.port()) + "/hello?x=1";
    client.write("GET " + url + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(origin.port()) +
                 "\r\nUser-Agent: e2e-test/1.0\r\nConnection: close\r\n\r\n");
    QByteArray received;
    ASSERT_TRUE(waitUntil([&] {
        received += client.readAll();
        return received.contains("hello world");
    }));
    EXPECT_TRUE(received.startsWith("HTTP/1.1 200 OK"));

    ASSERT_TRUE(waitUntil(
        [&] {
            for (const auto& entry : manager.trafficStore().entries()) {
                if (entry.request.url == QString::fromLatin1(url) && entry.response &&
                    entry.response->statusCode == 200) {
                    return true;
                }
            }
            return false;
        },
        20000));

    const auto stored = manager.trafficStore().entries().back();
    EXPECT_EQ(stored.request.method, "GET");
    EXPECT_EQ(stored.host, "127.0.0.1");
    auto full = coreEntry(stored.id);
    ASSERT_TRUE(full.has_value());
    ASSERT_TRUE(full->response.has_value());
    EXPECT_EQ(full->response->body, QByteArray("hello world"));

    manager.stopProxy();
    EXPECT_FALSE(manager.isRunning());
}
