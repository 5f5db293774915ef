#pragma once

// Wire helpers shared by the forward path: header copies for the entry, authorities, hop-by-hop
// stripping and the proxy's own error bodies.

#include "http/Heads.h"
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
            // Emptied and appended to rather than assigned: no check of the source lying inside the string.
            out[n].first.clear();
            out[n].first.append(name.data(), name.size());
            out[n].second.clear();
            out[n].second.append(value.data(), value.size());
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
// The same written into host and port, which are left as they were when it fails.
bool parseAuthorityInto(std::string_view text, std::uint16_t defaultPort, std::string& host,
                        std::uint16_t& port);

std::string bareHost(const std::string& host);

bool isIpLiteral(const std::string& host);

// SNI of a TLS ClientHello held whole in data; "" when absent or unreadable.
std::string sniFromClientHello(std::string_view data);

std::string errorBody(std::string_view text);

// Hop-by-hop headers never forwarded (Upgrade is restored for WebSocket); with dropProxyAuthorization,
// Proxy-Authorization goes too.
template <class Fields> void stripHopByHop(Fields& f, bool keepUpgrade, bool dropProxyAuthorization = false) {
    // One walk tells whether any field goes and gathers the names the Connection fields list (read in place;
    // only a very long list is copied); a second erases by position. Erasing by name costs a search of the
    // field set each, and most messages carry none of these but Connection.
    std::array<std::string_view, 16> listed;
    std::size_t n = 0;
    std::vector<std::string> more;
    bool any = false;
    for (const auto& field : f) {
        switch (field.name()) {
        case http::field::connection:
            any = true;
            forEachToken(field.value(), [&](std::string_view t) {
                if (n < listed.size())
                    listed[n++] = t;
                else
                    more.emplace_back(t);
            });
            break;
        case http::field::proxy_connection:
        case http::field::keep_alive:
        case http::field::te:
        case http::field::trailer:
            any = true;
            break;
        case http::field::upgrade:
            any = any || !keepUpgrade;
            break;
        case http::field::proxy_authorization:
            any = any || dropProxyAuthorization;
            break;
        default:
            break;
        }
    }
    if (!any)
        return;
    // A listed name is mostly a word such as keep-alive or close that names no field.
    const auto isListed = [&](std::string_view name) {
        for (std::size_t i = 0; i < n; ++i)
            if (equalsIgnoringCase(listed[i], name))
                return true;
        for (const auto& m : more)
            if (equalsIgnoringCase(m, name))
                return true;
        return false;
    };
    // The listed names are read in the Connection fields' own storage, so those go after the walk.
    auto connection = f.end();
    bool moreConnections = false;
    for (auto it = f.begin(); it != f.end();) {
        bool drop = false;
        switch (it->name()) {
        case http::field::connection:
            if (connection == f.end())
                connection = it;
            else
                moreConnections = true;
            break;
        case http::field::proxy_connection:
        case http::field::keep_alive:
        case http::field::te:
        case http::field::trailer:
            drop = true;
            break;
        case http::field::upgrade:
            drop = !keepUpgrade;
            break;
        case http::field::proxy_authorization:
            drop = dropProxyAuthorization || isListed(it->name_string());
            break;
        default:
            drop = n != 0 && isListed(it->name_string());
            break;
        }
        if (drop)
            it = f.erase(it);
        else
            ++it;
    }
    if (moreConnections)
        f.erase(http::field::connection);
    else if (connection != f.end())
        f.erase(connection);
}

void reduceAcceptEncoding(HeaderFields& f);

// The head (start line, field lines, blank line) appended to out byte for byte as Beast's serializer sends
// it, so a head and its body can go out in one write.
void appendHead(std::string& out, const HttpRequestHeader& head);
void appendHead(std::string& out, const HttpResponseHeader& head);
// The same with "Content-Length: length" in place of the head's framing fields (Content-Length and
// Transfer-Encoding), last, where setting it on the head would put it.
void appendHead(std::string& out, const HttpRequestHeader& head, std::size_t length);
void appendHead(std::string& out, const HttpResponseHeader& head, std::size_t length);
// A request head with target in place of the head's own: no copy of it set on the head first.
void appendHead(std::string& out, const HttpRequestHeader& head, std::string_view target,
                const std::size_t* length);

// What the forward path reads of a head, found in one walk over its fields: each lookup by name is a search
// of the field set, dearer than walking a usual head's few fields.
struct HeadFields {
    const HeaderFields::value_type* connection = nullptr; // the first, which Beast's keep_alive() reads
    std::string_view contentType;                         // the first, as fields[content_type] answers
    std::string_view upgrade;                             // the first, likewise
    std::string_view expect;                              // the first, likewise
    bool contentLength = false;
    std::size_t hostLines = 0;
    std::size_t transferEncodingLines = 0;
};
HeadFields headFields(const HeaderFields& f);
// Whether the message keeps its connection, as Beast's keep_alive() answers.
bool keepsAlive(const HeadFields& head, unsigned version);

} // namespace ostrevo::core::wire
