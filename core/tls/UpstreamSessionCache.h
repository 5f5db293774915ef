// TLS sessions to origins, kept per host so a new upstream connection resumes instead of paying a full
// handshake. The cache belongs to the client context and ends with it.
#pragma once

#include <string>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace ostrevo::core {

class UpstreamSessionCache {
public:
    // Gives ctx a cache and has every new session of its connections stored there.
    static bool attach(SSL_CTX* ctx);
    // Before the handshake: offers the session last stored for host and tags ssl so the next one is kept.
    static void resume(SSL* ssl, const std::string& host);
};

} // namespace ostrevo::core
