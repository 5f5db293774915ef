// Where origin connections go through and what verifies the origins: the upstream proxy in force and the
// client TLS context. The engine sets them; each connection reads them as it opens.
#pragma once

#include "base/SharedValue.h"
#include "upstream/UpstreamProxy.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace boost::asio::ssl {
class context;
}

namespace ostrevo::core {

class UpstreamSource {
public:
    std::shared_ptr<const UpstreamProxyConfig> proxy() const;
    // Counts proxy changes: a connection kept open through an older proxy is not reused.
    std::uint64_t generation() const { return generation_.load(); }
    // nullptr: origins are reached directly.
    void setProxy(std::shared_ptr<const UpstreamProxyConfig> proxy);

    std::shared_ptr<boost::asio::ssl::context> tls() const { return tls_.get(); }
    void setTls(std::shared_ptr<boost::asio::ssl::context> tls) { tls_.set(std::move(tls)); }

private:
    mutable std::mutex proxyMutex_;
    std::shared_ptr<const UpstreamProxyConfig> proxy_;
    std::atomic<std::uint64_t> generation_{0};
    SharedValue<boost::asio::ssl::context> tls_;
};

} // namespace ostrevo::core
