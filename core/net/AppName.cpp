#include "net/AppName.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <string_view>

namespace ostrevo::core {
namespace {

// The least time from one search's start to the next while connections keep coming.
constexpr auto kSearchSpacing = std::chrono::milliseconds(2);
// While every search takes a batch held by one process alone (a load generator) and finds most of it, the
// spacing doubles up to this: each look at that process's descriptors then answers for more of its
// connections, and the pool wakes less often. It goes back down once fewer than half are found (closed
// before their search) or other processes join.
constexpr auto kLongestSpacing = std::chrono::milliseconds(8);
// The spacing grows only after a search that took this many connections: one process opening connections
// that fast is a load; a smaller one brings the spacing halfway back.
constexpr std::size_t kSpacedBatch = 2;

std::atomic<std::uint64_t> scanCount{0};

} // namespace

std::optional<std::string> processName(const std::filesystem::path& procRoot, int pid) {
    // Built in place: this runs for every search.
    char path[4096];
    const int base = std::snprintf(path, sizeof path - 8, "%s/%d/", procRoot.c_str(), pid);
    if (base <= 0 || static_cast<std::size_t>(base) >= sizeof path - 8)
        return std::nullopt;
    std::memcpy(path + base, "exe", 4);
    char exe[4096];
    const ssize_t n = ::readlink(path, exe, sizeof exe - 1);
    if (n > 0) {
        std::string_view target(exe, static_cast<std::size_t>(n));
        if (target.ends_with(" (deleted)"))
            target.remove_suffix(10);
        const auto slash = target.rfind('/');
        const auto name = slash == std::string_view::npos ? target : target.substr(slash + 1);
        if (!name.empty())
            return std::string(name);
    }
    std::memcpy(path + base, "comm", 5);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char comm[64];
    const ssize_t got = ::read(fd, comm, sizeof comm);
    ::close(fd);
    if (got <= 0)
        return std::nullopt;
    std::string_view name(comm, static_cast<std::size_t>(got));
    name = name.substr(0, name.find('\n'));
    if (name.empty())
        return std::nullopt;
    return std::string(name);
}

// ---------------------------------------------------------------------------------------------------------

ClientProcessMap::ClientProcessMap(boost::asio::any_io_executor pool, std::filesystem::path procRoot)
    : pool_(std::move(pool)), procRoot_(std::move(procRoot)), probe_(procRoot_), owners_(procRoot_) {}

namespace {

struct CallOnName final : NameSink {
    explicit CallOnName(ClientProcessMap::Done d) : done(std::move(d)) {}
    void named(std::optional<std::string> name) override { done(std::move(name)); }
    ClientProcessMap::Done done;
};

} // namespace

void ClientProcessMap::lookup(const AcceptedSocket& socket, Done done) {
    lookup(socket, std::make_shared<CallOnName>(std::move(done)));
}

void ClientProcessMap::lookup(const AcceptedSocket& socket, std::shared_ptr<NameSink> sink) {
    std::chrono::steady_clock::time_point at;
    {
        std::lock_guard lock(mutex_);
        waiting_.push_back({socket, std::move(sink)});
        // One search at a time: it takes along whatever queued while the last one ran.
        if (std::exchange(searching_, true))
            return;
        at = nextSearch_;
    }
    start(at);
}

void ClientProcessMap::start(std::chrono::steady_clock::time_point at) {
    if (at <= std::chrono::steady_clock::now()) {
        boost::asio::post(pool_, [self = shared_from_this()] { self->search(); });
        return;
    }
    auto timer = std::make_shared<boost::asio::steady_timer>(pool_, at);
    timer->async_wait([self = shared_from_this(), timer](const boost::system::error_code&) { self->search(); });
}

void ClientProcessMap::search() {
    for (;;) {
        // The queue and the batch trade storage, so a connection's turn in the queue allocates nothing.
        std::vector<Waiter> batch = std::move(spare_);
        batch.clear();
        {
            std::lock_guard lock(mutex_);
            batch.swap(waiting_);
            if (batch.empty()) {
                searching_ = false;
                spare_ = std::move(batch);
                return;
            }
        }
        const auto started = std::chrono::steady_clock::now();
        NamesByPid byPid;
        const bool oneHolder = answer(batch, byPid);
        const bool dense = batch.size() >= kSpacedBatch;
        batch.clear();
        // A process's descriptors just read may show the client ends of connections queued meanwhile too:
        // they are named now, on this wake, without reading them again. Only when the reads showed sockets
        // the search did not ask for is the kernel asked for the queued ones' (a lone connection's search
        // pays nothing more).
        if (owners_.unaskedSeenThisSearch() > 0)
            answerQueued(batch, byPid);
        batch.clear();
        spare_ = std::move(batch);
        // While connections keep coming the next search starts a little after this one did, so it takes
        // several at once: one probe and one look at a client's descriptors answer for all of them. After a
        // quiet spell a connection is searched for at once, while a short-lived client still holds its
        // socket.
        if (!oneHolder)
            spacing_ = kSearchSpacing;
        else if (dense)
            spacing_ = std::min(2 * spacing_, std::chrono::steady_clock::duration(kLongestSpacing));
        else
            spacing_ = std::max(spacing_ / 2, std::chrono::steady_clock::duration(kSearchSpacing));
        const auto next = started + spacing_;
        {
            std::lock_guard lock(mutex_);
            nextSearch_ = next;
            if (waiting_.empty()) {
                searching_ = false;
                return;
            }
        }
        if (std::chrono::steady_clock::now() >= next)
            continue;
        start(next);
        return;
    }
}

ClientProcessMap::Probed ClientProcessMap::probeOwn(const std::vector<Waiter>& waiters) {
    auto& sockets = probedSockets_;
    sockets.clear();
    for (const auto& w : waiters)
        sockets.push_back(w.socket);
    Probed out;
    out.probed = probe_.probe(sockets);
    for (std::size_t i = 0; i < sockets.size(); ++i)
        if (isOwn(out.probed[i])) {
            out.wanted.push_back(out.probed[i].inode);
            out.wantedSockets.push_back(sockets[i]);
        }
    return out;
}

bool ClientProcessMap::isOwn(const ProbedSocket& probed) {
    // Only the user's own processes can be read: another user's socket would cost a walk of every one.
    static const auto self = ::geteuid();
    return probed.inode && (self == 0 || probed.uid == self);
}

bool ClientProcessMap::answer(std::vector<Waiter>& batch, NamesByPid& byPid) {
    std::vector<std::optional<std::string>> names(batch.size());
    try {
        const Probed own = probeOwn(batch);
        const auto& probed = own.probed;
        const auto& wanted = own.wanted;
        const auto& wantedSockets = own.wantedSockets;
        // Which of these sockets are open still: asked again of the kernel (the client ends alone: a socket's
        // inode is its own while it is open), so a client that closed its socket since the probe costs no
        // search for a holder it no longer has.
        const auto stillOpen = [&](const std::vector<std::uint64_t>& inodes) {
            std::vector<AcceptedSocket> asked;
            std::vector<std::uint64_t> askedInodes;
            for (std::size_t i = 0; i < wanted.size(); ++i)
                if (std::find(inodes.begin(), inodes.end(), wanted[i]) != inodes.end()) {
                    asked.push_back(wantedSockets[i]);
                    askedInodes.push_back(wanted[i]);
                }
            const auto again = probe_.clientEnds(asked);
            std::vector<std::uint64_t> open;
            for (std::size_t i = 0; i < asked.size(); ++i)
                if (again[i] == askedInodes[i])
                    open.push_back(askedInodes[i]);
            return open;
        };
        auto owners = owners_.findAmongKnown(wanted, stillOpen);
        // The rest, among the processes just started first, as a new client's connection may last less than a
        // millisecond; then anywhere. Only sockets still open are looked for (a closed one has no holder
        // left), but a lone connection is looked for among the newest processes before the kernel is asked.
        if (owners.size() < wanted.size()) {
            const bool lone = wanted.size() == 1;
            std::vector<std::uint64_t> left;
            for (auto inode : wanted)
                if (!owners.contains(inode))
                    left.push_back(inode);
            if (!lone)
                left = stillOpen(left);
            if (!left.empty())
                owners.merge(owners_.findJustStarted(left));
            std::erase_if(left, [&](std::uint64_t inode) { return owners.contains(inode); });
            if (lone && !left.empty())
                left = stillOpen(left);
            if (!left.empty())
                owners.merge(owners_.findAnywhere(left, stillOpen));
        }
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
    ++scanCount;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        try {
            batch[i].sink->named(names[i]);
        } catch (const std::exception&) {
        }
    }
    const auto named = static_cast<std::size_t>(
        std::count_if(names.begin(), names.end(), [](const auto& n) { return n.has_value(); }));
    return byPid.size() == 1 && 2 * named >= batch.size();
}

void ClientProcessMap::answerQueued(std::vector<Waiter>& queued, NamesByPid& byPid) {
    {
        std::lock_guard lock(mutex_);
        queued.swap(waiting_);
    }
    if (queued.empty())
        return;
    std::vector<std::optional<std::string>> names(queued.size());
    std::vector<char> answered(queued.size(), 0);
    try {
        // The same proof as any search's: a port taken by another connection since the accept gives nothing.
        const Probed own = probeOwn(queued);
        const auto& probed = own.probed;
        const auto owners = owners_.seenThisSearch(own.wanted);
        for (std::size_t i = 0; i < queued.size(); ++i) {
            // A client end closed or not provably this connection's stays so: no later search names it.
            if (!isOwn(probed[i])) {
                answered[i] = 1;
                continue;
            }
            const auto owner = owners.find(probed[i].inode);
            if (owner == owners.end())
                continue;
            auto name = byPid.find(owner->second);
            if (name == byPid.end())
                name = byPid.emplace(owner->second, processName(procRoot_, owner->second)).first;
            names[i] = name->second;
            answered[i] = 1;
        }
    } catch (const std::exception&) {
        // The next search asks for them all again.
        std::fill(answered.begin(), answered.end(), 0);
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < queued.size(); ++i) {
        if (!answered[i]) {
            if (kept != i)
                queued[kept] = std::move(queued[i]);
            ++kept;
            continue;
        }
        try {
            queued[i].sink->named(names[i]);
        } catch (const std::exception&) {
        }
    }
    queued.resize(kept);
    if (kept == 0)
        return;
    std::lock_guard lock(mutex_);
    waiting_.insert(waiting_.begin(), std::make_move_iterator(queued.begin()), std::make_move_iterator(queued.end()));
}

std::uint64_t ClientProcessMap::scans() {
    return scanCount.load();
}

} // namespace ostrevo::core
