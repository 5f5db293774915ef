#include "AppName.h"

#include <boost/asio/post.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string_view>
#include <unordered_set>

namespace ostrevo::core {
namespace {

std::atomic<std::uint64_t> scanCpuNs{0};
std::atomic<std::uint64_t> scanCount{0};

std::uint64_t threadCpuNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ULL + static_cast<std::uint64_t>(ts.tv_nsec);
}

std::uint32_t portsKey(std::uint16_t proxyPort, std::uint16_t clientPort) {
    return (static_cast<std::uint32_t>(proxyPort) << 16) | clientPort;
}

bool parseHex(std::string_view text, std::uint64_t& out) {
    if (text.empty() || text.size() > 16)
        return false;
    std::uint64_t v = 0;
    for (char c : text) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            return false;
        v = v << 4 | static_cast<std::uint64_t>(d);
    }
    out = v;
    return true;
}

// The kernel prints each 32-bit word of the address as a native integer, so the bytes come back in
// network order by copying the parsed words in memory order.
bool isLoopbackAddress(std::string_view hex) {
    if (hex.size() != 8 && hex.size() != 32)
        return false;
    unsigned char bytes[16] = {};
    for (std::size_t word = 0; word < hex.size() / 8; ++word) {
        std::uint64_t v = 0;
        if (!parseHex(hex.substr(word * 8, 8), v))
            return false;
        const auto w = static_cast<std::uint32_t>(v);
        std::memcpy(bytes + word * 4, &w, 4);
    }
    if (hex.size() == 8)
        return bytes[0] == 127;
    static constexpr unsigned char loopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static constexpr unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return std::memcmp(bytes, loopback6, 16) == 0 ||
           (std::memcmp(bytes, mapped, 12) == 0 && bytes[12] == 127);
}

// Splits off the next space-separated field.
std::string_view nextField(std::string_view& line) {
    const auto start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        line = {};
        return {};
    }
    line.remove_prefix(start);
    const auto end = line.find(' ');
    const auto field = line.substr(0, end);
    line.remove_prefix(end == std::string_view::npos ? line.size() : end);
    return field;
}

bool splitAddress(std::string_view field, std::string_view& address, std::uint16_t& port) {
    const auto colon = field.rfind(':');
    std::uint64_t p = 0;
    if (colon == std::string_view::npos || !parseHex(field.substr(colon + 1), p) || p > 0xFFFF)
        return false;
    address = field.substr(0, colon);
    port = static_cast<std::uint16_t>(p);
    return true;
}

// One row: "sl local rem st tx:rx tr:when retrnsmt uid timeout inode ...". Client ends of connections to
// a proxy port from loopback, with a live inode (TIME_WAIT rows have none), go into out.
void parseRow(std::string_view line, const std::vector<std::uint16_t>& proxyPorts,
              std::unordered_map<std::uint32_t, std::uint64_t>& out) {
    nextField(line); // sl
    std::string_view localAddr, remoteAddr;
    std::uint16_t localPort = 0, remotePort = 0;
    if (!splitAddress(nextField(line), localAddr, localPort) ||
        !splitAddress(nextField(line), remoteAddr, remotePort))
        return;
    if (std::find(proxyPorts.begin(), proxyPorts.end(), remotePort) == proxyPorts.end())
        return;
    if (!isLoopbackAddress(remoteAddr) || !isLoopbackAddress(localAddr))
        return;
    for (int i = 0; i < 6; ++i) // st, tx:rx, tr:when, retrnsmt, uid, timeout
        nextField(line);
    const auto inodeField = nextField(line);
    std::uint64_t inode = 0;
    for (char c : inodeField) {
        if (c < '0' || c > '9')
            return;
        inode = inode * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (inode != 0)
        out[portsKey(remotePort, localPort)] = inode;
}

// Streams the table in blocks: with many connections in TIME_WAIT it runs to megabytes.
void readNetTable(const std::filesystem::path& file, const std::vector<std::uint16_t>& proxyPorts,
                  std::unordered_map<std::uint32_t, std::uint64_t>& out) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    std::string buffer(256 * 1024, '\0');
    std::size_t held = 0;
    bool header = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data() + held, buffer.size() - held);
        if (n <= 0)
            break;
        held += static_cast<std::size_t>(n);
        std::string_view text(buffer.data(), held);
        std::size_t consumed = 0;
        for (auto nl = text.find('\n'); nl != std::string_view::npos; nl = text.find('\n', consumed)) {
            if (!header)
                parseRow(text.substr(consumed, nl - consumed), proxyPorts, out);
            header = false;
            consumed = nl + 1;
        }
        if (consumed == 0 && held == buffer.size())
            break; // a line longer than the buffer: not a socket table
        std::memmove(buffer.data(), buffer.data() + consumed, held - consumed);
        held -= consumed;
    }
    if (held > 0 && !header)
        parseRow(std::string_view(buffer.data(), held), proxyPorts, out);
    ::close(fd);
}

std::optional<std::uint64_t> socketInode(std::string_view link) {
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

// Marks the wanted sockets pid holds; true when it held any.
bool searchFds(const std::filesystem::path& procRoot, int pid, std::unordered_set<std::uint64_t>& wanted,
               std::unordered_map<std::uint64_t, int>& owners) {
    const auto dir = procRoot / std::to_string(pid) / "fd";
    DIR* fds = ::opendir(dir.c_str());
    if (!fds)
        return false; // another user's process, or gone
    bool found = false;
    char target[64];
    while (dirent* d = ::readdir(fds)) {
        if (d->d_name[0] == '.')
            continue;
        const ssize_t n = ::readlinkat(::dirfd(fds), d->d_name, target, sizeof target);
        if (n <= 0 || static_cast<std::size_t>(n) == sizeof target)
            continue;
        const auto inode = socketInode(std::string_view(target, static_cast<std::size_t>(n)));
        if (inode && wanted.erase(*inode)) {
            owners[*inode] = pid;
            found = true;
            if (wanted.empty())
                break;
        }
    }
    ::closedir(fds);
    return found;
}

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

std::vector<int> processIds(const std::filesystem::path& procRoot) {
    std::vector<int> pids;
    DIR* proc = ::opendir(procRoot.c_str());
    if (!proc)
        return pids;
    while (dirent* d = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(d->d_name, &end, 10);
        if (end && !*end && pid > 0)
            pids.push_back(static_cast<int>(pid));
    }
    ::closedir(proc);
    // Newest first: a client that just connected is usually a recently started process.
    std::sort(pids.begin(), pids.end(), std::greater<>());
    return pids;
}

} // namespace

std::optional<std::string> ClientProcessTable::nameFor(std::uint16_t clientPort,
                                                       std::uint16_t proxyPort) const {
    const auto socket = inodeByPorts.find(portsKey(proxyPort, clientPort));
    if (socket == inodeByPorts.end())
        return std::nullopt;
    const auto owner = nameByInode.find(socket->second);
    return owner == nameByInode.end() ? std::nullopt : owner->second;
}

ClientProcessTable scanClientProcesses(const std::filesystem::path& procRoot,
                                       const std::vector<std::uint16_t>& proxyPorts,
                                       const ClientProcessTable* previous) {
    ClientProcessTable table;
    table.proxyPorts = proxyPorts;
    readNetTable(procRoot / "net" / "tcp", proxyPorts, table.inodeByPorts);
    readNetTable(procRoot / "net" / "tcp6", proxyPorts, table.inodeByPorts);

    std::unordered_set<std::uint64_t> wanted;
    for (const auto& [key, inode] : table.inodeByPorts) {
        if (previous) {
            if (auto known = previous->nameByInode.find(inode); known != previous->nameByInode.end()) {
                table.nameByInode.emplace(inode, known->second);
                continue;
            }
        }
        wanted.insert(inode);
    }
    if (wanted.empty()) {
        if (previous)
            table.ownerPids = previous->ownerPids;
        return table;
    }

    std::unordered_map<std::uint64_t, int> owners;
    std::unordered_set<int> searched;
    if (previous)
        for (int pid : previous->ownerPids)
            if (!wanted.empty() && searched.insert(pid).second && searchFds(procRoot, pid, wanted, owners))
                table.ownerPids.push_back(pid);
    if (!wanted.empty())
        for (int pid : processIds(procRoot)) {
            if (!searched.insert(pid).second)
                continue;
            if (searchFds(procRoot, pid, wanted, owners))
                table.ownerPids.push_back(pid);
            if (wanted.empty())
                break;
        }

    std::unordered_map<int, std::optional<std::string>> names;
    for (const auto& [inode, pid] : owners) {
        auto it = names.find(pid);
        if (it == names.end())
            it = names.emplace(pid, processName(procRoot, pid)).first;
        table.nameByInode.emplace(inode, it->second);
    }
    for (auto inode : wanted)
        table.nameByInode.emplace(inode, std::nullopt);
    return table;
}

// ---------------------------------------------------------------------------------------------------------

ClientProcessMap::ClientProcessMap(boost::asio::any_io_executor pool, std::filesystem::path procRoot,
                                   std::chrono::milliseconds interval)
    : pool_(pool), procRoot_(std::move(procRoot)), interval_(interval), timer_(pool) {}

void ClientProcessMap::lookup(std::uint16_t clientPort, std::uint16_t proxyPort, Done done) {
    std::lock_guard lock(mutex_);
    waiting_.push_back({clientPort, proxyPort, std::chrono::steady_clock::now(), std::move(done)});
    scheduleLocked();
}

void ClientProcessMap::scheduleLocked() {
    if (scanning_ || scheduled_ || waiting_.empty())
        return;
    scheduled_ = true;
    const auto due = lastScan_ + interval_;
    if (due <= std::chrono::steady_clock::now()) {
        boost::asio::post(pool_, [self = shared_from_this()] { self->scan(); });
        return;
    }
    timer_.expires_at(due);
    timer_.async_wait([self = shared_from_this()](const boost::system::error_code&) { self->scan(); });
}

void ClientProcessMap::scan() {
    std::vector<std::uint16_t> ports;
    std::shared_ptr<const ClientProcessTable> previous;
    std::chrono::steady_clock::time_point started;
    {
        std::lock_guard lock(mutex_);
        scheduled_ = false;
        if (scanning_ || waiting_.empty())
            return;
        scanning_ = true;
        started = lastScan_ = std::chrono::steady_clock::now();
        for (const auto& w : waiting_)
            if (std::find(ports.begin(), ports.end(), w.proxyPort) == ports.end())
                ports.push_back(w.proxyPort);
        previous = table_;
    }

    const auto cpuBefore = threadCpuNs();
    auto table = std::make_shared<ClientProcessTable>();
    try {
        *table = scanClientProcesses(procRoot_, ports, previous.get());
    } catch (const std::exception&) {
        // Nothing found this time; those waiting are told so rather than left hanging.
    }
    scanCpuNs += threadCpuNs() - cpuBefore;
    ++scanCount;

    // Only a scan that started after a connection asked can have seen its socket.
    std::vector<std::pair<Done, std::optional<std::string>>> answers;
    {
        std::lock_guard lock(mutex_);
        table_ = table;
        scanning_ = false;
        std::erase_if(waiting_, [&](Waiter& w) {
            if (w.askedAt >= started)
                return false;
            answers.emplace_back(std::move(w.done), table->nameFor(w.clientPort, w.proxyPort));
            return true;
        });
        scheduleLocked();
    }
    for (auto& [done, name] : answers) {
        try {
            done(std::move(name));
        } catch (const std::exception&) {
        }
    }
}

std::uint64_t ClientProcessMap::scanCpuNanoseconds() {
    return scanCpuNs.load();
}

std::uint64_t ClientProcessMap::scans() {
    return scanCount.load();
}

} // namespace ostrevo::core
