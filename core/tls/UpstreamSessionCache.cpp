#include "tls/UpstreamSessionCache.h"

#include <openssl/ssl.h>

#include <mutex>
#include <string>
#include <unordered_map>

namespace ostrevo::core {

namespace {

// Enough for every origin a session talks to; beyond it the map starts over rather than growing.
constexpr std::size_t kSessionHosts = 1024;

struct Sessions {
    std::mutex mutex;
    std::unordered_map<std::string, SSL_SESSION*> byHost;

    ~Sessions() { dropAll(); }
    void dropAll() {
        for (auto& [host, session] : byHost)
            SSL_SESSION_free(session);
        byHost.clear();
    }
};

void freeSessions(void*, void* data, CRYPTO_EX_DATA*, int, long, void*) {
    delete static_cast<Sessions*>(data);
}

void freeHost(void*, void* data, CRYPTO_EX_DATA*, int, long, void*) {
    delete static_cast<std::string*>(data);
}

int contextIndex() {
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, freeSessions);
    return index;
}

int hostIndex() {
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, freeHost);
    return index;
}

// Keeps a copy: the library marks the session it handed over unusable when that connection ends without a
// closing alert, which is how most origins end an idle keep-alive connection.
int storeSession(SSL* ssl, SSL_SESSION* session) {
    auto* host = static_cast<std::string*>(SSL_get_ex_data(ssl, hostIndex()));
    auto* sessions = static_cast<Sessions*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), contextIndex()));
    if (!host || !sessions || !SSL_SESSION_is_resumable(session))
        return 0;
    SSL_SESSION* copy = SSL_SESSION_dup(session);
    if (!copy)
        return 0;
    std::lock_guard lock(sessions->mutex);
    if (sessions->byHost.size() >= kSessionHosts && !sessions->byHost.contains(*host))
        sessions->dropAll();
    auto& slot = sessions->byHost[*host];
    if (slot)
        SSL_SESSION_free(slot);
    slot = copy;
    return 0;
}

} // namespace

bool UpstreamSessionCache::attach(SSL_CTX* ctx) {
    if (contextIndex() < 0 || hostIndex() < 0)
        return false;
    auto* sessions = new Sessions;
    if (SSL_CTX_set_ex_data(ctx, contextIndex(), sessions) != 1) {
        delete sessions;
        return false;
    }
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(ctx, storeSession);
    return true;
}

void UpstreamSessionCache::resume(SSL* ssl, const std::string& host) {
    auto* sessions = static_cast<Sessions*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), contextIndex()));
    if (!sessions)
        return;
    auto* tag = new std::string(host);
    if (SSL_set_ex_data(ssl, hostIndex(), tag) != 1) {
        delete tag;
        return;
    }
    std::lock_guard lock(sessions->mutex);
    const auto it = sessions->byHost.find(host);
    if (it == sessions->byHost.end())
        return;
    // A copy again, so this connection ending badly leaves the stored session usable for the next one.
    if (SSL_SESSION* copy = SSL_SESSION_dup(it->second)) {
        SSL_set_session(ssl, copy);
        SSL_SESSION_free(copy);
    }
}

} // namespace ostrevo::core
