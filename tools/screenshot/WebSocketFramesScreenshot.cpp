// "--websocket-frames DIR": the frame view of a closed connection with a text frame selected.
#include "ScreenshotModes.h"

#include "FakeCore.h"
#include "ManualScheduler.h"
#include "WebSocket/Views/WebSocketFrameView.h"
#include "WebSocket/WebSocketSessionManager.h"

#include <QApplication>
#include <QDir>
#include <QListView>

#include <nlohmann/json.hpp>

namespace {

nlohmann::json frame(int index, bool fromClient, const char* opcode, const std::string& text, long long bytes,
                     std::uint64_t at, bool truncated = false, bool fin = true) {
    return {{"index", index},         {"direction", fromClient ? "client_to_server" : "server_to_client"},
            {"opcode", opcode},       {"fin", fin},
            {"payload_text", text},   {"payload_bytes", bytes},
            {"truncated", truncated}, {"timestamp_ms", at}};
}

int render(const QString& outputDir) {
    const std::uint64_t t0 = 1765500000000ULL;
    const std::string order =
        R"({"type":"subscribe","channel":"orders","filters":{"market":"EUR-USD","depth":25}})";
    nlohmann::json frames = nlohmann::json::array(
        {frame(0, true, "text", order, static_cast<long long>(order.size()), t0 + 12),
         frame(1, false, "text", R"({"type":"subscribed","channel":"orders","id":7741})", 49, t0 + 40),
         frame(2, false, "binary", "0a 14 08 96 01 12 0f 45 55 52 2d 55 53 44", 14, t0 + 95),
         frame(3, true, "ping", "", 0, t0 + 1000), frame(4, false, "pong", "", 0, t0 + 1002),
         frame(5, false, "text", std::string(70, 'x') + " long update", 70000, t0 + 1200, true),
         frame(6, true, "text", "partial ", 8, t0 + 1300, false, false),
         frame(7, true, "continuation", "message", 7, t0 + 1301),
         frame(8, true, "close", "1000 bye", 5, t0 + 1534), frame(9, false, "close", "1000", 2, t0 + 1534)});
    const nlohmann::json snapshot = {{"entry_id", "e1"},
                                     {"connected_at_ms", t0},
                                     {"closed_at_ms", t0 + 1534},
                                     {"frame_count", 10},
                                     {"frames", frames}};
    FakeCore::instance().setReply("ostrevo_get_ws_frames", snapshot.dump());
    // Polls never come back: the picture stays as first read.
    static ManualScheduler scheduler;
    scheduler.backgroundRunsAtOnce = true;
    static WebSocketSessionManager manager(scheduler);
    TrafficEntry entry;
    entry.id = QStringLiteral("e1");
    entry.isWebSocket = true;
    WebSocketFrameView view(entry, manager, scheduler);
    view.resize(1180, 560);
    view.show();
    view.list()->setCurrentIndex(view.list()->model()->index(0, 0));
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    QDir().mkpath(outputDir);
    const QString path = QDir(outputDir).filePath(QStringLiteral("websocket-frames.png"));
    return view.grab().save(path) ? 0 : 1;
}

static ScreenshotMode mode("--websocket-frames", &render);

} // namespace
