// A WebSocket exchange through the real engine shown by the inspector: the frame view goes live with both
// directions' frames and turns to "Closed" after the close.
#include "Inspector/Views/TrafficDetailViewInline.h"
#include "Platform/Scheduler.h"
#include "Platform/UserDefaults.h"
#include "ProxyListening.h"
#include "Session/ProxyManager.h"
#include "TestSupport.h"
#include "Traffic/EntryReader.h"
#include "WebSocket/Views/FrameListModel.h"
#include "WebSocket/Views/WebSocketFrameView.h"
#include "WebSocket/WebSocketSessionManager.h"
#include "ostrevo_core.h"
#include "FakePlatform.h"

#include <QLabel>
#include <QListView>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// One connection: echoes every message until the client closes.
class EchoOrigin {
public:
    EchoOrigin() {
        acceptor_.open(tcp::v4());
        acceptor_.bind({asio::ip::make_address("127.0.0.1"), 0});
        acceptor_.listen();
        port = acceptor_.local_endpoint().port();
        thread_ = std::thread([this] {
            beast::error_code ec;
            tcp::socket socket(io_);
            acceptor_.accept(socket, ec);
            if (ec)
                return;
            websocket::stream<tcp::socket> ws(std::move(socket));
            ws.accept(ec);
            while (!ec) {
                beast::flat_buffer buffer;
                ws.read(buffer, ec);
                if (!ec) {
                    ws.text(ws.got_text());
                    ws.write(buffer.data(), ec);
                }
            }
        });
    }
    ~EchoOrigin() {
        beast::error_code ec;
        acceptor_.close(ec);
        thread_.join();
    }
    std::uint16_t port = 0;

private:
    asio::io_context io_;
    tcp::acceptor acceptor_{io_};
    std::thread thread_;
};

QString shown(QWidget& view, const char* name) {
    auto* label = view.findChild<QLabel*>(QLatin1String(name));
    return label && label->isVisibleTo(&view) ? label->text() : QString();
}

} // namespace

TEST(WebSocketEndToEnd, SelectingTheExchangeShowsItsFramesLiveThenClosed) {
    Platform::UserDefaults::standard().clearAll();
    ProxyManager manager{Platform::Scheduler::standard()};
    manager.initialise(Platform::Scheduler::standard());
    ASSERT_TRUE(proxyListening(manager));

    EchoOrigin origin;
    const std::string authority = "127.0.0.1:" + std::to_string(origin.port);
    std::promise<void> closeNow;
    std::atomic<bool> echoed{false};
    std::thread client([&, proxyPort = ostrevo_get_port(), closeSignal = closeNow.get_future()]() mutable {
        try {
            asio::io_context io;
            tcp::socket socket(io);
            socket.connect({asio::ip::make_address("127.0.0.1"), proxyPort});
            websocket::stream<tcp::socket&> ws(socket);
            ws.handshake(authority, "http://" + authority + "/live");
            ws.write(asio::buffer(std::string("hello e2e")));
            beast::flat_buffer buffer;
            ws.read(buffer);
            echoed = true;
            closeSignal.wait_for(std::chrono::seconds(60));
            ws.close(websocket::close_code::normal);
        } catch (const std::exception&) {
        }
    });

    const QString url = QString::fromStdString("http://" + authority + "/live");
    std::optional<TrafficEntry> entry;
    EXPECT_TRUE(waitUntil(
        [&] {
            for (const TrafficRow& e : manager.trafficStore().entries())
                if (e.request.url == url && e.isWebSocket)
                    entry = TrafficEntry(e);
            return entry.has_value() && echoed;
        },
        20000));
    if (entry) {
        EntryReader reader(Platform::Scheduler::standard(), &manager.feed());
        std::optional<QString> selected = entry->id;
        WebSocketSessionManager webSockets(Platform::Scheduler::standard());
        TrafficDetailViewInline::Inputs inputs;
        inputs.reader = &reader;
        inputs.webSockets = &webSockets;
        inputs.currentEntryId = [&] { return selected; };
        TrafficDetailViewInline inspector(inputs, Platform::Scheduler::standard(), testSettings());
        inspector.resize(1200, 700);
        inspector.show();
        inspector.setEntry(*entry);
        ASSERT_TRUE(inspector.showsWebSocketView());
        auto* frames = inspector.findChild<WebSocketFrameView*>();
        ASSERT_NE(frames, nullptr);
        EXPECT_EQ(frames->entryId(), entry->id);
        EXPECT_TRUE(waitUntil([&] {
            return shown(*frames, "wsState") == QStringLiteral("Live") &&
                   shown(*frames, "wsUpCount") == QStringLiteral("1") &&
                   shown(*frames, "wsDownCount") == QStringLiteral("1");
        }));
        auto* model = static_cast<FrameListModel*>(frames->list()->model());
        ASSERT_EQ(model->rowCount(), 2);
        EXPECT_EQ(model->frameAt(0).payloadText, QStringLiteral("hello e2e"));
        EXPECT_EQ(model->frameAt(1).direction, WsDirection::serverToClient);

        closeNow.set_value();
        // Closed polls come every 3 s; the close itself shows within the open pace.
        EXPECT_TRUE(waitUntil([&] { return shown(*frames, "wsState") == QStringLiteral("Closed"); }, 20000));
        EXPECT_TRUE(shown(*frames, "wsLifetime").endsWith(QStringLiteral("ms")));
    } else {
        closeNow.set_value();
    }
    client.join();
}
