#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/system/error_code.hpp>

typedef struct ssl_st SSL;

namespace boost::asio::ssl {
class context;
}

namespace ostrevo::core {

// Client context for talking to origins: TLS 1.2+, ALPN "http/1.1", peer verification against the
// system trust store, the PEM file extraCaFile (when not empty) and extraCaPem (test anchors). nullptr when
// no context can be made, or extraCaPem is given but holds no certificate.
std::shared_ptr<boost::asio::ssl::context> makeUpstreamClientContext(const std::string& extraCaPem = {},
                                                                     const std::string& extraCaFile = {});

// The file of test anchors named by OSTREVO_EXTRA_CA_FILE, empty when unset. Read once, at init: a host that
// sets its environment while the engine's threads make contexts would otherwise race with them.
std::string extraCaFileFromEnvironment();

// The certificates of a PEM bundle, each written again as PEM, for use as extra trust anchors: text outside
// the certificate blocks is left out. Empty text gives none; nullopt when text holds no certificate.
std::optional<std::string> pemTrustAnchors(std::string_view bundle);

// On a new SSL* before the handshake: SNI (not for IP literals) and the host-name or IP check of the
// peer's certificate. host may be an IPv6 literal in brackets. False and *error set on failure.
bool prepareUpstreamSsl(SSL* ssl, const std::string& host, std::string* error);

// Detail text for a failed handshake. Starts with "certificate verify failed: " followed by the
// verification reason exactly when the peer's certificate was rejected; otherwise the handshake
// failure reason. Never contains "Timeout" or "Network". ssl may be null.
std::string describeTlsFailure(SSL* ssl, const boost::system::error_code& ec);

} // namespace ostrevo::core
