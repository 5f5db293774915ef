#include "App/AppServices.h"
#include "FakePlatform.h"
#include "LoopbackHttpOrigin.h"
#include "Session/ProxyManager.h"
#include "TestSupport.h"
#include "TrafficFiles/TrafficFilesService.h"
#include "TrafficFiles/TrafficFilesServices.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

// Answers every request with its own request line as the body.
// Answers 201 with the request line as its body.
class EchoOrigin : public LoopbackHttpOrigin {
public:
    EchoOrigin()
        : LoopbackHttpOrigin([](const QByteArray& request) {
              const QByteArray line = request.left(request.indexOf("\r\n"));
              return "HTTP/1.1 201 Created\r\nContent-Type: text/plain\r\nContent-Length: " +
                     QByteArray::number(line.size()) + "\r\nConnection: close\r\n\r\n" + line;
          }) {}
};

json harEntry(const std::string& url) {
    return {{"startedDateTime", "2026-01-02T03:04:05.000Z"},
            {"time", 1},
            {"request",
             {{"method", "GET"}, {"url", url}, {"httpVersion", "HTTP/1.1"}, {"headers", json::array()},
              {"queryString", json::array()}, {"cookies", json::array()}, {"headersSize", -1}, {"bodySize", 0}}},
            {"response",
             {{"status", 200}, {"statusText", "OK"}, {"httpVersion", "HTTP/1.1"}, {"headers", json::array()},
              {"cookies", json::array()}, {"content", {{"size", 0}, {"mimeType", "text/plain"}}},
              {"redirectURL", ""}, {"headersSize", -1}, {"bodySize", 0}}},
            {"cache", json::object()},
            {"timings", {{"send", 0}, {"wait", 1}, {"receive", 0}}}};
}

} // namespace

TEST(HarReplayEndToEnd, ReplayRecordsResponsesAndUnreachableHostsAsErrors) {
    EchoOrigin origin;
    ASSERT_NE(origin.port(), 0);
    // A port that was free a moment ago: nothing listens there.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        closedPort = probe.serverPort();
    }
    const std::string base = "http://127.0.0.1:" + std::to_string(origin.port());
    const json har = {{"log",
                       {{"version", "1.2"},
                        {"creator", {{"name", "test"}, {"version", "1"}}},
                        {"entries",
                         {harEntry(base + "/first"),
                          harEntry("http://127.0.0.1:" + std::to_string(closedPort) + "/gone")}}}}};

    AppServices app{fakePlatform()};
    app.initialise();
    auto& manager = app.proxy();
    int executed = -1;
    int succeeded = -1;
    app.trafficFiles().files().replayEntries(QByteArray::fromStdString(har.dump()), 50, 10,
                                             [&](int e, int s) {
                                                 executed = e;
                                                 succeeded = s;
                                             });
    ASSERT_TRUE(waitUntil([&] { return executed >= 0; }, 30000));
    EXPECT_EQ(executed, 2);
    EXPECT_EQ(succeeded, 1);

    std::optional<TrafficEntry> replayed;
    std::optional<TrafficEntry> failed;
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& entry : manager.trafficStore().entries()) {
            // The list holds rows; the full copies of entries made here stay with the feed.
            if (entry.id.startsWith("replay-") && entry.request.url.endsWith("/first")) {
                replayed = manager.localEntry(entry.id);
            }
            if (entry.id.startsWith("replay-") && entry.request.url.endsWith("/gone")) {
                failed = manager.localEntry(entry.id);
            }
        }
        return replayed && failed;
    }));
    ASSERT_TRUE(replayed->response.has_value());
    EXPECT_EQ(replayed->response->statusCode, 201);
    EXPECT_EQ(replayed->response->body, QByteArray("GET /first HTTP/1.1"));
    ASSERT_TRUE(failed->response.has_value());
    EXPECT_EQ(failed->response->statusCode, 0);
    EXPECT_TRUE(failed->response->headerValue("x-ostrevo-replay-error").has_value());
}
