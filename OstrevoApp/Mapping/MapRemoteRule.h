#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// A Map Remote rule: requests whose host matches sourcePattern go to another scheme, host and port. Values
// are stored as given; the engine decides which of them can work.
struct MapRemoteRule {
    QString id;
    bool enabled = true;
    QString sourcePattern;
    QString destinationScheme;
    QString destinationHost;
    std::optional<qint64> destinationPort;

    bool operator==(const MapRemoteRule& other) const = default;

    // A JSON array of rules, all or nothing.
    static std::optional<QList<MapRemoteRule>> listFromJson(const QByteArray& text);
    // Compact JSON array in list order.
    static QByteArray listToJsonBytes(const QList<MapRemoteRule>& rules);

    // "scheme://host" and ":port" when a port is present.
    QString destinationText() const;
};
