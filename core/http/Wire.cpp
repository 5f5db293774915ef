#include "http/Wire.h"

#include <boost/asio/ip/address.hpp>

#include <algorithm>
#include <charconv>

namespace ostrevo::core::wire {

using error_code = boost::system::error_code;
namespace asio = boost::asio;
using text::lowered;
using text::trimSpaceAndTab;

std::string versionText(unsigned v) {
    return v == 10 ? "HTTP/1.0" : "HTTP/1.1";
}

Authority parseAuthority(std::string_view text, std::uint16_t defaultPort) {
    Authority a;
    a.ok = parseAuthorityInto(text, defaultPort, a.host, a.port);
    return a;
}

bool parseAuthorityInto(std::string_view text, std::uint16_t defaultPort, std::string& hostOut,
                        std::uint16_t& portOut) {
    // One forward pass finds what the rest needs of the part after the last '@' (credentials before it are
    // dropped): its colons, its first ']', and whether it holds a character no server name or port has (such
    // a character fails the host or the port, wherever it is).
    constexpr auto npos = std::string_view::npos;
    std::size_t begin = 0;
    std::size_t firstColon = npos;
    std::size_t lastColon = npos;
    std::size_t close = npos;
    bool stray = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
        case '@':
            begin = i + 1;
            firstColon = lastColon = close = npos;
            stray = false;
            break;
        case ':':
            if (firstColon == npos)
                firstColon = i;
            lastColon = i;
            break;
        case ']':
            if (close == npos)
                close = i;
            break;
        case '/':
        case '?':
        case '#':
            stray = true;
            break;
        default:
            stray = stray || static_cast<unsigned char>(c) <= 0x20;
            break;
        }
    }
    if (stray)
        return false;
    text = text.substr(begin);
    std::string_view host = text;
    std::string_view portText;
    if (text.starts_with('[')) {
        if (close == npos)
            return false;
        close -= begin;
        host = text.substr(0, close + 1);
        const auto rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':')
                return false;
            portText = rest.substr(1);
        }
    } else if (lastColon != npos) {
        if (firstColon != lastColon)
            return false; // bare IPv6 without brackets
        host = text.substr(0, lastColon - begin);
        portText = text.substr(lastColon - begin + 1);
    }
    if (host.empty() || host == "[]")
        return false;
    unsigned port = defaultPort;
    if (!portText.empty()) {
        port = 0;
        for (char c : portText) {
            if (c < '0' || c > '9')
                return false;
            port = port * 10 + static_cast<unsigned>(c - '0');
            if (port > 65535)
                return false;
        }
        if (port == 0)
            return false;
    }
    // Lower-cased as it is copied: no second string.
    hostOut.resize(host.size());
    std::transform(host.begin(), host.end(), hostOut.begin(), text::asciiLower);
    portOut = static_cast<std::uint16_t>(port);
    return true;
}

std::string bareHost(const std::string& host) {
    if (host.size() >= 2 && host.front() == '[')
        return host.substr(1, host.size() - 2);
    return host;
}

bool isIpLiteral(const std::string& host) {
    error_code ec;
    asio::ip::make_address(bareHost(host), ec);
    return !ec;
}

// SNI of a TLS ClientHello held whole in data; "" when absent or unreadable.
std::string sniFromClientHello(std::string_view data) {
    auto u8 = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(data[i])); };
    if (data.size() < 5 || u8(0) != 0x16)
        return {};
    const std::size_t recordEnd = std::min(data.size(), 5 + (u8(3) << 8 | u8(4)));
    std::size_t p = 5;
    if (p + 4 > recordEnd || u8(p) != 1)
        return {};
    p += 4 + 2 + 32;
    if (p + 1 > recordEnd)
        return {};
    p += 1 + u8(p);
    if (p + 2 > recordEnd)
        return {};
    p += 2 + (u8(p) << 8 | u8(p + 1));
    if (p + 1 > recordEnd)
        return {};
    p += 1 + u8(p);
    if (p + 2 > recordEnd)
        return {};
    const std::size_t extEnd = std::min(recordEnd, p + 2 + (u8(p) << 8 | u8(p + 1)));
    p += 2;
    while (p + 4 <= extEnd) {
        const std::size_t type = u8(p) << 8 | u8(p + 1);
        const std::size_t len = u8(p + 2) << 8 | u8(p + 3);
        p += 4;
        if (p + len > extEnd)
            return {};
        if (type == 0 && len >= 5) {
            std::size_t q = p + 2;
            if (u8(q) == 0) {
                const std::size_t nameLen = u8(q + 1) << 8 | u8(q + 2);
                if (q + 3 + nameLen <= p + len)
                    return lowered(data.substr(q + 3, nameLen));
            }
            return {};
        }
        p += len;
    }
    return {};
}

std::string errorBody(std::string_view text) {
    return "Quenloft: " + std::string(text);
}

void reduceAcceptEncoding(HeaderFields& f) {
    auto it = f.find(http::field::accept_encoding);
    if (it == f.end())
        return;
    std::string kept;
    forEachToken(it->value(), [&](std::string_view item) {
        const auto name = lowered(trimSpaceAndTab(item.substr(0, item.find(';'))));
        if (name == "gzip" || name == "deflate" || name == "br" || name == "identity") {
            if (!kept.empty())
                kept += ", ";
            kept += item;
        }
    });
    if (kept.empty())
        kept = "identity";
    // Most lists name only these: setting the same value again would search the field set twice and allocate.
    // Set also folds further Accept-Encoding fields into this one.
    std::size_t fields = 0;
    for (const auto& field : f)
        fields += field.name() == http::field::accept_encoding;
    if (fields > 1 || kept != it->value())
        f.set(http::field::accept_encoding, kept);
}

namespace {

void appendField(std::string& out, std::string_view name, std::string_view value) {
    out += name;
    out += ": ";
    out += value;
    out += "\r\n";
}

void appendFields(std::string& out, const HeaderFields& fields) {
    for (const auto& f : fields)
        appendField(out, f.name_string(), f.value());
    out += "\r\n";
}

void appendFields(std::string& out, const HeaderFields& fields, std::size_t length) {
    for (const auto& f : fields)
        if (f.name() != http::field::content_length && f.name() != http::field::transfer_encoding)
            appendField(out, f.name_string(), f.value());
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, length).ptr;
    appendField(out, http::to_string(http::field::content_length), std::string_view(digits, end - digits));
    out += "\r\n";
}

void appendVersion(std::string& out, unsigned version) {
    out += "HTTP/";
    out += static_cast<char>('0' + version / 10);
    out += '.';
    out += static_cast<char>('0' + version % 10);
}

} // namespace

namespace {

void appendStartLine(std::string& out, const HttpRequestHeader& head, std::string_view target) {
    out += head.method_string();
    if (!target.empty()) {
        out += ' ';
        out += target;
    }
    out += ' ';
    appendVersion(out, head.version());
    out += "\r\n";
}

void appendStartLine(std::string& out, const HttpResponseHeader& head) {
    const unsigned code = head.result_int();
    appendVersion(out, head.version());
    out += ' ';
    out += static_cast<char>('0' + code / 100 % 10);
    out += static_cast<char>('0' + code / 10 % 10);
    out += static_cast<char>('0' + code % 10);
    out += ' ';
    const auto reason = head.reason();
    out += reason.empty() ? http::obsolete_reason(static_cast<http::status>(code)) : reason;
    out += "\r\n";
}

} // namespace

void appendHead(std::string& out, const HttpRequestHeader& head) {
    appendStartLine(out, head, head.target());
    appendFields(out, head);
}

void appendHead(std::string& out, const HttpResponseHeader& head) {
    appendStartLine(out, head);
    appendFields(out, head);
}

void appendHead(std::string& out, const HttpRequestHeader& head, std::size_t length) {
    appendStartLine(out, head, head.target());
    appendFields(out, head, length);
}

void appendHead(std::string& out, const HttpResponseHeader& head, std::size_t length) {
    appendStartLine(out, head);
    appendFields(out, head, length);
}

void appendHead(std::string& out, const HttpRequestHeader& head, std::string_view target,
                const std::size_t* length) {
    appendStartLine(out, head, target);
    if (length)
        appendFields(out, head, *length);
    else
        appendFields(out, head);
}

HeadFields headFields(const HeaderFields& f) {
    HeadFields out;
    bool contentType = false;
    bool upgrade = false;
    bool expect = false;
    for (const auto& field : f) {
        switch (field.name()) {
        case http::field::upgrade:
            if (!upgrade)
                out.upgrade = field.value();
            upgrade = true;
            break;
        case http::field::expect:
            if (!expect)
                out.expect = field.value();
            expect = true;
            break;
        case http::field::connection:
            if (!out.connection)
                out.connection = &field;
            break;
        case http::field::content_type:
            if (!contentType)
                out.contentType = field.value();
            contentType = true;
            break;
        case http::field::content_length:
            out.contentLength = true;
            break;
        case http::field::host:
            ++out.hostLines;
            break;
        case http::field::transfer_encoding:
            ++out.transferEncodingLines;
            break;
        default:
            break;
        }
    }
    return out;
}

bool keepsAlive(const HeadFields& head, unsigned version) {
    if (version < 11)
        return head.connection && http::token_list{head.connection->value()}.exists("keep-alive");
    return !head.connection || !http::token_list{head.connection->value()}.exists("close");
}

} // namespace ostrevo::core::wire
