// One connection to an origin (or to the upstream proxy), kept alive between exchanges.
#pragma once

#include "base/TcpStream.h"
#include "tls/TlsStream.h"

#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace ostrevo::core {

class IdleUpstreams;

struct Upstream {
    using TcpStream = core::TcpStream;
    using TlsStream = core::TlsStream;

    std::string key;
    bool absoluteForm = false; // plain HTTP through the upstream proxy
    bool reachesLoopback = false; // the origin is on this computer's loopback
    std::string proxyAuthorization;
    std::unique_ptr<TcpStream> tcp;
    std::unique_ptr<TlsStream> tls;
    std::shared_ptr<boost::asio::ssl::context> tlsContext;
    boost::beast::flat_buffer buffer;
    std::chrono::steady_clock::time_point idleSince;
    // The idle connections of its I/O thread, which keep it while it is in the pool; found at its first
    // shelving.
    IdleUpstreams* idleThread = nullptr;

    boost::asio::ip::tcp::socket& socket() {
        if (tls)
            return tls->next_layer().socket();
        return tcp->socket();
    }
    void expiresAfter(std::chrono::steady_clock::duration after) {
        if (tls)
            tls->next_layer().expires_after(after);
        else
            tcp->expires_after(after);
    }
};

// Why a connection could not be opened: as the proxy's client is answered (status, text), and the step and
// error for callers that word it their own way.
// The reason phrase of the 502 given when an origin's certificate does not verify.
inline constexpr const char* kUntrustedCertificateReason = "Untrusted Certificate";

struct ConnectFailure {
    enum class Step { resolve, connect, proxyWrite, proxyRead, proxyStatus, tlsSetup, tlsHandshake };
    int status = 502;
    std::string text;
    std::string reason; // the reason phrase when not the status's own
    Step step = Step::connect;
    bool timedOut = false;
    boost::system::error_code error;
    std::string detail; // the TLS library's reason, or the upstream proxy's refusing status line
    int proxyStatus = 0;
};

} // namespace ostrevo::core
