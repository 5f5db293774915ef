#include "net/AppName.h"

#include <boost/asio/post.hpp>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string_view>
#include <unordered_set>

namespace ostrevo::core {
namespace {

// Processes that held client sockets lately, searched before all others.
constexpr std::size_t kOwnersKept = 16;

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

bool isLoopbackBytes(const unsigned char* bytes, std::size_t size) {
    if (size == 4)
        return bytes[0] == 127;
    static constexpr unsigned char loopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static constexpr unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return size == 16 && (std::memcmp(bytes, loopback6, 16) == 0 ||
                          (std::memcmp(bytes, mapped, 12) == 0 && bytes[12] == 127));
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
    return isLoopbackBytes(bytes, hex.size() / 2);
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

enum class Presence { Open, Closed, Unknown };

// One socket by its exact addresses: a hash lookup in the kernel, where a dump walks every socket.
class SocketQuery {
public:
    SocketQuery() : fd_(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {}
    ~SocketQuery() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    SocketQuery(const SocketQuery&) = delete;
    SocketQuery& operator=(const SocketQuery&) = delete;

    // The client end of clientPort -> proxyPort over 127.0.0.1, else ::1. A client on another loopback
    // address is not found this way and counts as closed; Unknown when the interface does not answer.
    Presence find(std::uint16_t clientPort, std::uint16_t proxyPort, std::uint64_t& inode) {
        static constexpr unsigned char v4[4] = {127, 0, 0, 1};
        static constexpr unsigned char v6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        const auto p4 = ask(AF_INET, v4, sizeof v4, clientPort, proxyPort, inode);
        if (p4 == Presence::Open)
            return p4;
        const auto p6 = ask(AF_INET6, v6, sizeof v6, clientPort, proxyPort, inode);
        if (p6 == Presence::Open)
            return p6;
        return p4 == Presence::Unknown || p6 == Presence::Unknown ? Presence::Unknown : Presence::Closed;
    }

private:
    Presence ask(int family, const unsigned char* address, std::size_t size, std::uint16_t clientPort,
                 std::uint16_t proxyPort, std::uint64_t& inode) {
        if (fd_ < 0)
            return Presence::Unknown;
        struct {
            nlmsghdr header;
            inet_diag_req_v2 body;
        } request{};
        request.header.nlmsg_len = sizeof request;
        request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        request.header.nlmsg_flags = NLM_F_REQUEST;
        request.body.sdiag_family = static_cast<std::uint8_t>(family);
        request.body.sdiag_protocol = IPPROTO_TCP;
        request.body.idiag_states = ~0u;
        request.body.id.idiag_sport = htons(clientPort);
        request.body.id.idiag_dport = htons(proxyPort);
        std::memcpy(request.body.id.idiag_src, address, size);
        std::memcpy(request.body.id.idiag_dst, address, size);
        request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
        request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        if (::sendto(fd_, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) !=
            static_cast<ssize_t>(sizeof request))
            return Presence::Unknown;
        alignas(nlmsghdr) char buffer[8192];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0)
            return Presence::Unknown;
        auto left = static_cast<unsigned int>(n);
        const auto* h = reinterpret_cast<const nlmsghdr*>(buffer);
        if (!NLMSG_OK(h, left))
            return Presence::Unknown;
        if (h->nlmsg_type == NLMSG_ERROR) {
            // No such socket: both ends are gone once the client closed after the proxy did.
            const auto* e = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
            return e->error == -ENOENT ? Presence::Closed : Presence::Unknown;
        }
        if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY)
            return Presence::Unknown;
        const auto* m = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
        // A listener on the client's port answers when no connection matches.
        if (ntohs(m->id.idiag_sport) != clientPort || ntohs(m->id.idiag_dport) != proxyPort)
            return Presence::Unknown;
        inode = m->idiag_inode;
        // Closed by its owner (TIME_WAIT, orphaned FIN_WAIT): the socket no longer has an inode.
        return inode ? Presence::Open : Presence::Closed;
    }

    int fd_;
};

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
    // Newest first: a client that just connected is usually a recently started process. Process ids are
    // handed out upwards and wrap around, so the newest are those just below the last one handed out (the
    // last field of loadavg), then those at the top of the range.
    int last = 0;
    if (std::ifstream loadavg(procRoot / "loadavg"); loadavg) {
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

// The one socket from the kernel, on each thread that asks its own netlink socket.
Presence askKernel(std::uint16_t clientPort, std::uint16_t proxyPort, std::uint64_t& inode) {
    static thread_local SocketQuery query;
    return query.find(clientPort, proxyPort, inode);
}

std::uint64_t inodeFromNetTables(const std::filesystem::path& procRoot, std::uint16_t clientPort,
                                 std::uint16_t proxyPort) {
    std::unordered_map<std::uint32_t, std::uint64_t> rows;
    readNetTable(procRoot / "net" / "tcp", {proxyPort}, rows);
    readNetTable(procRoot / "net" / "tcp6", {proxyPort}, rows);
    const auto row = rows.find(portsKey(proxyPort, clientPort));
    return row == rows.end() ? 0 : row->second;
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

std::optional<std::uint64_t> clientSocketInode(const std::filesystem::path& procRoot,
                                               std::uint16_t clientPort, std::uint16_t proxyPort) {
    if (procRoot == "/proc") {
        std::uint64_t inode = 0;
        switch (askKernel(clientPort, proxyPort, inode)) {
        case Presence::Open:
            return inode;
        case Presence::Closed:
            return 0;
        case Presence::Unknown:
            return std::nullopt;
        }
    }
    return inodeFromNetTables(procRoot, clientPort, proxyPort);
}

std::unordered_map<std::uint64_t, int> findSocketOwners(const std::filesystem::path& procRoot,
                                                        std::vector<std::uint64_t> wantedList,
                                                        const std::vector<int>& first) {
    std::unordered_map<std::uint64_t, int> owners;
    std::unordered_set<std::uint64_t> wanted(wantedList.begin(), wantedList.end());
    wanted.erase(0);
    std::unordered_set<int> searched;
    for (int pid : first)
        if (!wanted.empty() && searched.insert(pid).second)
            searchFds(procRoot, pid, wanted, owners);
    if (wanted.empty())
        return owners;
    for (int pid : processIds(procRoot)) {
        if (!searched.insert(pid).second)
            continue;
        searchFds(procRoot, pid, wanted, owners);
        if (wanted.empty())
            break;
    }
    return owners;
}

// ---------------------------------------------------------------------------------------------------------

ClientProcessMap::ClientProcessMap(boost::asio::any_io_executor pool, std::filesystem::path procRoot)
    : pool_(std::move(pool)), procRoot_(std::move(procRoot)) {}

void ClientProcessMap::lookup(std::uint16_t clientPort, std::uint16_t proxyPort, Done done) {
    // Now, while the client surely still holds its end: a process that lives a few milliseconds may be gone
    // by the time a search starts, and its socket with it.
    std::optional<std::uint64_t> inode;
    try {
        inode = clientSocketInode(procRoot_, clientPort, proxyPort);
    } catch (const std::exception&) {
        inode = 0;
    }
    std::lock_guard lock(mutex_);
    waiting_.push_back({clientPort, proxyPort, inode, std::move(done)});
    scheduleLocked();
}

void ClientProcessMap::scheduleLocked() {
    // A search of its own for each, unless one that starts first takes it along: a search that walks every
    // process for an owner already gone must not hold up the next client's.
    boost::asio::post(pool_, [self = shared_from_this()] { self->search(); });
}

void ClientProcessMap::search() {
    std::vector<Waiter> batch;
    std::vector<int> first;
    {
        std::lock_guard lock(mutex_);
        batch.swap(waiting_);
        first = recentOwners_;
    }
    if (batch.empty())
        return;
    const auto cpuBefore = threadCpuNs();
    std::unordered_map<std::uint64_t, int> owners;
    std::unordered_map<int, std::optional<std::string>> names;
    try {
        std::vector<std::uint64_t> wanted;
        for (auto& w : batch) {
            if (!w.inode)
                w.inode = inodeFromNetTables(procRoot_, w.clientPort, w.proxyPort);
            // A socket closed since it was accepted has no owner left to find, and the same port may be
            // another socket by now: only the very socket seen at accept counts.
            if (*w.inode && procRoot_ == "/proc") {
                std::uint64_t now = 0;
                if (askKernel(w.clientPort, w.proxyPort, now) != Presence::Unknown && now != *w.inode)
                    w.inode = 0;
            }
            if (*w.inode)
                wanted.push_back(*w.inode);
        }
        owners = findSocketOwners(procRoot_, std::move(wanted), first);
        for (const auto& [inode, pid] : owners)
            if (!names.contains(pid))
                names.emplace(pid, processName(procRoot_, pid));
    } catch (const std::exception&) {
        // Nothing found this time; those waiting are told so rather than left hanging.
        owners.clear();
    }
    scanCpuNs += threadCpuNs() - cpuBefore;
    ++scanCount;

    {
        std::lock_guard lock(mutex_);
        std::vector<int> recent;
        for (const auto& [inode, pid] : owners)
            if (recent.size() < kOwnersKept && std::find(recent.begin(), recent.end(), pid) == recent.end())
                recent.push_back(pid);
        for (int pid : recentOwners_)
            if (recent.size() < kOwnersKept && std::find(recent.begin(), recent.end(), pid) == recent.end())
                recent.push_back(pid);
        recentOwners_ = std::move(recent);
    }
    for (auto& w : batch) {
        std::optional<std::string> name;
        const auto inode = w.inode.value_or(0);
        if (auto owner = owners.find(inode); inode && owner != owners.end())
            name = names[owner->second];
        try {
            w.done(std::move(name));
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
