// Idle upstream connections by origin: a few per origin, each until its origin closes it or it has been idle
// for the idle timeout.
#pragma once

#include "base/Limits.h"
#include "upstream/Upstream.h"

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ostrevo::core {

class UpstreamPool {
public:
    explicit UpstreamPool(std::chrono::steady_clock::duration idleTimeout = limits::kIdleUpstreamTimeout,
                          std::size_t perOrigin = limits::kIdleUpstreamPerOrigin);
    ~UpstreamPool();
    UpstreamPool(const UpstreamPool&) = delete;
    UpstreamPool& operator=(const UpstreamPool&) = delete;

    // The key of an origin: its scheme, host and port, the I/O thread (idle connections stay with the
    // thread that opened them), and the upstream proxy setting when one is in use. Bytes to compare, not
    // text to show: the thread is written as its context's address.
    static std::string key(const boost::asio::any_io_executor& executor, std::string_view scheme,
                           std::string_view host, std::uint16_t port,
                           std::optional<std::uint64_t> proxyGeneration);
    // The same written over out, whose storage is kept from one exchange to the next.
    static void key(std::string& out, const boost::asio::any_io_executor& executor, std::string_view scheme,
                    std::string_view host, std::uint16_t port, std::optional<std::uint64_t> proxyGeneration);

    // An idle connection for key that is still open, or nullptr. Called on key's I/O thread.
    std::unique_ptr<Upstream> take(const std::string& key);
    // Keeps up for the next exchange to the same origin, watched while idle; the origin's oldest goes when
    // it has too many. Called on up's I/O thread.
    void give(std::unique_ptr<Upstream> up);
    // Closes every idle connection and refuses new ones until reopened.
    void close();
    void reopen();

    // False when the origin has closed a connection kept between exchanges, or sent on it what no request
    // asked for. Asks the kernel only when the reactor has seen something come on it since its last read
    // drained it (ReadQuiet.h).
    static bool stillOpen(Upstream& up);
    // quiet: the reactor says nothing came on it; false asks the kernel whatever the reactor has seen.
    static bool stillOpen(Upstream& up, bool quiet);

private:
    struct Shelves;
    std::shared_ptr<Shelves> shelves_;
};

} // namespace ostrevo::core
