#pragma once

#include "WebSocket/WsFrame.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

// The frames of one connection as the core reports them; every read is new (no equality).
struct WsSessionSnapshot {
    QString entryId;
    QList<WsFrame> frames;
    std::uint64_t connectedAtMs = 0;
    std::optional<std::uint64_t> closedAtMs;
    std::int64_t frameCount = 0;

    // All or nothing: any missing, null, mistyped or out-of-range value fails the whole reply. previous are
    // the frames of the last read of the same connection, whose unchanged payloads are shared.
    static std::optional<WsSessionSnapshot> read(const QByteArray& utf8, const QList<WsFrame>& previous = {});
};
