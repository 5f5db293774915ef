#pragma once

// The HAR 1.2 objects the export writes. Optional members are left out when absent, never written as null.

#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>

struct HARCreator {
    QString name;
    QString version;
};

struct HARPageTimings {
    std::int64_t onContentLoad = -1;
    std::int64_t onLoad = -1;
};

struct HARPage {
    QString startedDateTime;
    QString id;
    QString title;
    HARPageTimings pageTimings;
};

struct HARHeader {
    QString name;
    QString value;
    bool operator==(const HARHeader&) const = default;
};

struct HARQuery {
    QString name;
    QString value;
    bool operator==(const HARQuery&) const = default;
};

struct HARPostData {
    QString mimeType;
    QString text;
    QString encoding;
    std::optional<QString> comment;
};

struct HARContent {
    std::int64_t size = 0;
    std::optional<std::int64_t> compression;
    QString mimeType;
    std::optional<QString> text;
    std::optional<QString> encoding;
    std::optional<QString> comment;
};

struct HARCache {};

struct HARTimings {
    std::int64_t blocked = -1;
    std::int64_t dns = -1;
    std::int64_t connect = -1;
    std::int64_t send = 0;
    double wait = 0;
    std::int64_t receive = 0;
    std::int64_t ssl = -1;
};

struct HARRequest {
    QString method;
    QString url;
    QString httpVersion;
    QList<QString> cookies;
    QList<HARHeader> headers;
    QList<HARQuery> queryString;
    std::optional<HARPostData> postData;
    std::int64_t headersSize = -1;
    std::int64_t bodySize = 0;
};

struct HARResponse {
    std::int64_t status = 0;
    QString statusText;
    QString httpVersion;
    QList<QString> cookies;
    QList<HARHeader> headers;
    HARContent content;
    QString redirectURL;
    std::int64_t headersSize = -1;
    std::int64_t bodySize = 0;
};

// What a capture shows that HAR has no member for, kept in the entry's "_capture" so a saved session reopens
// as it was: an exchange that failed (status 0 with its reason), the response body as received where the
// content holds it decoded (another coder makes other bytes), the whole size of a body cut at the capture
// limit, why a body was not kept, and the marks.
struct HARCapture {
    std::optional<QString> receivedBody; // Base64
    std::optional<std::int64_t> requestWholeSize;
    std::optional<std::int64_t> responseWholeSize;
    std::optional<QString> requestNotKept;
    std::optional<QString> responseNotKept;
    bool failed = false;
    bool mapLocal = false;
    bool breakpointUserAbort = false;
    bool webSocket = false;

    bool isEmpty() const {
        return !failed && !receivedBody && !requestWholeSize && !responseWholeSize && !requestNotKept &&
               !responseNotKept && !mapLocal && !breakpointUserAbort && !webSocket;
    }
};

struct HAREntry {
    QString pageref;
    QString startedDateTime;
    double time = 0;
    HARRequest request;
    HARResponse response;
    HARCache cache;
    HARTimings timings;
    HARCapture capture;
};

struct HARLog {
    QString version;
    HARCreator creator;
    QList<HARPage> pages;
    QList<HAREntry> entries;
};

struct HARRoot {
    HARLog log;
};

// JSON of the whole document; object keys come out in ascending order.
nlohmann::json harRootToJson(const HARRoot& root);
// The same for one of its entries.
nlohmann::json harEntryToJson(const HAREntry& entry);
