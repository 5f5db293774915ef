// What kind of call an entry is, as its request and its response show it.
#include "store/EntryClassifier.h"

#include "rulematch/Text.h"
#include "store/ByteScan.h"

#include <cctype>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ostrevo::core {
namespace {

using text::containsLower;
using text::equalsIgnoringCase;
using text::startsWithIgnoringCase;

bool contains(std::string_view hay, std::string_view needle) {
    return hay.find(needle) != std::string_view::npos;
}

// Whether s holds the ASCII letter lower in either case, many bytes at a time: most texts lack the 'q' of
// "graphql", and this settles them sooner than a search for the word, which goes byte by byte.
bool holdsLetter(std::string_view s, char lower) {
    // Each byte folded to lower case and compared at once: a word holds the letter where it has a zero byte.
    const auto word = [lower](auto w) {
        using Word = decltype(w);
        constexpr Word ones = static_cast<Word>(0x0101010101010101ull);
        const Word x = (w | ones * 0x20) ^ (ones * static_cast<unsigned char>(lower));
        return ((x - ones) & ~x & (ones * 0x80)) != 0;
    };
    const auto byte = [lower](unsigned char c) { return (c | 0x20) == static_cast<unsigned char>(lower); };
#if defined(__SSE2__)
    const __m128i fold = _mm_set1_epi8(0x20);
    const __m128i want = _mm_set1_epi8(lower);
    const auto sixteen = [&](const char* p) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(v, fold), want)) != 0;
    };
    return anyBytePicked(s, word, byte, sixteen);
#else
    return anyBytePicked(s, word, byte);
#endif
}

bool mayNameGraphql(std::string_view s) {
    return holdsLetter(s, 'q') && containsLower(s, "graphql");
}

bool looksLikeGraphql(std::string_view l) {
    // Both tests below need the word somewhere, which most URLs lack: one search settles those.
    if (!mayNameGraphql(l))
        return false;
    if (containsLower(l, "/graphql"))
        return true;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= l.size(); ++i) {
        if (i == l.size() || l[i] == '/' || l[i] == '?' || l[i] == '#') {
            if (i > start && equalsIgnoringCase(l.substr(start, i - start), "graphql"))
                return true;
            start = i + 1;
        }
    }
    return false;
}

// What the classification reads of the request's headers, found in one walk over them: each version built is
// classified, and looking each name up apart walked the headers five times.
struct RequestFields {
    std::string_view contentType; // as headerValue finds it
    std::string_view accept;
    bool graphqlName = false; // a header name that only GraphQL clients send
};

template <class Headers> RequestFields requestFields(const Headers& headers) {
    static constexpr std::string_view kContentType = "content-type";
    static constexpr std::string_view kAccept = "accept";
    const auto lowerEquals = [](std::string_view n, std::string_view lower) {
        for (std::size_t i = 0; i < n.size(); ++i)
            if (text::asciiLower(n[i]) != lower[i])
                return false;
        return true;
    };
    RequestFields f;
    // An exact match anywhere wins over an earlier one in another case, as in headerValue.
    bool typeExact = false, typeAny = false, acceptExact = false, acceptAny = false;
    for (const auto& [name, value] : headers) {
        if (name.size() == kContentType.size() && !typeExact) {
            if (name == kContentType) {
                f.contentType = value;
                typeExact = true;
            } else if (!typeAny && lowerEquals(name, kContentType)) {
                f.contentType = value;
                typeAny = true;
            }
        } else if (name.size() == kAccept.size() && !acceptExact) {
            if (name == kAccept) {
                f.accept = value;
                acceptExact = true;
            } else if (!acceptAny && lowerEquals(name, kAccept)) {
                f.accept = value;
                acceptAny = true;
            }
        }
        if (!f.graphqlName)
            f.graphqlName = startsWithIgnoringCase(name, "apollographql-") ||
                            startsWithIgnoringCase(name, "x-apollo-") || mayNameGraphql(name);
    }
    return f;
}

// GraphQL as the request shows it; the response may show it too (responseSaysGraphql).
template <class Record> bool requestSaysGraphql(const Record& r, const RequestFields& fields) {
    const auto& req = r.request;
    if (looksLikeGraphql(req.path) || looksLikeGraphql(req.url))
        return true;
    if (fields.graphqlName)
        return true;
    if (containsLower(fields.contentType, "application/graphql"))
        return true;
    if (containsLower(fields.accept, "application/graphql"))
        return true;
    // First non-empty run before ":" of the host, split into labels.
    std::string_view host = r.host;
    std::size_t pos = 0;
    std::string_view run;
    while (pos <= host.size()) {
        const std::size_t colon = host.find(':', pos);
        const std::string_view piece =
            host.substr(pos, colon == std::string_view::npos ? host.npos : colon - pos);
        if (!piece.empty()) {
            run = piece;
            break;
        }
        if (colon == std::string_view::npos)
            break;
        pos = colon + 1;
    }
    std::size_t ls = 0;
    for (std::size_t i = 0; i <= run.size(); ++i) {
        if (i == run.size() || run[i] == '.') {
            if (i > ls && equalsIgnoringCase(run.substr(ls, i - ls), "graphql"))
                return true;
            ls = i + 1;
        }
    }
    return false;
}

template <class Record> bool responseSaysGraphql(const Record& r) {
    return r.response && containsLower(headerValue(r.response->headers, "content-type"), "graphql-response+json");
}

template <class Record> bool isRestApi(const Record& r, const RequestFields& fields) {
    const auto& req = r.request;
    const std::string_view ct = fields.contentType;
    // Most requests have no body type and accept anything: none of these can match then.
    if (!ct.empty() && (containsLower(ct, "application/json") || containsLower(ct, "application/xml") ||
        containsLower(ct, "text/xml") || containsLower(ct, "application/soap+xml")))
        return true;
    const std::string_view accept = fields.accept;
    if (accept.size() >= std::string_view("text/xml").size() && (containsLower(accept, "application/json") || containsLower(accept, "application/xml") ||
        containsLower(accept, "text/xml")))
        return true;
    if (contains(req.path, "/api/") || req.path.starts_with("/api"))
        return true;
    std::string_view h = r.host;
    while (!h.empty() && std::isspace(static_cast<unsigned char>(h.front())))
        h.remove_prefix(1);
    while (!h.empty() && std::isspace(static_cast<unsigned char>(h.back())))
        h.remove_suffix(1);
    return !h.empty() && (containsLower(h, "-api.") || containsLower(h, ".api.") ||
                          startsWithIgnoringCase(h, "api.") || startsWithIgnoringCase(h, "ws."));
}

template <class Record> std::uint8_t requestFlagsOf(const Record& r) {
    std::uint8_t flags = 0;
    const RequestFields fields = requestFields(r.request.headers);
    const bool grpc = containsLower(fields.contentType, "application/grpc");
    const bool graphql = requestSaysGraphql(r, fields);
    if (grpc)
        flags |= kFlagGrpc;
    if (graphql)
        flags |= kFlagGraphql;
    if (!grpc && !graphql && isRestApi(r, fields))
        flags |= kFlagRestApi;
    return flags;
}

template <class Record> std::uint8_t withResponseOf(std::uint8_t requestFlags, const Record& r) {
    if (!(requestFlags & kFlagGraphql) && responseSaysGraphql(r))
        return static_cast<std::uint8_t>((requestFlags & ~kFlagRestApi) | kFlagGraphql);
    return requestFlags;
}

} // namespace

std::uint8_t classifyRequest(const EntryRecord& record) {
    return requestFlagsOf(record);
}

std::uint8_t classifyRequest(const EntryRecordView& record) {
    return requestFlagsOf(record);
}

std::uint8_t withResponseFlags(std::uint8_t requestFlags, const EntryRecord& record) {
    return withResponseOf(requestFlags, record);
}

std::uint8_t withResponseFlags(std::uint8_t requestFlags, const EntryRecordView& record) {
    return withResponseOf(requestFlags, record);
}

std::uint8_t classifyEntry(const EntryRecord& record) {
    return withResponseOf(requestFlagsOf(record), record);
}

std::uint8_t classifyEntry(const EntryRecordView& record) {
    return withResponseOf(requestFlagsOf(record), record);
}

} // namespace ostrevo::core
