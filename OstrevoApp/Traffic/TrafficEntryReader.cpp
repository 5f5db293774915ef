#include "Traffic/TrafficEntryReader.h"

#include "Platform/JsonOnDemand.h"
#include "Traffic/TrafficRowHeaders.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_map>

namespace od = simdjson::ondemand;
using namespace Platform::JsonOnDemand;

namespace {

struct ViewHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// Texts that recur from entry to entry (hosts, methods, versions, status texts, app names, header names and
// short values) are kept once and shared by every entry that holds them. Bounded: once full, a new text is
// no longer kept, only converted.
class TextPool {
public:
    SharedText text(std::string_view utf8) {
        if (utf8.size() > maxLength) {
            return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
        }
        if (const auto it = texts_.find(utf8); it != texts_.end()) {
            return it->second;
        }
        SharedText converted = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
        if (texts_.size() < maxTexts) {
            texts_.emplace(std::string(utf8), converted);
        }
        return converted;
    }

private:
    static constexpr std::size_t maxLength = 96;
    static constexpr std::size_t maxTexts = 32768;
    std::unordered_map<std::string, SharedText, ViewHash, std::equal_to<>> texts_;
};

} // namespace

struct TrafficEntryReader::Parser {
    od::parser parser;
    // Reads a header object on its own when its text is new.
    od::parser headerParser;
    TextPool texts;
    // Whole header sets by their JSON text: a client sends the same ones again and again.
    std::unordered_map<std::string, HeaderMap, ViewHash, std::equal_to<>> headerSets;
    std::unordered_map<std::string, HeaderMap, ViewHash, std::equal_to<>> responseHeaderSets;
    // Rows: the kept headers of a set by their names and values, so sets that differ only in headers a row
    // drops (dates, cookies, ids) share one.
    bool rows = false;
    std::unordered_map<std::string, HeaderMap, ViewHash, std::equal_to<>> rowSets;
    static constexpr std::size_t maxHeaderSets = 4096;
    // Sets with cookies or tokens are seldom sent twice; they are read each time rather than kept.
    static constexpr std::size_t maxHeaderSetText = 1024;
};

namespace {

using Parser = TrafficEntryReader::Parser;

bool readPooledString(od::value value, TextPool& pool, SharedText& out) {
    std::string_view text;
    if (value.get_string().get(text)) {
        return false;
    }
    out = pool.text(text);
    return true;
}

bool readHeaders(od::value value, Parser& parser, bool response, HeaderMap& out) {
    od::object object;
    std::string_view raw;
    if (value.get_object().get(object) || object.raw_json().get(raw)) {
        return false;
    }
    auto& sets = response ? parser.responseHeaderSets : parser.headerSets;
    if (const auto known = sets.find(raw); known != sets.end()) {
        out = known->second; // the same text was read and checked before
        return true;
    }
    // The text lies inside the reply, which is padded past its end, so it is read in place.
    od::document document;
    od::value root;
    if (parser.headerParser.iterate(raw.data(), raw.size(), raw.size() + simdjson::SIMDJSON_PADDING).get(document) ||
        document.get_value().get(root)) {
        return false;
    }
    HeaderMap headers;
    std::string kept;
    const bool read = forEachMember(root, [&](std::string_view key, od::value header) {
        std::string_view text;
        if (header.get_string().get(text)) {
            return false;
        }
        if (parser.rows && !(response ? TrafficRowHeaders::keepsResponseHeader(key)
                                      : TrafficRowHeaders::keepsRequestHeader(key))) {
            return true;
        }
        if (parser.rows) {
            kept.append(key).append(1, '\0').append(text).append(1, '\0');
        }
        headers.insert(parser.texts.text(key).text(), parser.texts.text(text).text());
        return true;
    });
    if (!read || !atEnd(document)) {
        return false;
    }
    if (parser.rows) {
        if (const auto known = parser.rowSets.find(kept); known != parser.rowSets.end()) {
            headers = known->second;
        } else if (parser.rowSets.size() < Parser::maxHeaderSets) {
            parser.rowSets.emplace(std::move(kept), headers);
        }
    }
    if (sets.size() < Parser::maxHeaderSets && raw.size() <= Parser::maxHeaderSetText) {
        sets.emplace(std::string(raw), headers);
    }
    out = std::move(headers);
    return true;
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

// Which of the members a request and a response both have were read; an entry missing one fails.
struct MessageMembers {
    bool version = false, headers = false, timestamp = false;
    bool complete() const { return version && headers && timestamp; }
};

// Reads a member that requests and responses both have; none for any other key, which the side reads itself.
template <typename Message>
std::optional<bool> readMessageMember(std::string_view key, od::value member, Parser& parser, bool response,
                                      Message& out, MessageMembers& seen) {
    if (key == "version") {
        return seen.version = readPooledString(member, parser.texts, out.version);
    }
    if (key == "headers") {
        out.headers.clear();
        return seen.headers = readHeaders(member, parser, response, out.headers);
    }
    if (key == "body") {
        QByteArray body;
        const bool read = readBody(member, body);
        out.body = std::move(body);
        return read;
    }
    if (key == "timestamp") {
        std::uint64_t at = 0;
        seen.timestamp = readUInt64(member, at);
        out.timestamp = at;
        return seen.timestamp;
    }
    return std::nullopt;
}

bool readRequest(od::value value, Parser& parser, HttpRequest& out) {
    bool method = false, url = false, path = false;
    MessageMembers members;
    const bool read = forEachMember(value, [&](std::string_view key, od::value member) {
        if (key == "method") {
            return method = readPooledString(member, parser.texts, out.method);
        }
        if (key == "url") {
            return url = readString(member, out.url);
        }
        if (key == "path") {
            return path = readString(member, out.path);
        }
        if (const auto shared = readMessageMember(key, member, parser, false, out, members)) {
            return *shared;
        }
        return !skip(member);
    });
    out.sharePathText();
    return read && method && url && path && members.complete();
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

bool readResponse(od::value value, Parser& parser, HttpResponse& out) {
    bool code = false, statusText = false;
    MessageMembers members;
    const bool read = forEachMember(value, [&](std::string_view key, od::value member) {
        if (key == "status_code") {
            return code = readStatusCode(member, out.statusCode);
        }
        if (key == "status_text") {
            return statusText = readPooledString(member, parser.texts, out.statusText);
        }
        if (const auto shared = readMessageMember(key, member, parser, true, out, members)) {
            return *shared;
        }
        return !skip(member);
    });
    return read && code && statusText && members.complete();
}

bool readEntry(od::value value, Parser& parser, TrafficHead& out) {
    bool id = false, host = false, scheme = false, request = false;
    // A body cut at the core's capture limit, in whatever order the keys come.
    bool requestCut = false, responseCut = false;
    std::optional<std::uint64_t> requestWhole, responseWhole;
    OptionalText requestNotKept, responseNotKept;
    const auto readWhole = [](od::value member, std::optional<std::uint64_t>& whole) {
        if (isNull(member)) {
            whole.reset();
            return true;
        }
        std::uint64_t size = 0;
        if (!readUInt64(member, size)) {
            return false;
        }
        whole = size;
        return true;
    };
    const bool read = forEachMember(value, [&](std::string_view key, od::value member) {
        if (key == "id") {
            std::string_view text;
            if (member.get_string().get(text)) {
                return false;
            }
            out.id = EntryId::fromUtf8(text);
            return id = true;
        }
        if (key == "host") {
            return host = readPooledString(member, parser.texts, out.host);
        }
        if (key == "scheme") {
            return scheme = readPooledString(member, parser.texts, out.scheme);
        }
        if (key == "request") {
            out.request = HttpRequest();
            return request = readRequest(member, parser, out.request);
        }
        if (key == "response") {
            if (isNull(member)) {
                out.response.reset();
                return true;
            }
            out.response.emplace();
            return readResponse(member, parser, *out.response);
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
            SharedText name;
            if (!readPooledString(member, parser.texts, name)) {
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
        if (key == "receiving") {
            return readFlag(member, out.receiving);
        }
        if (key == "request_body_truncated") {
            return readFlag(member, requestCut);
        }
        if (key == "response_body_truncated") {
            return readFlag(member, responseCut);
        }
        if (key == "request_body_not_kept") {
            SharedText text;
            if (!readPooledString(member, parser.texts, text)) {
                return false;
            }
            requestNotKept = std::move(text);
            return true;
        }
        if (key == "response_body_not_kept") {
            SharedText text;
            if (!readPooledString(member, parser.texts, text)) {
                return false;
            }
            responseNotKept = std::move(text);
            return true;
        }
        if (key == "request_body_size") {
            return readWhole(member, requestWhole);
        }
        if (key == "response_body_size") {
            return readWhole(member, responseWhole);
        }
        return !skip(member);
    });
    out.request.bodyNotKept = std::move(requestNotKept);
    if (out.response) {
        out.response->bodyNotKept = std::move(responseNotKept);
    }
    if (requestCut && requestWhole) {
        out.request.cutBodySize = *requestWhole;
    }
    if (responseCut && responseWhole && out.response) {
        out.response->cutBodySize = *responseWhole;
    }
    return read && id && host && scheme && request;
}

} // namespace

TrafficEntryReader::TrafficEntryReader(Form form) : parser_(std::make_unique<Parser>()) {
    parser_->rows = form == Form::row;
}

TrafficEntryReader::~TrafficEntryReader() = default;

bool TrafficEntryReader::readHead(const char* data, std::size_t size, std::size_t readable,
                                  TrafficHead& out) {
    if (!data || size == 0) {
        return false;
    }
    od::document document;
    if (parser_->parser.iterate(padded(data, size, readable, scratch_)).get(document)) {
        return false;
    }
    od::value root;
    if (document.get_value().get(root)) {
        return false;
    }
    return readEntry(root, *parser_, out) && atEnd(document);
}

std::optional<TrafficEntry> TrafficEntryReader::read(const char* data, std::size_t size,
                                                     std::size_t readable) {
    TrafficEntry entry;
    if (!readHead(data, size, readable, entry)) {
        return std::nullopt;
    }
    if (parser_->rows) {
        entry.request.body.clear();
        if (entry.response) {
            entry.response->body.clear();
        }
    }
    return entry;
}

std::optional<TrafficRow> TrafficEntryReader::readRow(const char* data, std::size_t size,
                                                      std::size_t readable, quint64 key) {
    TrafficHead head;
    if (!readHead(data, size, readable, head)) {
        return std::nullopt;
    }
    TrafficRow row = parser_->rows ? TrafficRow::ofKeptHead(std::move(head)) : TrafficRow(TrafficEntry(head));
    row.versionKey =
        key != 0 ? key : TrafficRow::versionKeyOf(QByteArrayView(data, static_cast<qsizetype>(size)));
    return row;
}
