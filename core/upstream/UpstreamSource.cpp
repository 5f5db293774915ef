#include "upstream/UpstreamSource.h"

namespace ostrevo::core {

std::shared_ptr<const UpstreamProxyConfig> UpstreamSource::proxy() const {
    std::lock_guard lock(proxyMutex_);
    return proxy_;
}

void UpstreamSource::setProxy(std::shared_ptr<const UpstreamProxyConfig> proxy) {
    std::lock_guard lock(proxyMutex_);
    proxy_ = std::move(proxy);
    ++generation_;
}

} // namespace ostrevo::core
