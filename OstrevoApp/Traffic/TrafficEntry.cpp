#include "Traffic/TrafficEntry.h"

#include "Traffic/TrafficRow.h"

#include "Platform/Json.h"

#include <QHashFunctions>

#include <algorithm>

using nlohmann::json;

std::optional<QString> lookupHeader(const HeaderMap& headers, const QString& name) {
    auto exact = headers.constFind(name);
    if (exact != headers.constEnd()) {
        return exact.value();
    }
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0) {
            return it.value();
        }
    }
    return std::nullopt;
}

namespace {

std::optional<QString> requiredString(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(it->get_ref<const std::string&>());
}

std::optional<quint64> requiredUInt64(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) {
        return std::nullopt;
    }
    if (it->is_number_unsigned()) {
        return it->get<quint64>();
    }
    if (it->is_number_integer() && it->get<qint64>() >= 0) {
        return static_cast<quint64>(it->get<qint64>());
    }
    return std::nullopt;
}

std::optional<HeaderMap> requiredHeaders(const json& object) {
    auto it = object.find("headers");
    if (it == object.end() || !it->is_object()) {
        return std::nullopt;
    }
    HeaderMap headers;
    for (auto h = it->begin(); h != it->end(); ++h) {
        if (!h->is_string()) {
            return std::nullopt;
        }
        headers.insert(QString::fromStdString(h.key()), QString::fromStdString(h->get_ref<const std::string&>()));
    }
    return headers;
}

// A body never makes reading fail: integers that fit 64 bits give their low 8 bits (0-255 stay as they
// are); anything else gives an empty body.
QByteArray lenientBody(const json& object) {
    auto it = object.find("body");
    if (it == object.end() || !it->is_array() || it->empty()) {
        return {};
    }
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(it->size()));
    for (const auto& element : *it) {
        if (element.is_number_unsigned()) {
            const auto v = element.get<std::uint64_t>();
            if (v > static_cast<std::uint64_t>(INT64_MAX)) {
                return {};
            }
            bytes.append(static_cast<char>(v & 0xFF));
        } else if (element.is_number_integer()) {
            bytes.append(static_cast<char>(static_cast<std::uint64_t>(element.get<std::int64_t>()) & 0xFF));
        } else {
            return {};
        }
    }
    return bytes;
}

json bodyToJson(const QByteArray& body) {
    json array = json::array();
    auto& raw = array.get_ref<json::array_t&>();
    raw.reserve(static_cast<size_t>(body.size()));
    for (char c : body) {
        raw.emplace_back(static_cast<unsigned>(static_cast<unsigned char>(c)));
    }
    return array;
}

json headersToJson(const HeaderMap& headers) {
    json object = json::object();
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it) {
        object[it.key().toStdString()] = it.value().toStdString();
    }
    return object;
}

// Absent or null reads as false; any other non-boolean fails the entry.
bool readFlag(const json& object, const char* key, bool& ok) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return false;
    }
    if (!it->is_boolean()) {
        ok = false;
        return false;
    }
    return it->get<bool>();
}

} // namespace

std::optional<HttpRequest> HttpRequest::fromJson(const json& object) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    HttpRequest r;
    auto method = requiredString(object, "method");
    auto url = requiredString(object, "url");
    auto path = requiredString(object, "path");
    auto version = requiredString(object, "version");
    auto headers = requiredHeaders(object);
    auto timestamp = requiredUInt64(object, "timestamp");
    if (!method || !url || !path || !version || !headers || !timestamp) {
        return std::nullopt;
    }
    r.method = *method;
    r.url = *url;
    r.path = *path;
    r.version = *version;
    r.headers = std::move(*headers);
    r.body = lenientBody(object);
    r.timestamp = *timestamp;
    r.sharePathText();
    return r;
}

void HttpRequest::sharePathText() {
    const qsizetype at = url.size() - path.size();
    if (path.isEmpty() || at < 0 || !url.data_ptr().d_ptr() ||
        url.data_ptr().d_ptr() == path.data_ptr().d_ptr() || QStringView(url).sliced(at) != path) {
        return;
    }
    // A copy of url's pointer holds one more reference to its text; Qt's strings may start inside their
    // block, and a tail keeps url's terminating zero.
    QString::DataPointer tail = url.data_ptr();
    tail.ptr += at;
    tail.size = path.size();
    path = QString(std::move(tail));
}

json HttpRequest::toJson() const {
    return json{{"method", method.toStdString()},   {"url", url.toStdString()},
                {"path", path.toStdString()},       {"version", version.toStdString()},
                {"headers", headersToJson(headers)}, {"body", bodyToJson(body)},
                {"timestamp", timestamp}};
}

std::optional<HttpResponse> HttpResponse::fromJson(const json& object) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    auto code = object.find("status_code");
    if (code == object.end() || !code->is_number_integer()) {
        return std::nullopt;
    }
    if (code->is_number_unsigned() ? code->get<std::uint64_t>() > 65535
                                   : (code->get<std::int64_t>() < 0 || code->get<std::int64_t>() > 65535)) {
        return std::nullopt;
    }
    auto statusText = requiredString(object, "status_text");
    auto version = requiredString(object, "version");
    auto headers = requiredHeaders(object);
    auto timestamp = requiredUInt64(object, "timestamp");
    if (!statusText || !version || !headers || !timestamp) {
        return std::nullopt;
    }
    HttpResponse r;
    r.statusCode = static_cast<quint16>(code->get<std::int64_t>());
    r.statusText = *statusText;
    r.version = *version;
    r.headers = std::move(*headers);
    r.body = lenientBody(object);
    r.timestamp = *timestamp;
    return r;
}

json HttpResponse::toJson() const {
    return json{{"status_code", statusCode},          {"status_text", statusText.toStdString()},
                {"version", version.toStdString()},   {"headers", headersToJson(headers)},
                {"body", bodyToJson(body)},           {"timestamp", timestamp}};
}

std::optional<TrafficEntry> TrafficEntry::fromJson(const json& object) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    auto id = requiredString(object, "id");
    auto host = requiredString(object, "host");
    auto scheme = requiredString(object, "scheme");
    auto requestIt = object.find("request");
    if (!id || !host || !scheme || requestIt == object.end() || !requestIt->is_object()) {
        return std::nullopt;
    }
    auto request = HttpRequest::fromJson(*requestIt);
    if (!request) {
        return std::nullopt;
    }
    TrafficEntry e;
    e.id = *id;
    e.host = *host;
    e.scheme = *scheme;
    e.request = std::move(*request);

    auto responseIt = object.find("response");
    if (responseIt != object.end() && !responseIt->is_null()) {
        auto response = HttpResponse::fromJson(*responseIt);
        if (!response) {
            return std::nullopt;
        }
        e.response = std::move(*response);
    }
    auto durationIt = object.find("duration_ms");
    if (durationIt != object.end() && !durationIt->is_null()) {
        auto duration = requiredUInt64(object, "duration_ms");
        if (!duration) {
            return std::nullopt;
        }
        e.durationMs = *duration;
    }
    auto appIt = object.find("app_name");
    if (appIt != object.end() && !appIt->is_null()) {
        if (!appIt->is_string()) {
            return std::nullopt;
        }
        e.appName = QString::fromStdString(appIt->get_ref<const std::string&>());
    }
    const auto notKept = [&object](const char* key, bool& ok) -> std::optional<QString> {
        const auto it = object.find(key);
        if (it == object.end() || it->is_null()) {
            return std::nullopt;
        }
        if (!it->is_string()) {
            ok = false;
            return std::nullopt;
        }
        return QString::fromStdString(it->get_ref<const std::string&>());
    };
    bool notKeptOk = true;
    e.request.bodyNotKept = notKept("request_body_not_kept", notKeptOk);
    if (e.response) {
        e.response->bodyNotKept = notKept("response_body_not_kept", notKeptOk);
    }
    if (!notKeptOk) {
        return std::nullopt;
    }
    // A body cut at the core's capture limit: how large it was in full.
    bool cutOk = true;
    const auto cutSize = [&object, &cutOk](const char* flag, const char* size) -> std::optional<quint64> {
        const bool cut = readFlag(object, flag, cutOk);
        const auto whole = object.find(size);
        if (whole == object.end() || whole->is_null()) {
            return std::nullopt;
        }
        const auto value = requiredUInt64(object, size);
        if (!value) {
            cutOk = false;
            return std::nullopt;
        }
        return cut ? std::optional<quint64>(*value) : std::nullopt;
    };
    e.request.cutBodySize = cutSize("request_body_truncated", "request_body_size");
    const auto responseCut = cutSize("response_body_truncated", "response_body_size");
    if (e.response) {
        e.response->cutBodySize = responseCut;
    }
    if (!cutOk) {
        return std::nullopt;
    }
    bool ok = true;
    e.mapLocal = readFlag(object, "map_local", ok);
    e.isWebSocket = readFlag(object, "is_websocket", ok);
    e.breakpointUserAbort = readFlag(object, "breakpoint_user_abort", ok);
    e.receiving = readFlag(object, "receiving", ok);
    if (!ok) {
        return std::nullopt;
    }
    return e;
}

json TrafficEntry::toJson() const {
    json object{{"id", id.toStdString()},
                {"host", host.toStdString()},
                {"scheme", scheme.toStdString()},
                {"request", request.toJson()}};
    if (response) {
        object["response"] = response->toJson();
    }
    if (durationMs) {
        object["duration_ms"] = *durationMs;
    }
    if (appName) {
        object["app_name"] = appName->toStdString();
    }
    if (request.cutBodySize) {
        object["request_body_truncated"] = true;
        object["request_body_size"] = *request.cutBodySize;
    }
    if (response && response->cutBodySize) {
        object["response_body_truncated"] = true;
        object["response_body_size"] = *response->cutBodySize;
    }
    if (request.bodyNotKept) {
        object["request_body_not_kept"] = request.bodyNotKept->toStdString();
    }
    if (response && response->bodyNotKept) {
        object["response_body_not_kept"] = response->bodyNotKept->toStdString();
    }
    if (mapLocal) {
        object["map_local"] = true;
    }
    if (isWebSocket) {
        object["is_websocket"] = true;
    }
    if (receiving) {
        object["receiving"] = true;
    }
    if (breakpointUserAbort) {
        object["breakpoint_user_abort"] = true;
    }
    return object;
}

QByteArray TrafficEntry::toJsonBytes() const { return Platform::Json::dumpBytes(toJson()); }

std::optional<QList<TrafficEntry>> TrafficEntry::listFromJson(const char* data, qsizetype length) {
    if (!data || length <= 0) {
        return std::nullopt;
    }
    json array = json::parse(data, data + length, nullptr, false);
    if (array.is_discarded() || !array.is_array()) {
        return std::nullopt;
    }
    QList<TrafficEntry> entries;
    entries.reserve(static_cast<qsizetype>(array.size()));
    for (const auto& element : array) {
        auto entry = fromJson(element);
        if (!entry) {
            return std::nullopt;
        }
        entries.append(std::move(*entry));
    }
    return entries;
}

std::optional<TrafficEntry> TrafficEntry::fromJsonText(const QByteArray& data) {
    json object = json::parse(data.constBegin(), data.constEnd(), nullptr, false);
    if (object.is_discarded()) {
        return std::nullopt;
    }
    return fromJson(object);
}

bool TrafficHead::sameFields(const TrafficHead& other) const {
    return id == other.id && host == other.host && scheme == other.scheme && request == other.request &&
           response == other.response && durationMs == other.durationMs && appName == other.appName &&
           mapLocal == other.mapLocal && isWebSocket == other.isWebSocket &&
           breakpointUserAbort == other.breakpointUserAbort && receiving == other.receiving;
}

namespace {
size_t headersHash(const HeaderMap& headers, size_t seed) {
    // Order-independent: a sum of per-pair hashes.
    size_t sum = 0;
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it) {
        sum += qHashMulti(0, it.key(), it.value());
    }
    return qHashMulti(seed, sum);
}
} // namespace

size_t qHash(const HttpRequest& r, size_t seed) {
    return qHashMulti(seed, r.method, r.url, r.path, r.version, headersHash(r.headers, 0), r.body, r.timestamp);
}

size_t qHash(const HttpResponse& r, size_t seed) {
    return qHashMulti(seed, r.statusCode, r.statusText, r.version, headersHash(r.headers, 0), r.body,
                      r.timestamp);
}

TrafficEntry TrafficEntry::merged(const TrafficEntry& incoming, bool keepRequestBody) const {
    if (id != incoming.id) {
        return incoming;
    }
    TrafficEntry result = incoming;
    // A body kept from this copy keeps its capture limit too: a copy without the body (a list row) does
    // not know that the body was cut.
    if (keepRequestBody && incoming.request.body.isEmpty() && !request.body.isEmpty()) {
        result.request.body = request.body;
        if (request.cutBodySize) {
            result.request.cutBodySize = request.cutBodySize;
        }
    }
    if (!incoming.response) {
        result.response = response;
    } else if (response) {
        if (response->body.size() > incoming.response->body.size()) {
            result.response->body = response->body;
            if (response->cutBodySize) {
                result.response->cutBodySize = response->cutBodySize;
            }
        }
        if (response->statusCode == incoming.response->statusCode &&
            incoming.response->statusText.trimmed().isEmpty() && !response->statusText.trimmed().isEmpty()) {
            result.response->statusText = response->statusText;
        }
    }
    result.mapLocal = mapLocal || incoming.mapLocal;
    result.isWebSocket = isWebSocket || incoming.isWebSocket;
    result.breakpointUserAbort = breakpointUserAbort || incoming.breakpointUserAbort;
    return result;
}

bool TrafficEntry::mergeKeeps(const TrafficEntry& incoming, bool keepRequestBody) const {
    if (id != incoming.id) {
        return false;
    }
    if (keepRequestBody && incoming.request.body.isEmpty() && !request.body.isEmpty()) {
        return true;
    }
    if (!incoming.response) {
        if (response) {
            return true;
        }
    } else if (response) {
        if (response->body.size() > incoming.response->body.size()) {
            return true;
        }
        if (response->statusCode == incoming.response->statusCode &&
            incoming.response->statusText.trimmed().isEmpty() && !response->statusText.trimmed().isEmpty()) {
            return true;
        }
    }
    return (mapLocal && !incoming.mapLocal) || (isWebSocket && !incoming.isWebSocket) ||
           (breakpointUserAbort && !incoming.breakpointUserAbort);
}

TrafficEntry TrafficEntry::mergedKeepingHeaders(const TrafficEntry& incoming, bool keepRequestBody) const {
    TrafficEntry result = merged(incoming, keepRequestBody);
    if (id != incoming.id) {
        return result;
    }
    if (incoming.request.headers.size() < request.headers.size()) {
        result.request.headers = request.headers;
    }
    if (result.response && response && incoming.response &&
        incoming.response->headers.size() < response->headers.size()) {
        result.response->headers = response->headers;
    }
    return result;
}

TrafficEntry TrafficEntry::updatedBy(const TrafficRow& row) const {
    if (id != row.id) {
        return TrafficEntry(row);
    }
    // The row's copy with this one's headers and bodies: a row holds only some headers and no body.
    TrafficEntry incoming(row);
    incoming.request.headers = request.headers;
    incoming.request.body = request.body;
    incoming.request.cutBodySize = request.cutBodySize;
    if (incoming.response && response) {
        incoming.response->headers = response->headers;
    }
    return merged(incoming, true);
}

QString TrafficHead::clientName() const {
    if (appName && !appName->isEmpty()) {
        const QString trimmed = appName->trimmed();
        if (trimmed.isEmpty() || trimmed.compare(QStringLiteral("unknown"), Qt::CaseInsensitive) == 0) {
            return QStringLiteral("Unknown");
        }
        return *appName;
    }
    const auto userAgent = request.headerValue(QStringLiteral("user-agent"));
    if (!userAgent || userAgent->trimmed().isEmpty()) {
        return QStringLiteral("Unknown");
    }
    for (const char* name : {"x-app-name", "app-name", "x-client-name"}) {
        if (auto value = request.headerValue(QString::fromLatin1(name))) {
            return *value;
        }
    }
    return userAgent->trimmed().toLower();
}
