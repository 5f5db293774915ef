#pragma once

// Wire helpers shared by the forward path: header copies for the entry, authorities, hop-by-hop
// stripping and the proxy's own error bodies.

#include "rulematch/Text.h"
#include "store/Entry.h"

#include <boost/beast/http.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ostrevo::core::wire {

namespace http = boost::beast::http;
using text::equalsIgnoringCase;
using text::forEachToken;

template <class Fields> HeaderMap joinedHeaders(const Fields& fields) {
    HeaderMap out;
    for (const auto& f : fields)
        addJoinedHeader(out, f.name_string(), f.value());
    return out;
}

// The same, written over out's slots so a reused record keeps their storage.
template <class Fields> void joinHeadersInto(HeaderMap& out, const Fields& fields) {
    std::size_t n = 0;
    for (const auto& f : fields) {
        const auto name = f.name_string();
        const auto value = f.value();
        std::size_t i = 0;
        while (i < n && !equalsIgnoringCase(out[i].first, name))
            ++i;
        if (i < n) {
            out[i].second += equalsIgnoringCase(name, "set-cookie") ? "\n" : ", ";
            out[i].second += value;
            continue;
        }
        if (n < out.size()) {
            out[n].first.assign(name.data(), name.size());
            out[n].second.assign(value.data(), value.size());
        } else {
            out.emplace_back(std::string(name), std::string(value));
        }
        ++n;
    }
    out.resize(n);
}

// Every line of one field as a single comma-separated list.
template <class Fields> std::string joinedValues(const Fields& fields, http::field name) {
    std::string out;
    for (auto it = fields.find(name); it != fields.end() && it->name() == name; ++it) {
        if (!out.empty())
            out += ",";
        out += it->value();
    }
    return out;
}

std::string versionText(unsigned v);

struct Authority {
    std::string host; // lower-cased, IPv6 in brackets
    std::uint16_t port = 0;
    bool ok = false;
};

Authority parseAuthority(std::string_view text, std::uint16_t defaultPort);

std::string bareHost(const std::string& host);

bool isIpLiteral(const std::string& host);

// SNI of a TLS ClientHello held whole in data; "" when absent or unreadable.
std::string sniFromClientHello(std::string_view data);

std::string errorBody(std::string_view text);

// Hop-by-hop headers never forwarded (Upgrade is restored for WebSocket).
template <class Fields> void stripHopByHop(Fields& f, bool keepUpgrade) {
    // One walk over the few fields tells which of these names are there: erasing by name costs a search
    // of the field set each, and most messages carry none of them but Connection.
    enum : unsigned {
        kConnection = 1,
        kProxyConnection = 2,
        kKeepAlive = 4,
        kTe = 8,
        kTrailer = 16,
        kUpgrade = 32
    };
    unsigned present = 0;
    // The names the Connection fields list are read in place, gathered in the same walk: erasing other fields
    // leaves those values where they are, and the Connection fields themselves go last. Only a very long list
    // is copied.
    std::array<std::string_view, 16> listed;
    std::size_t n = 0;
    std::vector<std::string> more;
    for (const auto& field : f) {
        switch (field.name()) {
        case http::field::connection:
            present |= kConnection;
            forEachToken(field.value(), [&](std::string_view t) {
                if (n < listed.size())
                    listed[n++] = t;
                else
                    more.emplace_back(t);
            });
            break;
        case http::field::proxy_connection:
            present |= kProxyConnection;
            break;
        case http::field::keep_alive:
            present |= kKeepAlive;
            break;
        case http::field::te:
            present |= kTe;
            break;
        case http::field::trailer:
            present |= kTrailer;
            break;
        case http::field::upgrade:
            present |= kUpgrade;
            break;
        default:
            break;
        }
    }
    const auto dropListed = [&](std::string_view name) {
        if (!equalsIgnoringCase(name, "connection") && !(keepUpgrade && equalsIgnoringCase(name, "upgrade")))
            f.erase(name);
    };
    // A listed name is mostly a word such as keep-alive or close that names no field: a walk finds that for
    // less than the search erasing it makes.
    const auto named = [&](std::string_view name) {
        for (const auto& field : f)
            if (equalsIgnoringCase(field.name_string(), name))
                return true;
        return false;
    };
    for (std::size_t i = 0; i < n; ++i)
        if (named(listed[i]))
            dropListed(listed[i]);
    for (const auto& name : more)
        dropListed(name);
    // A listed name may have been one of these (erased already): erasing again finds nothing.
    if (present & kConnection)
        f.erase(http::field::connection);
    if (present & kProxyConnection)
        f.erase(http::field::proxy_connection);
    if (present & kKeepAlive)
        f.erase(http::field::keep_alive);
    if (present & kTe)
        f.erase(http::field::te);
    if (present & kTrailer)
        f.erase(http::field::trailer);
    if (!keepUpgrade && (present & kUpgrade))
        f.erase(http::field::upgrade);
}

void reduceAcceptEncoding(http::fields& f);

// The head (start line, field lines, blank line) appended to out byte for byte as Beast's serializer sends
// it, so a head and its body can go out in one write.
void appendHead(std::string& out, const http::request_header<>& head);
void appendHead(std::string& out, const http::response_header<>& head);
// The same with "Content-Length: length" in place of the head's framing fields (Content-Length and
// Transfer-Encoding), last, where setting it on the head would put it.
void appendHead(std::string& out, const http::request_header<>& head, std::size_t length);
void appendHead(std::string& out, const http::response_header<>& head, std::size_t length);

// What the forward path reads of a head, found in one walk over its fields: each lookup by name is a search
// of the field set, dearer than walking a usual head's few fields.
struct HeadFields {
    const http::fields::value_type* connection = nullptr; // the first, which Beast's keep_alive() reads
    std::string_view contentType;                         // the first, as fields[content_type] answers
    bool contentLength = false;
};
HeadFields headFields(const http::fields& f);
// Whether the message keeps its connection, as Beast's keep_alive() answers.
bool keepsAlive(const HeadFields& head, unsigned version);

} // namespace ostrevo::core::wire
