// HTTP/1.1 chunked transfer coding: a sniff, a forgiving decoder for display and a strict one.
#include "codec/BodyCodec.h"
#include "codec/BodyDecoding.h"

namespace ostrevo::codec {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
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

// Hex chunk size; nullopt on any other character or overflow.
std::optional<std::uint64_t> parseChunkSize(std::string_view s, bool allowPlus) {
    if (allowPlus && !s.empty() && s.front() == '+') {
        s.remove_prefix(1);
    }
    if (s.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : s) {
        const int v = hexValue(c);
        if (v < 0 || value > (UINT64_MAX >> 4)) {
            return std::nullopt;
        }
        value = (value << 4) | static_cast<std::uint64_t>(v);
    }
    return value;
}

} // namespace

bool looksChunked(std::string_view body) {
    if (body.size() < 11) {
        return false;
    }
    std::size_t digits = 0;
    while (digits < 10 && hexValue(body[digits]) >= 0) {
        ++digits;
    }
    return digits >= 1 && digits + 1 < 10 && body[digits] == '\r' && body[digits + 1] == '\n';
}

std::optional<std::string> decodeChunkedBody(std::string_view body) {
    if (body.empty()) {
        return std::nullopt;
    }
    std::string out;
    std::size_t pos = 0;
    while (pos < body.size()) {
        const std::size_t crlf = body.find("\r\n", pos);
        if (crlf == std::string_view::npos) {
            break;
        }
        std::string_view line = body.substr(pos, crlf - pos);
        bool ascii = true;
        for (char c : line) {
            if (static_cast<unsigned char>(c) >= 0x80) {
                ascii = false;
                break;
            }
        }
        if (!ascii) {
            break;
        }
        // A chunk extension names parameters of that chunk only; its data is still ours to show.
        if (const std::size_t semi = line.find(';'); semi != std::string_view::npos) {
            line = line.substr(0, semi);
        }
        line = trimSpaces(line);
        const auto size = parseChunkSize(line, true);
        if (!size || *size == 0) {
            break;
        }
        const std::size_t dataStart = crlf + 2;
        if (*size > body.size() - dataStart) {
            break;
        }
        out.append(body.substr(dataStart, static_cast<std::size_t>(*size)));
        pos = dataStart + static_cast<std::size_t>(*size);
        if (body.size() - pos >= 2 && body[pos] == '\r' && body[pos + 1] == '\n') {
            pos += 2;
        }
    }
    if (out.empty()) {
        return std::nullopt;
    }
    return out;
}

std::optional<std::string> dechunk(std::string_view body) {
    std::string out;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t crlf = body.find("\r\n", pos);
        if (crlf == std::string_view::npos) {
            return std::nullopt;
        }
        std::string_view line = body.substr(pos, crlf - pos);
        if (const std::size_t semi = line.find(';'); semi != std::string_view::npos) {
            line = line.substr(0, semi);
        }
        const auto size = parseChunkSize(trimSpaces(line), false);
        if (!size) {
            return std::nullopt;
        }
        pos = crlf + 2;
        if (*size == 0) {
            break;
        }
        if (*size > body.size() - pos || body.size() - pos - *size < 2) {
            return std::nullopt;
        }
        out.append(body.substr(pos, static_cast<std::size_t>(*size)));
        pos += static_cast<std::size_t>(*size);
        if (body.compare(pos, 2, "\r\n") != 0) {
            return std::nullopt;
        }
        pos += 2;
    }
    // Trailer fields, then the empty line that ends the message.
    for (;;) {
        const std::size_t crlf = body.find("\r\n", pos);
        if (crlf == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view field = body.substr(pos, crlf - pos);
        pos = crlf + 2;
        if (field.empty()) {
            break;
        }
        if (field.find(':') == std::string_view::npos) {
            return std::nullopt;
        }
    }
    if (pos != body.size()) {
        return std::nullopt;
    }
    return out;
}

} // namespace ostrevo::codec
