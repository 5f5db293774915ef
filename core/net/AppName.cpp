#include "net/AppName.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <arpa/inet.h>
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
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string_view>

namespace ostrevo::core {
namespace {

// The least time from one search's start to the next while connections keep coming.
constexpr auto kSearchSpacing = std::chrono::milliseconds(2);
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
                                                        const std::vector<std::uint64_t>& wanted) {
    return SocketOwners(procRoot).find(wanted);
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
        answer(batch);
        // Under a stream of new connections the next search starts a little after this one did, so it takes
        // many at once: one read of a busy client's descriptors answers for all of them. After a quiet spell
        // a connection is searched for at once, while a short-lived client still holds its socket.
        const auto next = started + kSearchSpacing;
        if (batch.size() < kSpacedBatch || std::chrono::steady_clock::now() >= next)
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

void ClientProcessMap::answer(std::vector<Waiter>& batch) {
    const auto cpuBefore = threadCpuNs();
    std::vector<std::optional<std::string>> names(batch.size());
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
        std::unordered_map<int, std::optional<std::string>> byPid;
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
    }
    scanCpuNs += threadCpuNs() - cpuBefore;
    ++scanCount;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        try {
            batch[i].done(std::move(names[i]));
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
