#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The proxy further up the line that the core forwards through. Fields hold what the user typed, unchecked.
struct UpstreamProxyConfig {
    bool enabled = false;
    QString host;
    qint64 port = 8080;
    QString username;
    QString password;
    QString bypassHosts = QStringLiteral("localhost, 127.0.0.1, ::1");

    bool operator==(const UpstreamProxyConfig& other) const = default;

    // Compact JSON with all six keys, in field order.
    QByteArray toJson() const;
    // Strict: all six keys with their types, else nothing (no per-field defaults).
    static std::optional<UpstreamProxyConfig> fromJson(const QByteArray& bytes);
    // Whether the core can use it: enabled, a host that is not blank, a port that fits TCP.
    bool isUsable() const;
};
