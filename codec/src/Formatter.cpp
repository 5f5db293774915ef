// The display decoding of a body: status notes, transfer and content codings, gRPC and protobuf, text, JSON,
// FlatBuffers and the labelled hex dump.
#include "codec/BodyCodec.h"
#include "codec/BodyDecoding.h"

#include <cctype>
#include <future>
#include <system_error>
#include <utility>

namespace ostrevo::codec {
namespace {

std::string lower(std::string_view s) {
    std::string r(s);
    for (char& c : r) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return r;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

bool contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

std::string_view trimSpaces(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

// Bodies from this size on have their JSON parsed beside the text check.
constexpr std::size_t kParallelJsonBytes = 256 * 1024;

// The first character after whitespace opens an object or an array: only those can be JSON here (the same
// test that looksLikeJSONText makes before it parses).
bool startsLikeJsonContainer(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) {
        ++i;
    }
    return i < s.size() && (s[i] == '{' || s[i] == '[');
}

bool hasGzipMagic(std::string_view b) {
    return b.size() >= 2 && static_cast<unsigned char>(b[0]) == 0x1F &&
           static_cast<unsigned char>(b[1]) == 0x8B;
}

std::string binaryLabel(const std::string& type, bool flatBuffers) {
    const std::string mediaType(trimSpaces(std::string_view(type).substr(0, type.find(';'))));
    const bool isText = type.rfind("text/", 0) == 0;
    if (flatBuffers) {
        if (isText && !contains(type, "html")) {
            return "FlatBuffers binary (Content-Type mismatch: " + mediaType + ")";
        }
        return "FlatBuffers binary";
    }
    if (contains(type, "protobuf")) {
        return "Protocol Buffer";
    }
    if (contains(type, "octet-stream")) {
        return "Binary";
    }
    if (contains(type, "image/")) {
        return "Image";
    }
    if (isText && !contains(type, "html")) {
        return "Binary (Content-Type mismatch: " + mediaType + ")";
    }
    if (type.empty()) {
        return "Binary";
    }
    std::size_t start = 0;
    while (start <= type.size()) {
        std::size_t semi = type.find(';', start);
        if (semi == std::string::npos) {
            semi = type.size();
        }
        if (semi > start) {
            return std::string(trimSpaces(std::string_view(type).substr(start, semi - start)));
        }
        start = semi + 1;
    }
    return "Binary";
}

std::string joinLabel(const std::vector<std::string>& steps, const std::string& kind) {
    std::string label;
    for (const std::string& s : steps) {
        label += s + " · ";
    }
    return label + kind;
}

} // namespace

std::optional<std::string> headerValue(const HeaderList& headers, std::string_view name) {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoreCase(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

namespace {

// 204/205/304 and 1xx carry no body; bytes sent anyway are reported, not decoded.
std::optional<FormattedText> statusNote(std::optional<int> statusCode, std::size_t n) {
    if (!statusCode) {
        return std::nullopt;
    }
    const int code = *statusCode;
    std::string note;
    if (code == 204 || code == 205) {
        note = "[No body expected for " + std::to_string(code) + "; server sent " + std::to_string(n) + " bytes]";
    } else if (code == 304) {
        note = "[No body expected for 304 Not Modified; server sent " + std::to_string(n) + " bytes]";
    } else if (code >= 100 && code <= 199) {
        note = "[Informational " + std::to_string(code) + "; " + std::to_string(n) + " bytes]";
    }
    if (note.empty()) {
        return std::nullopt;
    }
    return n == 0 ? FormattedText{"", false, false, "Empty"} : FormattedText{note, false, false, "Status note"};
}

// The body's bytes after each coding step. Each step reads the previous one's bytes in place; only a step
// that changes them makes a copy, owned here, so this is filled in place and never moved.
struct DecodingSteps {
    std::string dechunked;
    std::string inflated;
    std::string_view bytes;
    std::vector<std::string> steps;
    bool tooLarge = false;

    explicit DecodingSteps(std::string_view body) : bytes(body) {}
    DecodingSteps(const DecodingSteps&) = delete;
    DecodingSteps& operator=(const DecodingSteps&) = delete;
};

// A declared transfer coding is undone forgivingly (captures may stop mid-body); a sniffed one only when the
// framing is complete, so text that merely starts like a size line is left alone.
void undoTransferCoding(DecodingSteps& d, const std::string& transfer) {
    std::optional<std::string> plain;
    if (contains(transfer, "chunked")) {
        plain = decodeChunkedBody(d.bytes);
    } else if (looksChunked(d.bytes)) {
        plain = dechunk(d.bytes);
    }
    if (plain) {
        d.dechunked = std::move(*plain);
        d.bytes = d.dechunked;
        d.steps.emplace_back("chunked");
    }
}

void undoContentCoding(DecodingSteps& d, std::string_view coding) {
    DecodeStatus status = DecodeStatus::Ok;
    if (coding.empty() || coding == "identity") {
        if (!hasGzipMagic(d.bytes)) {
            return;
        }
        status = gunzip(d.bytes, d.inflated);
        if (status == DecodeStatus::Ok) {
            d.steps.emplace_back("gzip");
        }
    } else {
        status = decodeContentEncodingTo(coding, d.bytes, d.inflated, kMaxDecodedBodySize, &d.steps);
    }
    if (status == DecodeStatus::Ok) {
        d.bytes = d.inflated;
    } else {
        d.tooLarge = status == DecodeStatus::TooLarge;
    }
}

std::optional<FormattedText> formatTypedProtobuf(const DecodingSteps& d, const std::string& rawType,
                                                 const std::string& type) {
    if (contains(type, "grpc")) {
        if (auto text = decodeGrpc(rawType, d.bytes)) {
            return FormattedText{std::move(*text), false, false, joinLabel(d.steps, "gRPC")};
        }
    }
    if (auto dump = dumpProtobufWireFormat(d.bytes, 0)) {
        return FormattedText{std::move(*dump), false, false, joinLabel(d.steps, "Protocol Buffer")};
    }
    return std::nullopt;
}

std::optional<FormattedText> formatAsText(const DecodingSteps& d, const std::string& type) {
    const bool jsonTyped = contains(type, "json");
    const std::string_view decoded = d.bytes;
    // A large body that may be JSON is parsed while its text is checked: the two take about as long, and
    // UTF-8 bytes are their own text.
    std::future<std::optional<std::string>> prettyAhead;
    if (decoded.size() >= kParallelJsonBytes && (jsonTyped || startsLikeJsonContainer(decoded))) {
        try {
            prettyAhead = std::async(std::launch::async, [decoded] { return prettyPrintedJson(decoded); });
        } catch (const std::system_error&) {
            // No thread to spare: parsed after the text check instead.
        }
    }
    std::optional<DecodedText> text = decodeBodyText(decoded, charsetFromContentType(type));
    if (!text) {
        return std::nullopt;
    }
    if (jsonTyped || startsLikeJsonContainer(text->text)) {
        const bool sameText = prettyAhead.valid() && text->encoding == TextEncoding::Utf8 &&
                              text->text.size() == decoded.size();
        if (auto pretty = sameText ? prettyAhead.get() : prettyPrintedJson(text->text)) {
            return FormattedText{std::move(*pretty), true, false, joinLabel(d.steps, "JSON")};
        }
        if (jsonTyped) {
            return FormattedText{std::move(text->text), true, false, joinLabel(d.steps, "JSON")};
        }
    }
    const std::string kind = "Text (" + std::string(encodingName(text->encoding)) + ")";
    return FormattedText{std::move(text->text), false, false, joinLabel(d.steps, kind)};
}

FormattedText binaryDump(const DecodingSteps& d, const std::string& type, bool flatBuffers, std::size_t n) {
    const std::string_view decoded = d.bytes;
    const std::size_t m = decoded.size();
    const std::string label = binaryLabel(type, flatBuffers);
    const std::string sizeText =
        m == n ? std::to_string(m) + " bytes"
               : std::to_string(m) + " bytes (decompressed from " + std::to_string(n) + ")";
    if (flatBuffers) {
        return {describeFlatBuffers(decoded, label, sizeText), false, true, joinLabel(d.steps, label)};
    }
    std::string note;
    if (d.tooLarge) {
        note = "\nDecompressed body exceeds the " + std::to_string(kMaxDecodedBodySize / (1024 * 1024)) +
               " MB display limit — showing the compressed bytes.\n";
    } else if (hasGzipMagic(decoded)) {
        note = "\nGzip decompression failed — body may be truncated or chunked.\n";
    }
    std::string dump = "[" + label + " — " + sizeText + "]" + note + "\n\n" + hexDump(decoded.substr(0, 512));
    if (m > 512) {
        dump += "\n\n… (" + std::to_string(m - 512) + " more bytes — use Raw tab for full content)";
    }
    return {std::move(dump), false, true, joinLabel(d.steps, label)};
}

} // namespace

FormattedText formatBody(std::string_view body, const HeaderList& headers, std::optional<int> statusCode) {
    const std::size_t n = body.size();
    if (auto note = statusNote(statusCode, n)) {
        return std::move(*note);
    }
    if (n == 0) {
        return {"", false, false, "Empty"};
    }
    const std::string rawType = headerValue(headers, "content-type").value_or("");
    const std::string type = lower(rawType);
    const bool protobufTyped = contains(type, "protobuf") || contains(type, "grpc");

    DecodingSteps d(body);
    undoTransferCoding(d, lower(headerValue(headers, "transfer-encoding").value_or("")));
    const std::string coding = lower(headerValue(headers, "content-encoding").value_or(""));
    undoContentCoding(d, trimSpaces(coding));

    // A stream that inflates past the limit is compressed data, however its bytes happen to read.
    if (d.tooLarge) {
        return binaryDump(d, type, false, n);
    }
    if (protobufTyped) {
        if (auto typed = formatTypedProtobuf(d, rawType, type)) {
            return std::move(*typed);
        }
    }
    const bool flatBuffers = looksLikeFlatBuffers(d.bytes);
    if (auto text = formatAsText(d, type)) {
        return std::move(*text);
    }
    if (!protobufTyped && !flatBuffers) {
        if (auto dump = dumpProtobufWireFormat(d.bytes, 0)) {
            return {"[Binary (decoded as Protobuf wire format) — " + std::to_string(d.bytes.size()) + " bytes]\n" +
                        *dump,
                    false, false, joinLabel(d.steps, "Protocol Buffer")};
        }
    }
    return binaryDump(d, type, flatBuffers, n);
}

DecodedBody decodeResponseBody(int statusCode, const HeaderList& headers, std::string_view body) {
    FormattedText f = formatBody(body, headers, statusCode);
    return {std::move(f.label), std::move(f.text), f.isJson, f.isBinary};
}

namespace {

constexpr std::pair<int, std::string_view> kStatusReasonPhrases[] = {
    {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {103, "Early Hints"}, {200, "OK"},
    {201, "Created"}, {202, "Accepted"}, {203, "Non-Authoritative Information"}, {204, "No Content"},
    {205, "Reset Content"}, {206, "Partial Content"}, {207, "Multi-Status"}, {208, "Already Reported"},
    {226, "IM Used"}, {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"},
    {304, "Not Modified"}, {305, "Use Proxy"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"},
    {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"}, {404, "Not Found"},
    {405, "Method Not Allowed"}, {406, "Not Acceptable"}, {407, "Proxy Authentication Required"},
    {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"}, {411, "Length Required"},
    {412, "Precondition Failed"}, {413, "Content Too Large"}, {414, "URI Too Long"},
    {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"}, {417, "Expectation Failed"},
    {418, "I'm a teapot"}, {421, "Misdirected Request"}, {422, "Unprocessable Content"}, {423, "Locked"},
    {424, "Failed Dependency"}, {425, "Too Early"}, {426, "Upgrade Required"}, {428, "Precondition Required"},
    {429, "Too Many Requests"}, {431, "Request Header Fields Too Large"}, {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"}, {503, "Service Unavailable"},
    {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"}, {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"}, {508, "Loop Detected"}, {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

} // namespace

std::string_view reasonPhrase(int statusCode) {
    for (const auto& [code, phrase] : kStatusReasonPhrases) {
        if (code == statusCode) {
            return phrase;
        }
    }
    return "";
}

} // namespace ostrevo::codec
