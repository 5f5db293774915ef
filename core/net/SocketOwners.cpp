#include "net/SocketOwners.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string_view>

namespace ostrevo::core {
namespace {

// Processes that held client sockets lately, read before all others.
constexpr std::size_t kRecentKept = 16;
// Processes read between two looks at which wanted sockets are still open.
constexpr std::size_t kReadsBetweenChecks = 32;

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

} // namespace

SocketOwners::SocketOwners(std::filesystem::path procRoot) : procRoot_(std::move(procRoot)) {}

std::unordered_map<std::uint64_t, int> SocketOwners::find(const std::vector<std::uint64_t>& wanted) {
    auto out = findAmongKnown(wanted);
    std::vector<std::uint64_t> left;
    for (auto inode : wanted)
        if (inode && !out.contains(inode))
            left.push_back(inode);
    out.merge(findAnywhere(left));
    return out;
}

std::unordered_map<std::uint64_t, int>
SocketOwners::findAmongKnown(const std::vector<std::uint64_t>& wantedList) {
    std::unordered_map<std::uint64_t, int> out;
    std::unordered_set<std::uint64_t> wanted;
    for (auto inode : wantedList) {
        if (inode == 0)
            continue;
        if (auto known = holder_.find(inode); known != holder_.end()) {
            out[inode] = known->second;
            remember(known->second);
        } else {
            wanted.insert(inode);
        }
    }
    for (int pid : std::vector<int>(recent_)) {
        if (wanted.empty())
            break;
        if (read(pid, wanted, out))
            remember(pid);
    }
    return out;
}

std::unordered_map<std::uint64_t, int>
SocketOwners::findAnywhere(const std::vector<std::uint64_t>& wantedList, const StillOpen& stillOpen) {
    std::unordered_map<std::uint64_t, int> out;
    std::unordered_set<std::uint64_t> wanted(wantedList.begin(), wantedList.end());
    wanted.erase(0);
    if (wanted.empty())
        return out;
    const auto pids = listProcesses();
    std::unordered_set<int> listing(pids.begin(), pids.end());
    std::vector<int> gone;
    for (const auto& [pid, inodes] : sockets_)
        if (!listing.contains(pid))
            gone.push_back(pid);
    for (int pid : gone)
        forget(pid);
    // Started since the last listing first: a new client is usually a new process. The recent ones were
    // just read.
    const std::unordered_set<int> recent(recent_.begin(), recent_.end());
    std::size_t sinceCheck = 0;
    for (bool fresh : {true, false}) {
        for (int pid : pids) {
            if (wanted.empty())
                break;
            if (listed_.contains(pid) == fresh || recent.contains(pid))
                continue;
            if (read(pid, wanted, out))
                remember(pid);
            if (stillOpen && ++sinceCheck == kReadsBetweenChecks && !wanted.empty()) {
                sinceCheck = 0;
                const auto open = stillOpen(std::vector<std::uint64_t>(wanted.begin(), wanted.end()));
                wanted = std::unordered_set<std::uint64_t>(open.begin(), open.end());
            }
        }
    }
    listed_ = std::move(listing);
    return out;
}

bool SocketOwners::read(int pid, std::unordered_set<std::uint64_t>& wanted,
                        std::unordered_map<std::uint64_t, int>& out) {
    const auto dir = procRoot_ / std::to_string(pid) / "fd";
    DIR* fds = ::opendir(dir.c_str());
    if (!fds) {
        forget(pid); // another user's process, or gone
        return false;
    }
    ++processesRead_;
    std::vector<std::uint64_t> held;
    bool found = false;
    char target[64];
    while (dirent* d = ::readdir(fds)) {
        if (d->d_name[0] == '.')
            continue;
        const ssize_t n = ::readlinkat(::dirfd(fds), d->d_name, target, sizeof target);
        if (n <= 0 || static_cast<std::size_t>(n) == sizeof target)
            continue;
        const auto inode = inodeOfLink(std::string_view(target, static_cast<std::size_t>(n)));
        if (!inode)
            continue;
        held.push_back(*inode);
        if (wanted.erase(*inode)) {
            out[*inode] = pid;
            found = true;
        }
    }
    ::closedir(fds);
    dropSockets(pid);
    for (auto inode : held)
        holder_[inode] = pid;
    sockets_[pid] = std::move(held);
    return found;
}

void SocketOwners::dropSockets(int pid) {
    const auto it = sockets_.find(pid);
    if (it == sockets_.end())
        return;
    for (auto inode : it->second)
        if (auto h = holder_.find(inode); h != holder_.end() && h->second == pid)
            holder_.erase(h);
    sockets_.erase(it);
}

void SocketOwners::forget(int pid) {
    dropSockets(pid);
    std::erase(recent_, pid);
}

void SocketOwners::remember(int pid) {
    std::erase(recent_, pid);
    recent_.insert(recent_.begin(), pid);
    if (recent_.size() > kRecentKept)
        recent_.pop_back();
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
    int last = 0;
    if (std::ifstream loadavg(procRoot_ / "loadavg"); loadavg) {
        std::string field;
        for (int i = 0; i < 5 && loadavg >> field; ++i) {
        }
        last = std::atoi(field.c_str());
    }
    std::sort(pids.begin(), pids.end(), [last](int a, int b) {
        const bool aWrapped = last > 0 && a > last;
        const bool bWrapped = last > 0 && b > last;
        return aWrapped != bWrapped ? bWrapped : a > b;
    });
    return pids;
}

} // namespace ostrevo::core
