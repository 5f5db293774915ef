#include "BenchSupport.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <limits>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace ostrevo::bench {

LoopbackServer::LoopbackServer(Serve serve, int backlog) : serve_(std::move(serve)) {
    tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
    acceptor_.open(ep.protocol());
    acceptor_.set_option(tcp::acceptor::reuse_address(true));
    acceptor_.bind(ep);
    acceptor_.listen(backlog);
    port_ = acceptor_.local_endpoint().port();
    asio::co_spawn(io_, accept(), asio::detached);
    for (int i = 0; i < 2; ++i)
        threads_.emplace_back([this] {
            // Named, so a count per thread tells the bench's origin from the app's threads.
            ::pthread_setname_np(::pthread_self(), "bench-origin");
            io_.run();
        });
}

LoopbackServer::~LoopbackServer() {
    io_.stop();
    for (auto& t : threads_)
        t.join();
}

double LoopbackServer::threadsCpuMs() const {
    double total = 0;
    for (const auto& t : threads_) {
        clockid_t clock{};
        timespec spent{};
        if (pthread_getcpuclockid(const_cast<std::thread&>(t).native_handle(), &clock) == 0 &&
            clock_gettime(clock, &spent) == 0) {
            total += static_cast<double>(spent.tv_sec) * 1e3 + static_cast<double>(spent.tv_nsec) / 1e6;
        }
    }
    return total;
}

asio::awaitable<void> LoopbackServer::accept() {
    for (;;) {
        auto [ec, socket] =
            co_await acceptor_.async_accept(asio::make_strand(io_), asio::as_tuple(asio::use_awaitable));
        if (ec)
            co_return;
        asio::co_spawn(socket.get_executor(), serve_(tcp::socket(std::move(socket))), asio::detached);
    }
}

long rssBytes() {
    std::ifstream in("/proc/self/statm");
    long pages = 0, resident = 0;
    in >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

long peakRssBytes() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6) * 1024;
    return 0;
}

RssPeak::RssPeak(int intervalMs)
    : least_(std::numeric_limits<long>::max()), thread_([this, intervalMs] {
          while (!stop_) {
              const long now = rssBytes();
              peak_ = std::max(peak_.load(), now);
              least_ = std::min(least_.load(), now);
              std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
          }
      }) {}

RssPeak::~RssPeak() {
    finish();
}

long RssPeak::finish() {
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    return peak_;
}

void PushedEntries::apply(const char* bytes, std::size_t length) {
    const char* const end = bytes + length;
    const std::size_t head = std::min<std::size_t>(length, 64);
    const bool whole = length == 0 || bytes[0] == '[' || !memmem(bytes, head, "\"after\"", 7);
    if (whole || memmem(bytes, head, "\"cleared\":true", 14)) {
        held_.assign(held_.size(), false);
        count_ = 0;
    }
    static const char key[] = "{\"id\":\"e";
    for (const char* at = bytes;
         (at = static_cast<const char*>(memmem(at, std::size_t(end - at), key, sizeof key - 1))); ++at) {
        const auto seq = static_cast<std::size_t>(std::strtoull(at + sizeof key - 1, nullptr, 10));
        if (seq >= held_.size())
            held_.resize(std::max(seq + 1, held_.size() * 2), false);
        if (!held_[seq]) {
            held_[seq] = true;
            ++count_;
        }
    }
}

std::string bodyFor(std::string_view target) {
    std::string body;
    body.reserve(1024);
    while (body.size() < 1024)
        body.append(target).push_back('|');
    body.resize(1024);
    return body;
}

} // namespace ostrevo::bench
