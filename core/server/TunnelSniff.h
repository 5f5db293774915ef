// What a client speaks inside a CONNECT tunnel, told from its first bytes.
#pragma once

#include <string_view>

namespace ostrevo::core {

enum class TunnelPayload {
    undecided, // too few bytes yet to tell
    tls,       // a TLS handshake record
    http,      // an HTTP/1.x request line
    other,     // anything else: relayed as it is
};

// A request line must be whole (up to its line end) before the bytes count as HTTP, so a protocol that
// merely starts with a capital letter (an SSH banner, a mail command) is never parsed as a request.
TunnelPayload classifyTunnelBytes(std::string_view bytes);

} // namespace ostrevo::core
