// The JSON text of entries: the snapshot and full forms, and the request and response alone.
#include "store/EntryJson.h"

#include "store/ByteScan.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ostrevo::core {

using namespace std::string_view_literals;
namespace {

bool needsEscape(unsigned char c) {
    return c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
}

// How many leading bytes of s need no escaping, eight at a time: every header name and value goes through
// here. Each flag below is exact for the lowest byte it marks (borrows only run upwards), so the lowest
// flagged byte of their union is the first that needs escaping.
template <class Word> Word escapeFlags(Word w) {
    constexpr Word ones = static_cast<Word>(0x0101010101010101ull);
    constexpr Word highs = static_cast<Word>(0x8080808080808080ull);
    const Word quote = w ^ (ones * '"');
    const Word slash = w ^ (ones * '\\');
    return (((w - ones * 0x20) & ~w) | ((quote - ones) & ~quote) | ((slash - ones) & ~slash) | w) & highs;
}

// The first byte of s at or after from that needs escaping, all bytes before from being plain; size when none.
// Read as words whose last one may reach back over bytes already looked at (those never flag).
template <class Word> std::size_t firstFlagged(std::string_view s, std::size_t from) {
    constexpr std::size_t n = sizeof(Word);
    for (;; from += n) {
        const std::size_t at = std::min(from, s.size() - n);
        Word w;
        std::memcpy(&w, s.data() + at, n);
        if (const Word flags = escapeFlags(w))
            return at + static_cast<std::size_t>(std::countr_zero(flags)) / 8;
        if (at + n >= s.size())
            return s.size();
    }
}

std::size_t plainPrefix(std::string_view s) {
    if constexpr (std::endian::native == std::endian::little) {
        // Most strings are short (methods, versions, header names): no byte-by-byte tail past four bytes.
        if (s.size() >= 8)
            return firstFlagged<std::uint64_t>(s, 0);
        if (s.size() >= 4)
            return firstFlagged<std::uint32_t>(s, 0);
    }
    std::size_t i = 0;
    while (i < s.size() && !needsEscape(static_cast<unsigned char>(s[i])))
        ++i;
    return i;
}

// Whether no byte of s needs escaping: every string of every version built is measured so, most of them short.
bool allPlain(std::string_view s) {
    const auto word = [](auto w) { return escapeFlags(w) != 0; };
    const auto byte = [](unsigned char c) { return needsEscape(c); };
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i slash = _mm_set1_epi8('\\');
    const auto sixteen = [&](const char* at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        // Compared as signed bytes: those from 0x80 up are negative, below a space as the control bytes.
        const __m128i bad = _mm_or_si128(_mm_cmplt_epi8(v, space),
                                         _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, slash)));
        return _mm_movemask_epi8(bad) != 0;
    };
    return !anyBytePicked(s, word, byte, sixteen);
#else
    return !anyBytePicked(s, word, byte);
#endif
}

// Decimal digits without a temporary string.
template <class Number> void appendNumber(std::string& out, Number v) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
}

} // namespace

// ASCII text is escaped inline, plain runs copied whole; anything else goes through nlohmann so invalid
// UTF-8 becomes U+FFFD.
void appendJsonString(std::string& out, std::string_view s) {
    const std::size_t plain = plainPrefix(s);
    if (plain == s.size()) {
        // One growth for the quotes and the text: most strings need no escaping.
        const std::size_t at = out.size();
        out.resize(at + plain + 2);
        char* to = out.data() + at;
        to[0] = '"';
        if (plain)
            std::memcpy(to + 1, s.data(), plain);
        to[plain + 1] = '"';
        return;
    }
    out += '"';
    out.append(s.data(), plain);
    for (std::size_t i = plain; i < s.size(); ++i) {
        if (static_cast<unsigned char>(s[i]) >= 0x80) {
            out.resize(out.size() - plain - 1);
            nlohmann::json j = std::string(s);
            out += j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            return;
        }
    }
    static constexpr char hex[] = "0123456789abcdef";
    for (std::size_t i = plain; i < s.size();) {
        const char c = s[i];
        const auto u = static_cast<unsigned char>(c);
        if (!needsEscape(u)) {
            std::size_t end = i + 1;
            while (end < s.size() && !needsEscape(static_cast<unsigned char>(s[end])))
                ++end;
            out.append(s.data() + i, end - i);
            i = end;
            continue;
        }
        ++i;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
            continue;
        }
        switch (c) {
        case '\n':
            out += "\\n"sv;
            break;
        case '\r':
            out += "\\r"sv;
            break;
        case '\t':
            out += "\\t"sv;
            break;
        case '\b':
            out += "\\b"sv;
            break;
        case '\f':
            out += "\\f"sv;
            break;
        default:
            out += "\\u00"sv;
            out += hex[u >> 4];
            out += hex[u & 15];
        }
    }
    out += '"';
}

namespace {

// Body bytes as a JSON array of integers at p, which has room for each byte as "255," and the brackets; the
// end of what it wrote.
char* writeBodyArray(char* p, std::string_view body) {
    *p++ = '[';
    bool first = true;
    for (unsigned char c : body) {
        if (!first)
            *p++ = ',';
        first = false;
        if (c >= 100) {
            *p++ = static_cast<char>('0' + c / 100);
            *p++ = static_cast<char>('0' + (c / 10) % 10);
        } else if (c >= 10) {
            *p++ = static_cast<char>('0' + c / 10);
        }
        *p++ = static_cast<char>('0' + c % 10);
    }
    *p++ = ']';
    return p;
}

// Where the entry's text goes. Three kinds: one measures it (and sees whether any string needs escaping), one
// writes it into room measured ahead, without a check or a growth per piece, and one appends to a string,
// escaping as it goes. The entry's shape is written once, for all three.
class JsonMeasure {
public:
    void text(std::string_view s) { size_ += s.size(); }
    void string(std::string_view s) {
        plain_ = plain_ && allPlain(s);
        size_ += s.size() + 2;
    }
    template <class Number> void number(Number) { size_ += 20; }
    void body(const Body& b, bool full) { size_ += full && b ? b->size() * 4 + 2 : 2; }
    std::size_t at() const { return size_; }
    bool plain() const { return plain_; }

private:
    std::size_t size_ = 0;
    bool plain_ = true;
};

// Only for text in which no string needs escaping, into room JsonMeasure found enough.
class JsonRaw {
public:
    explicit JsonRaw(char* to) : start_(to), p_(to) {}
    // Writing on at from, the text before it already there.
    JsonRaw(char* start, char* from) : start_(start), p_(from) {}
    void text(std::string_view s) {
        std::memcpy(p_, s.data(), s.size());
        p_ += s.size();
    }
    void string(std::string_view s) {
        *p_++ = '"';
        if (!s.empty())
            std::memcpy(p_, s.data(), s.size());
        p_ += s.size();
        *p_++ = '"';
    }
    template <class Number> void number(Number v) { p_ = std::to_chars(p_, p_ + 20, v).ptr; }
    void body(const Body& b, bool full) {
        if (!full || !b || b->empty()) {
            text("[]"sv);
            return;
        }
        p_ = writeBodyArray(p_, *b);
    }
    std::size_t at() const { return static_cast<std::size_t>(p_ - start_); }

private:
    char* const start_;
    char* p_;
};

class JsonAppend {
public:
    explicit JsonAppend(std::string& out) : out_(out) {}
    void text(std::string_view s) { out_ += s; }
    void string(std::string_view s) { appendJsonString(out_, s); }
    template <class Number> void number(Number v) { appendNumber(out_, v); }
    void body(const Body& b, bool full) {
        if (!full || !b || b->empty())
            out_ += "[]"sv;
        else
            appendBodyArray(out_, *b);
    }
    std::size_t at() const { return out_.size(); }

private:
    std::string& out_;
};

template <class Out, class Headers> void putHeaders(Out& out, const Headers& headers) {
    out.text("{"sv);
    bool first = true;
    for (const auto& [name, value] : headers) {
        if (!first)
            out.text(","sv);
        first = false;
        out.string(name);
        out.text(":"sv);
        out.string(value);
    }
    out.text("}"sv);
}

template <class Out, class Request>
void putRequest(Out& out, const Request& req, bool full, BodyOffsets* offsets) {
    out.text("{\"method\":"sv);
    if (offsets)
        offsets->method = out.at() + 1;
    out.string(req.method);
    out.text(",\"url\":"sv);
    if (offsets)
        offsets->url = out.at() + 1;
    out.string(req.url);
    out.text(",\"path\":"sv);
    if (offsets)
        offsets->path = out.at() + 1;
    out.string(req.path);
    out.text(",\"version\":"sv);
    out.string(req.version);
    out.text(",\"headers\":"sv);
    putHeaders(out, req.headers);
    out.text(",\"body\":"sv);
    if (offsets)
        offsets->request = out.at();
    out.body(req.body, full);
    out.text(",\"timestamp\":"sv);
    out.number(req.timestamp);
    out.text("}"sv);
}

template <class Out, class Response>
void putResponse(Out& out, const Response& res, bool full, std::size_t* bodyAt) {
    out.text("{\"status_code\":"sv);
    out.number(std::clamp(res.statusCode, 0, 65535));
    out.text(",\"status_text\":"sv);
    out.string(res.statusText);
    out.text(",\"version\":"sv);
    out.string(res.version);
    out.text(",\"headers\":"sv);
    putHeaders(out, res.headers);
    out.text(",\"body\":"sv);
    if (bodyAt)
        *bodyAt = out.at();
    out.body(res.body, full);
    out.text(",\"timestamp\":"sv);
    out.number(res.timestamp);
    out.text("}"sv);
}

// From an EntryRecord or a view of one: the same text. First what each version of one request begins with.
template <class Out, class Record>
void putEntryHead(Out& out, const Record& r, bool full, BodyOffsets* offsets) {
    out.text("{\"id\":\"e"sv);
    out.number(r.seq);
    out.text("\",\"host\":"sv);
    if (offsets)
        offsets->host = out.at() + 1;
    out.string(r.host);
    out.text(",\"scheme\":"sv);
    out.string(r.scheme);
    out.text(",\"request\":"sv);
    putRequest(out, r.request, full, offsets);
    if (offsets)
        offsets->requestEnd = out.at();
}

template <class Out, class Record>
void putEntryTail(Out& out, const Record& r, bool full, BodyOffsets* offsets) {
    if (r.response) {
        out.text(",\"response\":"sv);
        putResponse(out, *r.response, full, offsets ? &offsets->response : nullptr);
    }
    if (r.durationMs) {
        out.text(",\"duration_ms\":"sv);
        out.number(*r.durationMs);
    }
    if (r.appName) {
        out.text(",\"app_name\":"sv);
        out.string(*r.appName);
    }
    // A body cut at the capture limit says so, with the size it had in full.
    if (r.request.cutBodySize) {
        out.text(",\"request_body_truncated\":true,\"request_body_size\":"sv);
        out.number(r.request.cutBodySize);
    }
    if (r.response && r.response->cutBodySize) {
        out.text(",\"response_body_truncated\":true,\"response_body_size\":"sv);
        out.number(r.response->cutBodySize);
    }
    // A body past the memory budget that the body file could not take (a full disk, its limit) is gone: the
    // entry says why.
    if (!r.request.bodyNotKept.empty()) {
        out.text(",\"request_body_not_kept\":"sv);
        out.string(r.request.bodyNotKept);
    }
    if (r.response && !r.response->bodyNotKept.empty()) {
        out.text(",\"response_body_not_kept\":"sv);
        out.string(r.response->bodyNotKept);
    }
    if (r.mapLocal)
        out.text(",\"map_local\":true"sv);
    if (r.isWebSocket)
        out.text(",\"is_websocket\":true"sv);
    if (r.breakpointUserAbort)
        out.text(",\"breakpoint_user_abort\":true"sv);
    if (r.receiving)
        out.text(",\"receiving\":true"sv);
    out.text("}"sv);
}

template <class Out, class Record> void putEntry(Out& out, const Record& r, bool full, BodyOffsets* offsets) {
    putEntryHead(out, r, full, offsets);
    putEntryTail(out, r, full, offsets);
}

} // namespace

void appendBodyArray(std::string& out, std::string_view body) {
    const std::size_t start = out.size();
    out.resize(start + body.size() * 4 + 2);
    char* end = writeBodyArray(out.data() + start, body);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

std::string serializeRequest(const RecordedRequest& request) {
    std::string out;
    JsonAppend to(out);
    putRequest(to, request, true, nullptr);
    return out;
}

std::string serializeResponse(const RecordedResponse& response) {
    std::string out;
    JsonAppend to(out);
    putResponse(to, response, true, nullptr);
    return out;
}

namespace {

// Writes the entry into out, which starts empty (offsets count from its start). Every version built writes
// one: where no string needs escaping (nearly always), the text is measured first and then written in one go.
template <class Record> void writeAny(std::string& out, const Record& r, bool full, BodyOffsets* offsets) {
    JsonMeasure measure;
    putEntry(measure, r, full, nullptr);
    if (measure.plain()) {
        out.resize(measure.at());
        JsonRaw to(out.data());
        putEntry(to, r, full, offsets);
        out.resize(to.at());
        return;
    }
    out.reserve(measure.at());
    JsonAppend to(out);
    putEntry(to, r, full, offsets);
}

} // namespace

void writeEntry(std::string& out, const EntryRecord& r, bool full, BodyOffsets* offsets) {
    writeAny(out, r, full, offsets);
}

void writeEntry(std::string& out, const EntryRecordView& r, bool full, BodyOffsets* offsets) {
    writeAny(out, r, full, offsets);
}

void writeEntryAfter(std::string& out, const EntryRecordView& r, std::string_view known, BodyOffsets& offsets) {
    // The known text was escaped when it was written: only the rest is measured.
    JsonMeasure measure;
    putEntryTail(measure, r, false, nullptr);
    const std::size_t at = known.size();
    offsets.response = 0;
    if (measure.plain()) {
        out.resize(at + measure.at());
        std::memcpy(out.data(), known.data(), at);
        JsonRaw to(out.data(), out.data() + at);
        putEntryTail(to, r, false, &offsets);
        out.resize(to.at());
        return;
    }
    out.reserve(at + measure.at());
    out.assign(known);
    JsonAppend to(out);
    putEntryTail(to, r, false, &offsets);
}

std::string serializeEntry(const EntryRecord& r, bool full, BodyOffsets* offsets) {
    std::string out;
    writeEntry(out, r, full, offsets);
    return out;
}

} // namespace ostrevo::core
