// What a CONNECT tunnel reads of its listener's services: made once per listener, as the tunnel's narrow face
// of them.
#pragma once

#include "base/SharedValue.h"
#include "pipeline/ExchangeTarget.h"

#include <boost/asio/thread_pool.hpp>

#include <functional>

namespace ostrevo::core {

class CertificateAuthority;
class MitmRulesStore;
class UpstreamConnector;
class UpstreamSource;
namespace rules {
class RuleSnapshot;
}
namespace pipeline {
class Pipeline;
}

struct TunnelServices {
    const rules::RuleSnapshot& rules;
    const pipeline::Pipeline& pipeline;
    const UpstreamSource& upstream;
    UpstreamConnector& connector;
    const SharedValue<CertificateAuthority>& ca;
    const MitmRulesStore& interception;               // which hosts are intercepted
    boost::asio::thread_pool::executor_type blocking; // leaf certificates are minted there
    // A target that is this listener: tunnelling there would loop.
    std::function<bool(const pipeline::ExchangeTarget&)> isSelf;
};

} // namespace ostrevo::core
