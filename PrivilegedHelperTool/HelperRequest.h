#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// One request of the helper's protocol, decoded strictly: anything not exactly of the known forms is
// refused, so nothing in a request can widen what the helper runs.
struct HelperRequest {
    enum class Operation { probe, enableProxy };

    static constexpr int maxFrameBytes = 64 * 1024;

    Operation operation = Operation::probe;
    bool privileged = false;
    QStringList services;

    // {"operation":"probe","privileged":b} or {"operation":"enableProxy","services":[...],"privileged":b};
    // no other key, no other type.
    static std::optional<HelperRequest> decode(const QByteArray& body);
    // The reply body: {"status":"ok"|"refused","output":text}.
    static QByteArray replyBody(bool ok, const QString& output);
    // A frame: four bytes of big-endian length, then the body.
    static QByteArray frame(const QByteArray& body);
};
