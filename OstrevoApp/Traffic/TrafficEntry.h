#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>

#include "Traffic/EntryId.h"
#include "Traffic/MessageBody.h"
#include "Traffic/OptionalNumber.h"
#include "Traffic/OptionalText.h"
#include "Traffic/SharedText.h"

#include <nlohmann/json_fwd.hpp>

#include <algorithm>
#include <optional>

using HeaderMap = QMap<QString, QString>;

// Header lookup shared by requests and responses: the exact name first, then any case.
std::optional<QString> lookupHeader(const HeaderMap& headers, const QString& name);

struct HttpRequest {
    SharedText method;
    QString url;
    // Mostly the end of url, sharing its text.
    QString path;
    SharedText version;
    HeaderMap headers;
    MessageBody body;
    quint64 timestamp = 0;
    // The whole body's size when the core kept only its first bytes (its capture limit).
    OptionalNumber cutBodySize;
    // Why the core kept no body at all (its body file could not be written).
    OptionalText bodyNotKept;

    std::optional<QString> headerValue(const QString& name) const { return lookupHeader(headers, name); }
    // When path is the end of url, makes it that end of url's own text: the two then hold one.
    void sharePathText();

    static std::optional<HttpRequest> fromJson(const nlohmann::json& object);
    nlohmann::json toJson() const;

    bool operator==(const HttpRequest& other) const = default;
};

struct HttpResponse {
    quint16 statusCode = 0;
    SharedText statusText;
    SharedText version;
    HeaderMap headers;
    MessageBody body;
    quint64 timestamp = 0;
    OptionalNumber cutBodySize; // as for the request
    OptionalText bodyNotKept;   // as for the request

    std::optional<QString> headerValue(const QString& name) const { return lookupHeader(headers, name); }

    static std::optional<HttpResponse> fromJson(const nlohmann::json& object);
    nlohmann::json toJson() const;

    bool operator==(const HttpResponse& other) const = default;
};

// What a row of the list and a full exchange share: who, where, the request and response heads and the
// marks. Code that reads no body and not every header (display texts, filters, sorting, grouping,
// indicators) takes this, so it serves rows and entries alike.
struct TrafficHead {
    EntryId id;
    SharedText host;
    SharedText scheme;
    HttpRequest request;
    std::optional<HttpResponse> response;
    OptionalNumber durationMs;
    OptionalText appName;
    bool mapLocal = false;
    bool isWebSocket = false;
    bool breakpointUserAbort = false;
    // The response body is still arriving (a stream, a long download): what came so far is held.
    bool receiving = false;

    // Every field equal. What a row of the list shows is compared by the traffic table's columns.
    bool sameFields(const TrafficHead& other) const;

    QString clientName() const;
};

struct TrafficRow;

// An exchange in full, bodies and every header included: as the core (or a file) holds it.
struct TrafficEntry : TrafficHead {
    TrafficEntry() = default;
    // An exchange known only by its head (its row, or what a breakpoint holds) until its full copy is read.
    explicit TrafficEntry(const TrafficHead& head) : TrafficHead(head) {}

    static std::optional<TrafficEntry> fromJson(const nlohmann::json& object);
    nlohmann::json toJson() const;
    QByteArray toJsonBytes() const;

    // Reads a JSON array of entries all or nothing.
    static std::optional<QList<TrafficEntry>> listFromJson(const char* data, qsizetype length);
    static std::optional<QList<TrafficEntry>> listFromJson(const QByteArray& data) {
        return listFromJson(data.constData(), data.size());
    }
    static std::optional<TrafficEntry> fromJsonText(const QByteArray& data);

    // Every field equal, for round trips.
    bool identical(const TrafficEntry& other) const { return sameFields(other); }

    // incoming, keeping what this copy has more of: bodies, the response, a status text and the marks.
    TrafficEntry merged(const TrafficEntry& incoming, bool keepRequestBody) const;
    // Whether merged() keeps anything of this copy, i.e. gives more than incoming.
    bool mergeKeeps(const TrafficEntry& incoming, bool keepRequestBody) const;
    // merged(), but where incoming holds fewer headers than this copy (it stands for a row of the list,
    // which keeps only some), this copy's headers stay.
    TrafficEntry mergedKeepingHeaders(const TrafficEntry& incoming, bool keepRequestBody) const;
    // What a newer row of this exchange says (its response, status, duration, marks) over this copy, whose
    // headers and bodies stay.
    TrafficEntry updatedBy(const TrafficRow& row) const;
};

size_t qHash(const HttpRequest& request, size_t seed = 0);
size_t qHash(const HttpResponse& response, size_t seed = 0);

// Stable ascending sort by request timestamp, of entries or rows.
template <typename Item> void sortByRequestTimestamp(QList<Item>& entries) {
    const auto earlier = [](const TrafficHead& a, const TrafficHead& b) {
        return a.request.timestamp < b.request.timestamp;
    };
    // Pushes arrive in order: checking is one pass, a stable sort would move every entry.
    if (!std::is_sorted(entries.cbegin(), entries.cend(), earlier)) {
        std::stable_sort(entries.begin(), entries.end(), earlier);
    }
}

Q_DECLARE_METATYPE(TrafficEntry)
