#include "net/AppName.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>

namespace ostrevo::core {
namespace {

// The least time from one search's start to the next while connections keep coming.
constexpr auto kSearchSpacing = std::chrono::milliseconds(2);
// While every search takes a dense batch mostly held by one process alone (a load generator), the spacing
// doubles up to this: each read of that process's descriptors then answers for more of its connections. It
// goes back down once fewer than half are found (closed before their search) or other processes join.
constexpr auto kLongestSpacing = std::chrono::milliseconds(4);
// Searches are spaced only after one that took this many connections: a stream that dense is a load, where a
// few clients hold many connections each.
constexpr std::size_t kSpacedBatch = 8;

std::atomic<std::uint64_t> scanCpuNs{0};
std::atomic<std::uint64_t> scanCount{0};

std::uint64_t threadCpuNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ULL + static_cast<std::uint64_t>(ts.tv_nsec);
}

} // namespace

std::optional<std::string> processName(const std::filesystem::path& procRoot, int pid) {
    const auto base = procRoot / std::to_string(pid);
    char exe[4096];
    const ssize_t n = ::readlink((base / "exe").c_str(), exe, sizeof exe - 1);
    if (n > 0) {
        std::string path(exe, static_cast<std::size_t>(n));
        if (path.ends_with(" (deleted)"))
            path.resize(path.size() - 10);
        const auto slash = path.rfind('/');
        std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        if (!name.empty())
            return name;
    }
    std::ifstream comm(base / "comm");
    std::string name;
    std::getline(comm, name);
    if (name.empty())
        return std::nullopt;
    return name;
}

// ---------------------------------------------------------------------------------------------------------

ClientProcessMap::ClientProcessMap(boost::asio::any_io_executor pool, std::filesystem::path procRoot)
    : pool_(std::move(pool)), procRoot_(std::move(procRoot)), probe_(procRoot_), owners_(procRoot_) {}

void ClientProcessMap::lookup(const AcceptedSocket& socket, Done done) {
    std::lock_guard lock(mutex_);
    waiting_.push_back({socket, std::move(done)});
    // One search at a time: it takes along whatever queued while the last one ran.
    if (!std::exchange(searching_, true))
        boost::asio::post(pool_, [self = shared_from_this()] { self->search(); });
}

void ClientProcessMap::search() {
    for (;;) {
        std::vector<Waiter> batch;
        {
            std::lock_guard lock(mutex_);
            batch.swap(waiting_);
            if (batch.empty()) {
                searching_ = false;
                return;
            }
        }
        const auto started = std::chrono::steady_clock::now();
        const bool oneHolder = answer(batch);
        // Under a stream of new connections the next search starts a little after this one did, so it takes
        // many at once: one read of a busy client's descriptors answers for all of them. After a quiet spell
        // a connection is searched for at once, while a short-lived client still holds its socket.
        const bool dense = batch.size() >= kSpacedBatch;
        spacing_ = dense && oneHolder
                       ? std::min(2 * spacing_, std::chrono::steady_clock::duration(kLongestSpacing))
                       : std::chrono::steady_clock::duration(kSearchSpacing);
        const auto next = started + spacing_;
        if (!dense || std::chrono::steady_clock::now() >= next)
            continue;
        {
            std::lock_guard lock(mutex_);
            if (waiting_.empty()) {
                searching_ = false;
                return;
            }
        }
        auto timer = std::make_shared<boost::asio::steady_timer>(pool_, next);
        timer->async_wait(
            [self = shared_from_this(), timer](const boost::system::error_code&) { self->search(); });
        return;
    }
}

bool ClientProcessMap::answer(std::vector<Waiter>& batch) {
    const auto cpuBefore = threadCpuNs();
    std::vector<std::optional<std::string>> names(batch.size());
    std::unordered_map<int, std::optional<std::string>> byPid;
    try {
        std::vector<AcceptedSocket> sockets;
        sockets.reserve(batch.size());
        for (const auto& w : batch)
            sockets.push_back(w.socket);
        const auto probed = probe_.probe(sockets);
        // Only the user's own processes can be read: another user's socket would cost a walk of every one.
        static const auto self = ::geteuid();
        std::vector<std::uint64_t> wanted;
        for (const auto& p : probed)
            if (p.inode && (self == 0 || p.uid == self))
                wanted.push_back(p.inode);
        auto owners = owners_.findAmongKnown(wanted);
        // A client that closed its socket since the probe has no holder left to find: a walk of every
        // process is spent only on sockets still there.
        std::vector<AcceptedSocket> missing;
        std::vector<std::uint64_t> missingInodes;
        for (std::size_t i = 0; i < batch.size(); ++i)
            if (probed[i].inode && (self == 0 || probed[i].uid == self) &&
                !owners.contains(probed[i].inode)) {
                missing.push_back(sockets[i]);
                missingInodes.push_back(probed[i].inode);
            }
        const auto stillOpen = [&](const std::vector<std::uint64_t>& inodes) {
            std::vector<AcceptedSocket> asked;
            std::vector<std::uint64_t> askedInodes;
            for (std::size_t i = 0; i < missing.size(); ++i)
                if (std::find(inodes.begin(), inodes.end(), missingInodes[i]) != inodes.end()) {
                    asked.push_back(missing[i]);
                    askedInodes.push_back(missingInodes[i]);
                }
            const auto again = probe_.probe(asked);
            std::vector<std::uint64_t> open;
            for (std::size_t i = 0; i < asked.size(); ++i)
                if (again[i].inode == askedInodes[i])
                    open.push_back(askedInodes[i]);
            return open;
        };
        if (!missing.empty())
            owners.merge(owners_.findAnywhere(stillOpen(missingInodes), stillOpen));
        for (std::size_t i = 0; i < batch.size(); ++i) {
            const auto owner = owners.find(probed[i].inode);
            if (!probed[i].inode || owner == owners.end())
                continue;
            auto name = byPid.find(owner->second);
            if (name == byPid.end())
                name = byPid.emplace(owner->second, processName(procRoot_, owner->second)).first;
            names[i] = name->second;
        }
    } catch (const std::exception&) {
        // Nothing found this time; those waiting are told so rather than left hanging.
        std::fill(names.begin(), names.end(), std::nullopt);
        byPid.clear();
    }
    scanCpuNs += threadCpuNs() - cpuBefore;
    ++scanCount;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        try {
            batch[i].done(names[i]);
        } catch (const std::exception&) {
        }
    }
    const auto named = static_cast<std::size_t>(
        std::count_if(names.begin(), names.end(), [](const auto& n) { return n.has_value(); }));
    return byPid.size() == 1 && 2 * named >= batch.size();
}

std::uint64_t ClientProcessMap::scanCpuNanoseconds() {
    return scanCpuNs.load();
}

std::uint64_t ClientProcessMap::scans() {
    return scanCount.load();
}

} // namespace ostrevo::core
