#include "WebSocket/WsFrame.h"

#include "Platform/NumberText.h"

#include <QGuiApplication>
#include <QHash>
#include <QPalette>

namespace {

// The platform palette's system colours.
const QColor kBlue(0, 122, 255);
const QColor kGreen(52, 199, 89);
const QColor kRed(255, 59, 48);
const QColor kOrange(255, 149, 0);

QColor secondaryForeground() {
    QColor c = QGuiApplication::palette().color(QPalette::WindowText);
    c.setAlphaF(0.5f);
    return c;
}

} // namespace

std::optional<WsDirection> wsDirectionFromRaw(std::string_view raw) {
    if (raw == "client_to_server")
        return WsDirection::clientToServer;
    if (raw == "server_to_client")
        return WsDirection::serverToClient;
    return std::nullopt;
}

std::optional<WsOpcode> wsOpcodeFromRaw(std::string_view raw) {
    static constexpr std::string_view names[] = {"continuation", "text", "binary", "close",
                                                 "ping",         "pong", "unknown"};
    for (int i = 0; i < 7; ++i)
        if (raw == names[i])
            return static_cast<WsOpcode>(i);
    return std::nullopt;
}

QColor WsFrame::displayColor() const {
    const bool fromClient = direction == WsDirection::clientToServer;
    switch (opcode) {
    case WsOpcode::text:
        return fromClient ? kBlue : kGreen;
    case WsOpcode::binary:
        return fromClient ? QColor::fromRgbF(0.4f, 0.2f, 0.9f, 1.0f)
                          : QColor::fromRgbF(0.2f, 0.7f, 0.5f, 1.0f);
    case WsOpcode::close:
        return kRed;
    case WsOpcode::ping:
    case WsOpcode::pong:
        return kOrange;
    case WsOpcode::continuation:
    case WsOpcode::unknown:
        break;
    }
    return secondaryForeground();
}

QString WsFrame::sizeText() const {
    return Platform::byteSizeText(payloadBytes);
}

bool WsFrame::isControl() const {
    return opcode == WsOpcode::close || opcode == WsOpcode::ping || opcode == WsOpcode::pong;
}

size_t qHash(const WsFrame& f, size_t seed) {
    return qHashMulti(seed, f.index, static_cast<int>(f.direction), static_cast<int>(f.opcode), f.fin,
                      f.payloadText, f.payloadBytes, f.truncated, f.timestampMs);
}
