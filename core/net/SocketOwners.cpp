#include "net/SocketOwners.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace ostrevo::core {
namespace {

// Processes that held client sockets lately, read before all others.
constexpr std::size_t kRecentKept = 16;
// Processes read between two looks at which wanted sockets are still open: a few while a walk is young (a
// lone short connection is often over before a walk reaches its client, and every process read after that
// is read for nothing), more later.
constexpr std::size_t kReadsBetweenEarlyChecks = 2;
constexpr std::size_t kEarlyReads = 16;
constexpr std::size_t kReadsBetweenChecks = 32;
// A client socket found still there this many times is a kept-alive connection: looked at after the ones
// that come and go.
constexpr std::uint32_t kKeptAlive = 4;
// Ids handed out lately tried as processes before every process is listed: a short-lived client is most
// often the newest process, and listing them all can take longer than its whole connection. Threads take
// ids too, so only the newest few.
constexpr int kJustStartedTries = 8;
// How long a process counts as just started (between this and twice as long).
constexpr auto kYoungFor = std::chrono::seconds(1);

// The start of a small file below dir, read with one call (these are read on the way to a new client's name);
// empty when it cannot be read.
template <std::size_t N> std::string_view readStart(int dir, const char* path, char (&buffer)[N]) {
    const int fd = dir < 0 ? -1 : ::openat(dir, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    const ssize_t n = ::read(fd, buffer, N);
    ::close(fd);
    return n > 0 ? std::string_view(buffer, static_cast<std::size_t>(n)) : std::string_view();
}

// The number in a text of digits alone, 0 for anything else.
int numberIn(std::string_view text) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() ? value : 0;
}

std::optional<std::uint64_t> inodeOfLink(std::string_view link) {
    constexpr std::string_view prefix = "socket:[";
    if (!link.starts_with(prefix) || !link.ends_with(']'))
        return std::nullopt;
    link = link.substr(prefix.size(), link.size() - prefix.size() - 1);
    std::uint64_t inode = 0;
    for (char c : link) {
        if (c < '0' || c > '9')
            return std::nullopt;
        inode = inode * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return inode;
}

// A descriptor's name in its folder, written in place: one is read for every connection.
void numberName(int number, char (&name)[16]) {
    *std::to_chars(name, name + sizeof name - 1, number).ptr = '\0';
}

// The socket a link names, 0 for anything else.
std::uint64_t socketOf(const char* target, ssize_t n, std::size_t size) {
    if (n <= 0 || static_cast<std::size_t>(n) >= size)
        return 0;
    return inodeOfLink(std::string_view(target, static_cast<std::size_t>(n))).value_or(0);
}

} // namespace

SocketOwners::SocketOwners(std::filesystem::path procRoot)
    : procRoot_(std::move(procRoot)), procDir_(::open(procRoot_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)),
      // What runs already is not just started.
      youngAbove_(lastPidHandedOut()), markPid_(youngAbove_), markAt_(std::chrono::steady_clock::now()) {}

SocketOwners::~SocketOwners() {
    for (auto& [pid, p] : processes_)
        if (p.dir >= 0)
            ::close(p.dir);
    if (procDir_ >= 0)
        ::close(procDir_);
}

std::unordered_map<std::uint64_t, int> SocketOwners::find(const std::vector<std::uint64_t>& wanted) {
    auto out = findAmongKnown(wanted);
    const auto left = [&] {
        std::vector<std::uint64_t> inodes;
        for (auto inode : wanted)
            if (inode && !out.contains(inode))
                inodes.push_back(inode);
        return inodes;
    };
    out.merge(findJustStarted(left()));
    out.merge(findAnywhere(left()));
    return out;
}

std::unordered_map<std::uint64_t, int>
SocketOwners::findAmongKnown(const std::vector<std::uint64_t>& wantedList, const StillOpen& stillOpen) {
    Found out;
    Wanted wanted;
    searchStart_ = reads_;
    unaskedSeen_ = 0;
    askedAt_.clear();
    for (auto inode : wantedList)
        if (inode)
            askedAt_.emplace(inode, ++asked_);
    for (auto inode : wantedList) {
        if (inode == 0)
            continue;
        // Seen before its connection asked: it counts once its descriptor still shows it.
        if (auto known = holder_.find(inode); known != holder_.end()) {
            const auto [pid, fd] = known->second;
            if (stillHolds(pid, fd, inode)) {
                out[inode] = pid;
                remember(pid);
                continue;
            }
            holder_.erase(inode);
        }
        wanted.insert(inode);
    }
    for (int pid : std::vector<int>(recent_)) {
        if (wanted.empty())
            break;
        read(pid, wanted, out, stillOpen ? &stillOpen : nullptr);
    }
    return out;
}

std::unordered_map<std::uint64_t, int>
SocketOwners::findAnywhere(const std::vector<std::uint64_t>& wantedList, const StillOpen& stillOpen) {
    Found out;
    Wanted wanted(wantedList.begin(), wantedList.end());
    wanted.erase(0);
    if (wanted.empty())
        return out;
    const auto pids = listProcesses();
    ++listings_;
    std::unordered_set<int> listing(pids.begin(), pids.end());
    std::vector<int> gone;
    for (const auto& [pid, p] : processes_)
        if (!listing.contains(pid))
            gone.push_back(pid);
    for (int pid : gone)
        forget(pid);
    // Started since the last listing first: a new client is usually a new process. The recent ones were
    // just read. Then the others, newest first; but a walk that the closing of its sockets ended goes on at
    // the next one past what it read: a client older than many processes, its connections over before a
    // walk from the newest reaches it, would otherwise never be found, and each of its connections would
    // read the same newer processes again.
    const auto began = reads_ + 1;
    const std::unordered_set<int> recent(recent_.begin(), recent_.end());
    std::vector<int> order;
    // Of the older ones, those that held no socket when last read (most of a busy machine's processes) go
    // after those that did: a client holds sockets besides the connection looked for.
    std::vector<int> unsure;        // read since, but after a socket may have closed
    std::vector<int> socketless;    // not read since, and held no socket when last read
    std::vector<int> readThisRound; // read since the walks carried on began
    order.reserve(pids.size());
    std::size_t olderUnread = 0;
    for (bool fresh : {true, false})
        for (int pid : pids) {
            if (listed_.contains(pid) == fresh || recent.contains(pid))
                continue;
            const auto p = fresh ? processes_.end() : processes_.find(pid);
            if (p != processes_.end() && carryOnFrom_ && p->second.readAt >= carryOnFrom_) {
                (p->second.unsure ? unsure : readThisRound).push_back(pid);
                continue;
            }
            olderUnread += fresh ? 0 : 1;
            const bool heldNone = p != processes_.end() && p->second.readAt && !p->second.sockets;
            (heldNone ? socketless : order).push_back(pid);
        }
    // Every older process read since then: a new round begins with this walk.
    const bool newRound = !carryOnFrom_ || olderUnread == 0;
    for (const auto* then : {&unsure, &socketless, &readThisRound})
        order.insert(order.end(), then->begin(), then->end());
    bool closed = false;
    std::size_t walked = 0;
    std::vector<int> sinceCheck; // read since the sockets were last known open
    for (int pid : order) {
        if (wanted.empty())
            break;
        read(pid, wanted, out);
        sinceCheck.push_back(pid);
        ++walked;
        const auto checkEvery = walked <= kEarlyReads ? kReadsBetweenEarlyChecks : kReadsBetweenChecks;
        if (stillOpen && sinceCheck.size() == checkEvery && !wanted.empty()) {
            const auto open = stillOpen(std::vector<std::uint64_t>(wanted.begin(), wanted.end()));
            if (open.size() < wanted.size()) {
                // Read after a socket may have closed: they could have held it, so the next walk reads them
                // again once it read those not read yet.
                closed = true;
                for (int read : sinceCheck)
                    if (const auto p = processes_.find(read); p != processes_.end())
                        p->second.unsure = true;
            }
            sinceCheck.clear();
            wanted = Wanted(open.begin(), open.end());
        }
    }
    // Ended by a close: the next walk goes on from here. Found, or every process read: it starts anew.
    carryOnFrom_ = closed && wanted.empty() ? (newRound ? began : carryOnFrom_) : 0;
    listed_ = std::move(listing);
    return out;
}

std::unordered_map<std::uint64_t, int>
SocketOwners::seenThisSearch(const std::vector<std::uint64_t>& wanted) {
    Found out;
    for (auto inode : wanted) {
        const auto known = inode ? holder_.find(inode) : holder_.end();
        if (known == holder_.end())
            continue;
        const auto [pid, fd] = known->second;
        const auto p = processes_.find(pid);
        if (p == processes_.end())
            continue;
        auto& fds = p->second.fds;
        const auto d = std::lower_bound(fds.begin(), fds.end(), fd,
                                        [](const Descriptor& x, int number) { return x.number < number; });
        if (d == fds.end() || d->number != fd || d->inode != inode || d->readAt <= searchStart_)
            continue;
        out[inode] = pid;
        d->client = true;
        d->asked = ++asked_;
    }
    return out;
}

bool SocketOwners::read(int pid, Wanted& wanted, Found& out, const StillOpen* stillOpen) {
    auto& p = processes_[pid];
    if (p.dir < 0) {
        char path[32];
        std::snprintf(path, sizeof path, "%d/fd", pid);
        p.dir = procDir_ < 0 ? -1 : ::openat(procDir_, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        p.rewind = false;
        if (p.dir < 0) {
            forget(pid); // another user's process, or gone
            return false;
        }
    }
    ++processesRead_;
    const auto now = ++reads_;
    p.readAt = now;
    p.unsure = false;
    bool found = false;
    bool closed = false;
    // Set for the pass over the client's connection numbers: after that many reads that left some wanted
    // socket unfound, the kernel is asked which are still open before the rest are read.
    std::size_t checkAfter = 0;
    const auto pruneClosed = [&] {
        const auto open = (*stillOpen)(std::vector<std::uint64_t>(wanted.begin(), wanted.end()));
        wanted = Wanted(open.begin(), open.end());
    };
    const auto lookAt = [&](const std::vector<std::size_t>& order) {
        std::size_t read = 0;
        for (auto i : order) {
            if (wanted.empty())
                return;
            if (checkAfter && read == checkAfter) {
                pruneClosed();
                if (wanted.empty())
                    return;
            }
            ++read;
            if (!look(pid, p, p.fds[i], wanted, out, found)) {
                unhold(pid, p.fds[i]);
                p.fds[i].number = -1;
                closed = true;
            }
        }
    };
    // A client opening a connection per request gets the numbers of those it closed: its connections are
    // looked at first, the earliest opened first, and kept-alive ones after those that come and go. Most
    // often that finds what is wanted without listing the folder or reading every descriptor. Connections
    // found by one search are told apart by the order they came in: the earliest is the likeliest to be over.
    // A socket this search already found where it was seen before is not read again.
    order_.clear();
    for (std::size_t i = 0; i < p.fds.size(); ++i)
        if (p.fds[i].client && !(p.fds[i].inode && out.contains(p.fds[i].inode)))
            order_.push_back(i);
    std::sort(order_.begin(), order_.end(), [&p](std::size_t a, std::size_t b) {
        const auto& x = p.fds[a];
        const auto& y = p.fds[b];
        const bool xKept = x.unchanged >= kKeptAlive;
        const bool yKept = y.unchanged >= kKeptAlive;
        if (xKept != yKept)
            return yKept;
        return x.since != y.since ? x.since < y.since : x.asked < y.asked;
    });
    // A client holding many connections has the sockets wanted nearly always at its earliest numbers: when
    // about as many reads as sockets wanted leave one unfound, it has most likely closed already, and one
    // question to the kernel costs less than reading the rest of its connections.
    if (stillOpen && order_.size() >= 2 * wanted.size())
        checkAfter = wanted.size();
    lookAt(order_);
    checkAfter = 0;
    if (closed) {
        std::erase_if(p.fds, [](const Descriptor& d) { return d.number < 0; });
        closed = false;
    }
    // A connection closed since it was asked for is found nowhere: listing the folder and reading every
    // other descriptor for it costs far more than asking the kernel which sockets are still open.
    if (!wanted.empty() && stillOpen)
        pruneClosed();
    if (!wanted.empty()) {
        if (!list(p)) {
            forget(pid); // gone
            return found;
        }
        // What the listing shows, by number: known descriptors keep what they were seen holding.
        merged_.clear();
        std::size_t k = 0;
        for (int number : numbers_) {
            for (; k < p.fds.size() && p.fds[k].number < number; ++k)
                unhold(pid, p.fds[k]);
            if (k < p.fds.size() && p.fds[k].number == number)
                merged_.push_back(p.fds[k++]);
            else
                merged_.push_back(Descriptor{.number = number});
        }
        for (; k < p.fds.size(); ++k)
            unhold(pid, p.fds[k]);
        p.fds.swap(merged_);
        // Then numbers not seen before, sockets from the oldest, and the rest.
        order_.clear();
        for (std::size_t i = 0; i < p.fds.size(); ++i)
            if (p.fds[i].readAt != now)
                order_.push_back(i);
        const auto rank = [](const Descriptor& d) { return d.since == 0 ? 0 : d.inode ? 1 : 2; };
        std::sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) {
            const auto& x = p.fds[a];
            const auto& y = p.fds[b];
            return rank(x) != rank(y) ? rank(x) < rank(y) : x.since < y.since;
        });
        lookAt(order_);
        if (closed)
            std::erase_if(p.fds, [](const Descriptor& d) { return d.number < 0; });
    }
    p.sockets = std::any_of(p.fds.begin(), p.fds.end(), [](const Descriptor& d) { return d.inode != 0; });
    if (found) {
        remember(pid);
    } else if (!isRecent(pid)) {
        ::close(p.dir);
        p.dir = -1;
    }
    return found;
}

bool SocketOwners::look(int pid, Process& p, Descriptor& d, Wanted& wanted, Found& out, bool& found) {
    char name[16];
    numberName(d.number, name);
    char target[64];
    ++descriptorsRead_;
    d.readAt = reads_;
    const ssize_t n = ::readlinkat(p.dir, name, target, sizeof target);
    if (n < 0 && errno == ENOENT)
        return false;
    const auto inode = socketOf(target, n, sizeof target);
    // A number that held a connection keeps being looked at first: a client opens its next one on the
    // number its last one freed.
    if (d.since == 0 || inode != d.inode) {
        unhold(pid, d);
        d.inode = inode;
        d.since = reads_;
        d.unchanged = 0;
        d.asked = 0;
        if (inode)
            holder_[inode] = {pid, d.number};
    } else {
        ++d.unchanged;
    }
    if (inode && wanted.erase(inode)) {
        out[inode] = pid;
        d.client = true;
        if (const auto at = askedAt_.find(inode); at != askedAt_.end())
            d.asked = at->second;
        found = true;
    } else if (inode && !askedAt_.contains(inode)) {
        ++unaskedSeen_;
    }
    return true;
}

bool SocketOwners::list(Process& p) {
    numbers_.clear();
    if (std::exchange(p.rewind, true) && ::lseek(p.dir, 0, SEEK_SET) != 0)
        return false;
    alignas(dirent64) char buffer[8192];
    for (;;) {
        const ssize_t n = ::getdents64(p.dir, buffer, sizeof buffer);
        if (n < 0)
            return false;
        if (n == 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const dirent64*>(buffer + at);
            at += e->d_reclen;
            int number = 0;
            const char* c = e->d_name;
            if (!*c)
                continue;
            for (; *c >= '0' && *c <= '9'; ++c)
                number = number * 10 + (*c - '0');
            if (!*c)
                numbers_.push_back(number);
        }
    }
    std::sort(numbers_.begin(), numbers_.end());
    return true;
}

bool SocketOwners::stillHolds(int pid, int fd, std::uint64_t inode) {
    char target[64];
    ssize_t n = -1;
    const auto it = processes_.find(pid);
    if (it != processes_.end() && it->second.dir >= 0) {
        char name[16];
        numberName(fd, name);
        n = ::readlinkat(it->second.dir, name, target, sizeof target);
    } else if (procDir_ >= 0) {
        // Whichever process has that id now: if it holds the socket, it is the holder.
        char path[48];
        std::snprintf(path, sizeof path, "%d/fd/%d", pid, fd);
        n = ::readlinkat(procDir_, path, target, sizeof target);
    }
    ++descriptorsRead_;
    if (socketOf(target, n, sizeof target) != inode)
        return false;
    if (it != processes_.end()) {
        auto& fds = it->second.fds;
        const auto d = std::lower_bound(fds.begin(), fds.end(), fd,
                                        [](const Descriptor& x, int number) { return x.number < number; });
        if (d != fds.end() && d->number == fd && d->inode == inode) {
            d->client = true;
            if (const auto at = askedAt_.find(inode); at != askedAt_.end())
                d->asked = at->second;
        }
    }
    return true;
}

void SocketOwners::unhold(int pid, const Descriptor& d) {
    if (!d.inode)
        return;
    if (auto h = holder_.find(d.inode); h != holder_.end() && h->second.pid == pid && h->second.fd == d.number)
        holder_.erase(h);
}

void SocketOwners::drop(int pid, Process& p) {
    if (p.dir >= 0)
        ::close(p.dir);
    p.dir = -1;
    for (const auto& d : p.fds)
        unhold(pid, d);
    p.fds.clear();
}

void SocketOwners::forget(int pid) {
    if (auto it = processes_.find(pid); it != processes_.end()) {
        drop(pid, it->second);
        processes_.erase(it);
    }
    std::erase(recent_, pid);
}

void SocketOwners::remember(int pid) {
    std::erase(recent_, pid);
    recent_.insert(recent_.begin(), pid);
    if (recent_.size() > kRecentKept) {
        // No longer read at every search: its folder is opened again when it is.
        if (auto it = processes_.find(recent_.back()); it != processes_.end() && it->second.dir >= 0) {
            ::close(it->second.dir);
            it->second.dir = -1;
        }
        recent_.pop_back();
    }
}

int SocketOwners::lastPidHandedOut() const {
    // loadavg's last field.
    char text[128];
    std::string_view line = readStart(procDir_, "loadavg", text);
    while (!line.empty() && (line.back() == '\n' || line.back() == ' '))
        line.remove_suffix(1);
    const auto space = line.rfind(' ');
    return space == std::string_view::npos ? 0 : numberIn(line.substr(space + 1));
}

int SocketOwners::processOf(int id) const {
    // A thread's id opens the same folders as its process; its status tells the process it belongs to.
    char path[32];
    std::snprintf(path, sizeof path, "%d/status", id);
    char text[512];
    const std::string_view status = readStart(procDir_, path, text);
    const auto at = status.find("\nTgid:");
    if (at == std::string_view::npos)
        return 0;
    auto rest = status.substr(at + 6);
    rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
    return numberIn(rest.substr(0, rest.find('\n')));
}

std::unordered_map<std::uint64_t, int>
SocketOwners::findJustStarted(const std::vector<std::uint64_t>& wantedList) {
    Found out;
    Wanted wanted(wantedList.begin(), wantedList.end());
    wanted.erase(0);
    if (wanted.empty())
        return out;
    const int last = lastPidHandedOut();
    // A process stays young for a second or two: one read by a look before it connected is read again.
    const auto now = std::chrono::steady_clock::now();
    if (now - markAt_ >= kYoungFor) {
        youngAbove_ = std::exchange(markPid_, last);
        markAt_ = now;
    }
    const int since = youngAbove_;
    if (procDir_ < 0 || last <= 0 || last == since)
        return out; // none started lately
    // Ids wrap around: below the last one handed out, those handed out since are the newest.
    const int stop = std::max(since < last ? since : 0, last - kJustStartedTries);
    const auto startedSince = [&](int pid) {
        return since < last ? pid > since && pid <= last : pid > since || pid <= last;
    };
    std::vector<int> tried;
    for (int id = last; id > stop && !wanted.empty(); --id) {
        // A thread's id leads to its process when that one is young too (a program starting its threads
        // takes the ids after its own); a thread of an older one is left to the other steps. The processes
        // that held client sockets lately were read by the first step.
        const int pid = processOf(id);
        if (pid <= 0 || (pid != id && !startedSince(pid)) || isRecent(pid) ||
            std::find(tried.begin(), tried.end(), pid) != tried.end())
            continue;
        tried.push_back(pid);
        read(pid, wanted, out);
    }
    return out;
}

bool SocketOwners::isRecent(int pid) const {
    return std::find(recent_.begin(), recent_.end(), pid) != recent_.end();
}

std::vector<int> SocketOwners::listProcesses() const {
    std::vector<int> pids;
    DIR* proc = ::opendir(procRoot_.c_str());
    if (!proc)
        return pids;
    while (dirent* d = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(d->d_name, &end, 10);
        if (end && !*end && pid > 0)
            pids.push_back(static_cast<int>(pid));
    }
    ::closedir(proc);
    // Newest first. Process ids are handed out upwards and wrap around, so the newest are those just below
    // the last one handed out (the last field of loadavg), then those at the top of the range.
    const int last = lastPidHandedOut();
    std::sort(pids.begin(), pids.end(), [last](int a, int b) {
        const bool aWrapped = last > 0 && a > last;
        const bool bWrapped = last > 0 && b > last;
        return aWrapped != bWrapped ? bWrapped : a > b;
    });
    return pids;
}

} // namespace ostrevo::core
