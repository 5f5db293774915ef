#include "server/TunnelSniff.h"

#include <cstddef>

namespace ostrevo::core {

namespace {

constexpr std::size_t kMaxMethod = 32;
constexpr std::size_t kMaxRequestLine = 64 * 1024;

bool isTokenChar(unsigned char c) {
    if (c >= '0' && c <= '9')
        return true;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

} // namespace

TunnelPayload classifyTunnelBytes(std::string_view bytes) {
    if (bytes.empty())
        return TunnelPayload::undecided;
    if (static_cast<unsigned char>(bytes[0]) == 0x16)
        return TunnelPayload::tls;

    // method SP request-target SP "HTTP/1." DIGIT CRLF, checked as far as the bytes go.
    std::size_t i = 0;
    while (i < bytes.size() && isTokenChar(static_cast<unsigned char>(bytes[i])))
        ++i;
    if (i > kMaxMethod || (i < bytes.size() && (i == 0 || bytes[i] != ' ')))
        return TunnelPayload::other;
    if (i == bytes.size())
        return TunnelPayload::undecided;
    ++i;
    const std::size_t targetStart = i;
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) > 0x20 &&
           static_cast<unsigned char>(bytes[i]) != 0x7F)
        ++i;
    if (i == bytes.size())
        return bytes.size() > kMaxRequestLine ? TunnelPayload::other : TunnelPayload::undecided;
    if (i == targetStart || bytes[i] != ' ')
        return TunnelPayload::other;
    ++i;
    constexpr std::string_view kVersion = "HTTP/1.";
    for (std::size_t k = 0; k < kVersion.size(); ++k, ++i) {
        if (i == bytes.size())
            return TunnelPayload::undecided;
        if (bytes[i] != kVersion[k])
            return TunnelPayload::other;
    }
    if (i == bytes.size())
        return TunnelPayload::undecided;
    if (bytes[i] < '0' || bytes[i] > '9')
        return TunnelPayload::other;
    ++i;
    if (i == bytes.size())
        return TunnelPayload::undecided;
    if (bytes[i] == '\n')
        return TunnelPayload::http;
    if (bytes[i] != '\r')
        return TunnelPayload::other;
    ++i;
    if (i == bytes.size())
        return TunnelPayload::undecided;
    return bytes[i] == '\n' ? TunnelPayload::http : TunnelPayload::other;
}

} // namespace ostrevo::core
