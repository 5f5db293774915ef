#pragma once

#include <QColor>
#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>

enum class WsDirection { clientToServer, serverToClient };

// Raw values in this order; a text outside them has no case.
enum class WsOpcode { continuation, text, binary, close, ping, pong, unknown };

std::optional<WsDirection> wsDirectionFromRaw(std::string_view raw);
std::optional<WsOpcode> wsOpcodeFromRaw(std::string_view raw);

// One frame as the core reports it.
struct WsFrame {
    std::int64_t index = 0;
    WsDirection direction = WsDirection::clientToServer;
    WsOpcode opcode = WsOpcode::text;
    bool fin = true;
    QString payloadText;
    std::int64_t payloadBytes = 0;
    bool truncated = false;
    std::uint64_t timestampMs = 0;

    bool operator==(const WsFrame&) const = default;

    QColor displayColor() const;
    QString sizeText() const;
    bool isControl() const;
};

size_t qHash(const WsFrame& frame, size_t seed = 0);
