#include "upstream/UpstreamPool.h"

#include "upstream/IdleUpstreams.h"

#include "base/PeekWaiting.h"
#include "base/ReadQuiet.h"

#include <boost/asio/execution/context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/query.hpp>

#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace ostrevo::core {

namespace asio = boost::asio;
using error_code = boost::system::error_code;

namespace {

// A key begins with its I/O thread's context, the address's bytes as they are: a fixed width, written
// without digits.
constexpr std::size_t kThreadBytes = sizeof(const void*);

// What a key names apart from the I/O thread: the bound holds for the origin as a whole.
std::string_view originOf(std::string_view key) {
    return key.substr(std::min(key.size(), kThreadBytes));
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

// Sockets are closed on the thread that runs them, where their watches wait; here is the calling thread's
// list when it runs one.
void dropOnItsThread(IdleUpstreams::Record& record, std::uint64_t shelving, IdleUpstreams* here) {
    auto* thread = record.thread;
    if (thread == here) {
        thread->drop(record, shelving);
        return;
    }
    asio::post(thread->executor(), [thread, &record, shelving] { thread->drop(record, shelving); });
}

struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

} // namespace

// The idle connections of every thread by origin, oldest first: the bound holds for an origin as a whole.
// The connections themselves are kept by their threads (IdleUpstreams); a record is listed here while the
// mutex says so.
struct UpstreamPool::Shelves {
    using Record = IdleUpstreams::Record;

    std::mutex mutex;
    bool open = true;
    std::chrono::steady_clock::duration idleTimeout;
    std::size_t perOrigin;
    std::unordered_map<std::string, std::vector<Record*>, StringHash, std::equal_to<>> byOrigin;

    // A record ended on its thread (its idle end, its origin closing it) leaves the index unless it was
    // taken off meanwhile.
    static void forget(void* self, Record& record) {
        auto& shelves = *static_cast<Shelves*>(self);
        std::lock_guard lock(shelves.mutex);
        if (!record.listed)
            return;
        record.listed = false;
        auto it = shelves.byOrigin.find(originOf(record.up->key));
        if (it == shelves.byOrigin.end())
            return;
        std::erase(it->second, &record);
        if (it->second.empty())
            shelves.byOrigin.erase(it);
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

void UpstreamPool::key(std::string& out, const boost::asio::any_io_executor& executor,
                       std::string_view scheme, std::string_view host, std::uint16_t port,
                       std::optional<std::uint64_t> proxyGeneration) {
    const void* context = &boost::asio::query(executor, boost::asio::execution::context);
    char portDigits[8];
    const auto portEnd = std::to_chars(portDigits, portDigits + sizeof portDigits, port).ptr;
    const auto portSize = static_cast<std::size_t>(portEnd - portDigits);
    // Written in place over out's kept room: one resize, then the parts copied in.
    out.resize(kThreadBytes + scheme.size() + 3 + host.size() + 1 + portSize);
    char* p = out.data();
    std::memcpy(p, &context, kThreadBytes);
    p += kThreadBytes;
    std::memcpy(p, scheme.data(), scheme.size());
    p += scheme.size();
    std::memcpy(p, "://", 3);
    p += 3;
    std::memcpy(p, host.data(), host.size());
    p += host.size();
    *p++ = ':';
    std::memcpy(p, portDigits, portSize);
    if (proxyGeneration) {
        char digits[24];
        out.push_back('|');
        out.append(digits, std::to_chars(digits, digits + sizeof digits, *proxyGeneration).ptr);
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
        Shelves::Record* record = nullptr;
        {
            std::lock_guard lock(shelves.mutex);
            auto it = shelves.byOrigin.find(origin);
            if (it == shelves.byOrigin.end())
                return nullptr;
            auto& shelf = it->second;
            // The newest of this thread's: the likeliest still to be open.
            auto found = std::find_if(shelf.rbegin(), shelf.rend(),
                                      [&key](const auto* candidate) { return candidate->up->key == key; });
            if (found == shelf.rend())
                return nullptr;
            record = *found;
            shelf.erase(std::next(found).base());
            if (shelf.empty())
                shelves.byOrigin.erase(it);
            record->listed = false;
        }
        // Asked before its watch is stopped: a watch still waiting has seen nothing come. One that has
        // met something (its end, say) may not have told the shelf yet.
        const bool open = stillOpen(*record->up, readStillWaiting(record->up->socket()));
        auto up = record->thread->release(*record);
        if (open)
            return up;
    }
}

void UpstreamPool::give(std::unique_ptr<Upstream> up) {
    if (!up || holdsUnread(*up) || !up->socket().is_open())
        return;
    auto& shelves = *shelves_;
    up->idleSince = std::chrono::steady_clock::now();
    const auto end = idleEnd(up->idleSince, shelves.idleTimeout);
    auto& thread = IdleUpstreams::of(*up);
    if (!thread.holds(&shelves))
        thread.hold(shelves_);
    // Either ends the connection: its origin closing it (or sending anything) or the idle timeout.
    auto& record = thread.keep(std::move(up), end, &shelves, &Shelves::forget);
    Shelves::Record* evicted = nullptr;
    std::uint64_t evictedShelving = 0;
    bool listed = false;
    {
        std::lock_guard lock(shelves.mutex);
        if (shelves.open) {
            const auto origin = originOf(record.up->key);
            auto it = shelves.byOrigin.find(origin);
            if (it == shelves.byOrigin.end())
                it = shelves.byOrigin.emplace(std::string(origin), std::vector<Shelves::Record*>()).first;
            auto& shelf = it->second;
            if (shelf.size() >= shelves.perOrigin) {
                evicted = shelf.front();
                evicted->listed = false;
                evictedShelving = evicted->shelving;
                shelf.erase(shelf.begin());
            }
            record.listed = listed = true;
            shelf.push_back(&record);
        }
    }
    if (!listed) {
        thread.drop(record, record.shelving);
        return;
    }
    if (evicted)
        dropOnItsThread(*evicted, evictedShelving, &thread);
}

void UpstreamPool::close() {
    std::vector<std::pair<Shelves::Record*, std::uint64_t>> all;
    {
        std::lock_guard lock(shelves_->mutex);
        shelves_->open = false;
        for (auto& [origin, shelf] : shelves_->byOrigin)
            for (auto* record : shelf) {
                record->listed = false;
                all.emplace_back(record, record->shelving);
            }
        shelves_->byOrigin.clear();
    }
    for (auto& [record, shelving] : all)
        dropOnItsThread(*record, shelving, nullptr);
}

void UpstreamPool::reopen() {
    std::lock_guard lock(shelves_->mutex);
    shelves_->open = true;
}

} // namespace ostrevo::core
