#include "Traffic/TrafficEntryReader.h"

#include "Platform/JsonOnDemand.h"

#include <cstdint>
#include <limits>

namespace od = simdjson::ondemand;
using namespace Platform::JsonOnDemand;

struct TrafficEntryReader::Parser {
    od::parser parser;
};

namespace {

bool readHeaders(od::value value, HeaderMap& out) {
    return forEachMember(value, [&](std::string_view key, od::value header) {
        QString text;
        if (!readString(header, text)) {
            return false;
        }
        out.insert(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())), text);
        return true;
    });
}

// A body never makes reading fail (the value is still checked): integers that fit 64 bits give their low
// 8 bits; anything else gives an empty body.
bool readBody(od::value value, QByteArray& out) {
    out.clear();
    od::json_type type;
    if (value.type().get(type)) {
        return false;
    }
    if (type != od::json_type::array) {
        return !skip(value);
    }
    od::array array;
    if (value.get_array().get(array)) {
        return false;
    }
    bool lenient = true;
    for (auto element : array) {
        od::value item;
        if (std::move(element).get(item)) {
            return false;
        }
        od::json_type itemType;
        if (item.type().get(itemType)) {
            return false;
        }
        if (itemType != od::json_type::number) {
            lenient = false;
            if (skip(item)) {
                return false;
            }
            continue;
        }
        od::number number;
        if (item.get_number().get(number)) {
            return false;
        }
        if (!lenient) {
            continue;
        }
        if (number.get_number_type() == od::number_type::signed_integer) {
            out.append(static_cast<char>(static_cast<std::uint64_t>(number.get_int64()) & 0xFF));
        } else {
            lenient = false; // beyond int64, or fractional
        }
    }
    if (!lenient) {
        out.clear();
    }
    return true;
}

// Absent or null reads as false; any other non-boolean fails the entry.
bool readFlag(od::value value, bool& out) {
    if (isNull(value)) {
        out = false;
        return true;
    }
    return !value.get_bool().get(out);
}

bool readRequest(od::value value, HttpRequest& out) {
    bool method = false, url = false, path = false, version = false, headers = false, timestamp = false;
    const bool read = forEachMember(value, [&](std::string_view key, od::value member) {
        if (key == "method") {
            return method = readString(member, out.method);
        }
        if (key == "url") {
            return url = readString(member, out.url);
        }
        if (key == "path") {
            return path = readString(member, out.path);
        }
        if (key == "version") {
            return version = readString(member, out.version);
        }
        if (key == "headers") {
            out.headers.clear();
            return headers = readHeaders(member, out.headers);
        }
        if (key == "body") {
            return readBody(member, out.body);
        }
        if (key == "timestamp") {
            std::uint64_t at = 0;
            timestamp = readUInt64(member, at);
            out.timestamp = at;
            return timestamp;
        }
        return !skip(member);
    });
    return read && method && url && path && version && headers && timestamp;
}

bool readStatusCode(od::value value, quint16& out) {
    od::json_type type;
    od::number number;
    if (value.type().get(type) || type != od::json_type::number || value.get_number().get(number)) {
        return false;
    }
    if (number.get_number_type() != od::number_type::signed_integer || number.get_int64() < 0 ||
        number.get_int64() > 65535) {
        return false;
    }
    out = static_cast<quint16>(number.get_int64());
    return true;
}

bool readResponse(od::value value, HttpResponse& out) {
    bool code = false, statusText = false, version = false, headers = false, timestamp = false;
    const bool read = forEachMember(value, [&](std::string_view key, od::value member) {
        if (key == "status_code") {
            return code = readStatusCode(member, out.statusCode);
        }
        if (key == "status_text") {
            return statusText = readString(member, out.statusText);
        }
        if (key == "version") {
            return version = readString(member, out.version);
        }
        if (key == "headers") {
            out.headers.clear();
            return headers = readHeaders(member, out.headers);
        }
        if (key == "body") {
            return readBody(member, out.body);
        }
        if (key == "timestamp") {
            std::uint64_t at = 0;
            timestamp = readUInt64(member, at);
            out.timestamp = at;
            return timestamp;
        }
        return !skip(member);
    });
    return read && code && statusText && version && headers && timestamp;
}

bool readEntry(od::value value, TrafficEntry& out) {
    bool id = false, host = false, scheme = false, request = false;
    const bool read = forEachMember(value, [&](std::string_view key, od::value member) {
        if (key == "id") {
            return id = readString(member, out.id);
        }
        if (key == "host") {
            return host = readString(member, out.host);
        }
        if (key == "scheme") {
            return scheme = readString(member, out.scheme);
        }
        if (key == "request") {
            out.request = HttpRequest();
            return request = readRequest(member, out.request);
        }
        if (key == "response") {
            if (isNull(member)) {
                out.response.reset();
                return true;
            }
            out.response.emplace();
            return readResponse(member, *out.response);
        }
        if (key == "duration_ms") {
            if (isNull(member)) {
                out.durationMs.reset();
                return true;
            }
            std::uint64_t duration = 0;
            if (!readUInt64(member, duration)) {
                return false;
            }
            out.durationMs = duration;
            return true;
        }
        if (key == "app_name") {
            if (isNull(member)) {
                out.appName.reset();
                return true;
            }
            QString name;
            if (!readString(member, name)) {
                return false;
            }
            out.appName = std::move(name);
            return true;
        }
        if (key == "map_local") {
            return readFlag(member, out.mapLocal);
        }
        if (key == "is_websocket") {
            return readFlag(member, out.isWebSocket);
        }
        if (key == "breakpoint_user_abort") {
            return readFlag(member, out.breakpointUserAbort);
        }
        return !skip(member);
    });
    return read && id && host && scheme && request;
}

} // namespace

TrafficEntryReader::TrafficEntryReader() : parser_(std::make_unique<Parser>()) {}

TrafficEntryReader::~TrafficEntryReader() = default;

std::optional<TrafficEntry> TrafficEntryReader::read(const char* data, std::size_t size, std::size_t readable) {
    if (!data || size == 0) {
        return std::nullopt;
    }
    od::document document;
    if (parser_->parser.iterate(padded(data, size, readable, scratch_)).get(document)) {
        return std::nullopt;
    }
    od::value root;
    if (document.get_value().get(root)) {
        return std::nullopt;
    }
    TrafficEntry entry;
    if (!readEntry(root, entry) || !atEnd(document)) {
        return std::nullopt;
    }
    return entry;
}
