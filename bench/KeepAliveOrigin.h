// A loopback keep-alive origin answering every GET with the same 1 KiB body, for the engine benchmarks.
#pragma once

#include "BenchSupport.h"

#include <cstdint>
#include <string>

namespace ostrevo::bench {

class KeepAliveOrigin {
public:
    KeepAliveOrigin();
    std::uint16_t port() const { return server_.port(); }
    // The CPU time its threads have spent so far.
    double cpuMs() const { return server_.threadsCpuMs(); }

private:
    boost::asio::awaitable<void> serve(boost::asio::ip::tcp::socket socket);

    std::string response_;
    // Last: stopped before the response it serves goes away.
    LoopbackServer server_;
};

} // namespace ostrevo::bench
