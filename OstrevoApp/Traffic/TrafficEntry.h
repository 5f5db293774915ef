#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

using HeaderMap = QMap<QString, QString>;

// Header lookup shared by requests and responses: the exact name first, then any case.
std::optional<QString> lookupHeader(const HeaderMap& headers, const QString& name);

struct HttpRequest {
    QString method;
    QString url;
    QString path;
    QString version;
    HeaderMap headers;
    QByteArray body;
    quint64 timestamp = 0;
    // The whole body's size when the core kept only its first bytes (its capture limit).
    std::optional<quint64> cutBodySize;

    std::optional<QString> headerValue(const QString& name) const { return lookupHeader(headers, name); }

    static std::optional<HttpRequest> fromJson(const nlohmann::json& object);
    nlohmann::json toJson() const;

    bool operator==(const HttpRequest& other) const = default;
};

struct HttpResponse {
    quint16 statusCode = 0;
    QString statusText;
    QString version;
    HeaderMap headers;
    QByteArray body;
    quint64 timestamp = 0;
    std::optional<quint64> cutBodySize; // as for the request

    std::optional<QString> headerValue(const QString& name) const { return lookupHeader(headers, name); }

    static std::optional<HttpResponse> fromJson(const nlohmann::json& object);
    nlohmann::json toJson() const;

    bool operator==(const HttpResponse& other) const = default;
};

struct TrafficEntry {
    QString id;
    QString host;
    QString scheme;
    HttpRequest request;
    std::optional<HttpResponse> response;
    std::optional<quint64> durationMs;
    std::optional<QString> appName;
    bool mapLocal = false;
    bool isWebSocket = false;
    bool breakpointUserAbort = false;
    // A row of the captured list: only the headers the list reads, no bodies. The core holds the full entry.
    bool compact = false;

    static std::optional<TrafficEntry> fromJson(const nlohmann::json& object);
    nlohmann::json toJson() const;
    QByteArray toJsonBytes() const;

    // Reads a JSON array of entries all or nothing.
    static std::optional<QList<TrafficEntry>> listFromJson(const char* data, qsizetype length);
    static std::optional<QList<TrafficEntry>> listFromJson(const QByteArray& data) {
        return listFromJson(data.constData(), data.size());
    }
    static std::optional<TrafficEntry> fromJsonText(const QByteArray& data);

    // Equality of what a row shows: id, response presence, status code and text, duration and two flags.
    bool operator==(const TrafficEntry& other) const;
    // Every field equal, for round trips.
    bool identical(const TrafficEntry& other) const;

    // incoming, keeping what this copy has more of: bodies, the response, a status text, the marks, and
    // all headers when incoming is a compact row and this copy is not.
    TrafficEntry merged(const TrafficEntry& incoming, bool keepRequestBody) const;
    // Whether merged() keeps anything of this copy, i.e. gives more than incoming.
    bool mergeKeeps(const TrafficEntry& incoming, bool keepRequestBody) const;

    QString clientName() const;
};

size_t qHash(const TrafficEntry& entry, size_t seed = 0);
size_t qHash(const HttpRequest& request, size_t seed = 0);
size_t qHash(const HttpResponse& response, size_t seed = 0);

struct TrafficUpdate {
    QList<TrafficEntry> newEntries;
    QList<TrafficEntry> updatedEntries;
};

// Stable ascending sort by request timestamp.
void sortByRequestTimestamp(QList<TrafficEntry>& entries);

Q_DECLARE_METATYPE(TrafficEntry)
