// Idle upstream connections by origin: at most a few per origin, each for a limited time.
#pragma once

#include "upstream/Upstream.h"

#include <boost/asio/any_io_executor.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace ostrevo::core {

class UpstreamPool {
public:
    // The key of an origin: its scheme, host and port, the I/O thread (idle connections stay with the
    // thread that opened them), and the upstream proxy setting when one is in use.
    static std::string key(const boost::asio::any_io_executor& executor, std::string_view scheme,
                           std::string_view host, std::uint16_t port,
                           std::optional<std::uint64_t> proxyGeneration);
    // The same written over out, whose storage is kept from one exchange to the next.
    static void key(std::string& out, const boost::asio::any_io_executor& executor, std::string_view scheme,
                    std::string_view host, std::uint16_t port, std::optional<std::uint64_t> proxyGeneration);

    // A live idle connection for key, or nullptr.
    std::unique_ptr<Upstream> take(const std::string& key);
    // Keeps up for the next exchange to the same origin; the oldest goes when the origin has too many.
    void give(std::unique_ptr<Upstream> up);
    // Closes every idle connection and refuses new ones until reopened.
    void close();
    void reopen();

private:
    std::mutex mutex_;
    bool open_ = true;
    std::unordered_map<std::string, std::vector<std::unique_ptr<Upstream>>> idle_;
};

} // namespace ostrevo::core
