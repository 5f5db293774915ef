#include "upstream/UpstreamPool.h"

#include "base/PeekWaiting.h"
#include "base/ReadQuiet.h"

#include <boost/asio/execution/context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/steady_timer.hpp>

#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <functional>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace ostrevo::core {

namespace asio = boost::asio;
using error_code = boost::system::error_code;

namespace {

// What a key names apart from the I/O thread: the bound holds for the origin as a whole.
std::string_view originOf(std::string_view key) {
    const auto bar = key.find('|');
    return bar == std::string_view::npos ? key : key.substr(bar + 1);
}

// When a connection shelved at since has been idle long enough, rounded up to a sixtieth of the time-out:
// connections shelved within that of each other (a burst of traffic ending) are closed by one wake of their
// thread rather than one each.
std::chrono::steady_clock::time_point idleEnd(std::chrono::steady_clock::time_point since,
                                              std::chrono::steady_clock::duration timeout) {
    using duration = std::chrono::steady_clock::duration;
    const auto grain = std::max<duration>(timeout / 60, std::chrono::milliseconds(1));
    const auto end = (since + timeout).time_since_epoch();
    return std::chrono::steady_clock::time_point((end + grain - duration(1)) / grain * grain);
}

struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

} // namespace

// A connection on the shelf and what watches it. Touched only on the connection's own I/O thread; the
// shelves' mutex guards shelved.
struct UpstreamPool::Idle {
    explicit Idle(std::unique_ptr<Upstream> connection) : up(std::move(connection)) {}
    std::unique_ptr<Upstream> up;
    bool shelved = false;
    unsigned char peeked = 0;
};

struct UpstreamPool::Shelves {
    std::mutex mutex;
    bool open = true;
    std::chrono::steady_clock::duration idleTimeout;
    std::size_t perOrigin;
    // By origin, oldest first.
    std::unordered_map<std::string, std::vector<std::shared_ptr<Idle>>, StringHash, std::equal_to<>> byOrigin;

    // False when idle was no longer on its shelf (taken, evicted or closed meanwhile).
    bool remove(const std::shared_ptr<Idle>& idle) {
        std::lock_guard lock(mutex);
        if (!idle->shelved)
            return false;
        idle->shelved = false;
        auto it = byOrigin.find(originOf(idle->up->key));
        if (it == byOrigin.end())
            return false;
        std::erase(it->second, idle);
        if (it->second.empty())
            byOrigin.erase(it);
        return true;
    }
};

UpstreamPool::UpstreamPool(std::chrono::steady_clock::duration idleTimeout, std::size_t perOrigin)
    : shelves_(std::make_shared<Shelves>()) {
    shelves_->idleTimeout = idleTimeout;
    shelves_->perOrigin = perOrigin;
}

UpstreamPool::~UpstreamPool() {
    close();
}

std::string UpstreamPool::key(const boost::asio::any_io_executor& executor, std::string_view scheme,
                              std::string_view host, std::uint16_t port,
                              std::optional<std::uint64_t> proxyGeneration) {
    std::string out;
    key(out, executor, scheme, host, port, proxyGeneration);
    return out;
}

void UpstreamPool::key(std::string& out, const boost::asio::any_io_executor& executor, std::string_view scheme,
                       std::string_view host, std::uint16_t port, std::optional<std::uint64_t> proxyGeneration) {
    const auto appendNumber = [&out](std::uint64_t v) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
        out.append(digits, end);
    };
    const auto& context = boost::asio::query(executor, boost::asio::execution::context);
    out.clear();
    // Sized once: the key of a connection's first exchange is built into an empty string.
    out.reserve(scheme.size() + host.size() + 3 * std::numeric_limits<std::uint64_t>::digits10 + 8);
    appendNumber(reinterpret_cast<std::uintptr_t>(&context));
    out.push_back('|');
    out.append(scheme);
    out.append("://", 3);
    out.append(host);
    out.push_back(':');
    appendNumber(port);
    if (proxyGeneration) {
        out.push_back('|');
        appendNumber(*proxyGeneration);
    }
}

namespace {

// Bytes read but not asked for: nothing but an error could follow a request sent here.
bool holdsUnread(Upstream& up) {
    return up.buffer.size() != 0 || (up.tls && SSL_pending(up.tls->native_handle()) > 0);
}

} // namespace

bool UpstreamPool::stillOpen(Upstream& up) {
    return stillOpen(up, quietSinceDrained(up.socket()));
}

bool UpstreamPool::stillOpen(Upstream& up, bool quiet) {
    if (holdsUnread(up))
        return false;
    auto& socket = up.socket();
    if (!socket.is_open())
        return false;
    // Its reactor has seen nothing come on it: no peek (a system call per reuse) would find more.
    if (quiet)
        return true;
    // A close (or a TLS alert, or bytes no request asked for) is waiting to be read: nothing but an
    // error could follow a request sent here.
    return peekWaiting(socket.native_handle()).nothing();
}

std::unique_ptr<Upstream> UpstreamPool::take(const std::string& key) {
    auto& shelves = *shelves_;
    const auto origin = originOf(key);
    for (;;) {
        std::shared_ptr<Idle> idle;
        {
            std::lock_guard lock(shelves.mutex);
            auto it = shelves.byOrigin.find(origin);
            if (it == shelves.byOrigin.end())
                return nullptr;
            auto& shelf = it->second;
            // The newest of this thread's: the likeliest still to be open.
            auto found = std::find_if(shelf.rbegin(), shelf.rend(),
                                      [&key](const auto& candidate) { return candidate->up->key == key; });
            if (found == shelf.rend())
                return nullptr;
            idle = std::move(*found);
            shelf.erase(std::next(found).base());
            if (shelf.empty())
                shelves.byOrigin.erase(it);
            idle->shelved = false;
        }
        // Asked before its watch is cancelled: a watch still waiting has seen nothing come. One that has
        // met something (its end, say) may not have told the shelf yet.
        const bool open = stillOpen(*idle->up, readStillWaiting(idle->up->socket()));
        error_code ignored;
        idle->up->idleTimer->cancel();
        idle->up->socket().cancel(ignored);
        auto up = std::move(idle->up);
        idle.reset();
        if (open)
            return up;
    }
}

void UpstreamPool::give(std::unique_ptr<Upstream> up) {
    if (!up)
        return;
    auto& shelves = *shelves_;
    up->idleSince = std::chrono::steady_clock::now();
    auto idle = std::make_shared<Idle>(std::move(up));
    // Either watch ends the connection: its origin closing it (or sending anything) or the idle timeout.
    auto drop = [weakShelves = std::weak_ptr(shelves_), weakIdle = std::weak_ptr(idle)](error_code ec) {
        if (ec == asio::error::operation_aborted)
            return;
        auto idle = weakIdle.lock();
        auto shelves = weakShelves.lock();
        if (idle && shelves)
            shelves->remove(idle); // the last reference goes with this handler
    };
    if (holdsUnread(*idle->up) || !idle->up->socket().is_open())
        return;
    auto& timer = idle->up->idleTimer;
    if (!timer)
        timer.emplace(idle->up->socket().get_executor());
    timer->expires_at(idleEnd(idle->up->idleSince, shelves.idleTimeout));
    timer->async_wait(drop);
    // A peeking receive rather than a readiness wait: the socket stays armed in epoll as it is, where a wait
    // would arm it again. It tries at once when anything came since the connection's last read (a close
    // meanwhile included), so it also stands for a check before shelving.
    idle->up->socket().async_receive(asio::buffer(&idle->peeked, 1),
                                                   asio::socket_base::message_peek,
                                                   [drop](error_code ec, std::size_t) { drop(ec); });

    std::shared_ptr<Idle> evicted;
    {
        std::lock_guard lock(shelves.mutex);
        if (!shelves.open)
            return;
        const auto origin = originOf(idle->up->key);
        auto it = shelves.byOrigin.find(origin);
        if (it == shelves.byOrigin.end())
            it = shelves.byOrigin.emplace(std::string(origin), std::vector<std::shared_ptr<Idle>>()).first;
        auto& shelf = it->second;
        if (shelf.size() >= shelves.perOrigin) {
            evicted = std::move(shelf.front());
            evicted->shelved = false;
            shelf.erase(shelf.begin());
        }
        idle->shelved = true;
        shelf.push_back(std::move(idle));
    }
    if (evicted)
        closeOnItsThread(std::move(evicted));
}

void UpstreamPool::close() {
    decltype(Shelves::byOrigin) all;
    {
        std::lock_guard lock(shelves_->mutex);
        shelves_->open = false;
        all.swap(shelves_->byOrigin);
        for (auto& [origin, shelf] : all)
            for (auto& idle : shelf)
                idle->shelved = false;
    }
    for (auto& [origin, shelf] : all)
        for (auto& idle : shelf)
            closeOnItsThread(std::move(idle));
}

void UpstreamPool::reopen() {
    std::lock_guard lock(shelves_->mutex);
    shelves_->open = true;
}

void UpstreamPool::closeOnItsThread(std::shared_ptr<Idle>&& idle) {
    auto executor = idle->up->socket().get_executor();
    asio::post(executor, [idle = std::move(idle)]() mutable { idle.reset(); });
}

} // namespace ostrevo::core
