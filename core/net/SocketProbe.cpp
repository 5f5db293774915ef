#include "net/SocketProbe.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

namespace ostrevo::core {
namespace {

namespace ip = boost::asio::ip;

// Exact lookups per send: each is a hash lookup in the kernel, and their answers must fit the receive queue.
constexpr std::size_t kRequestsPerSend = 64;
// Batches up to this size ask for both ends at once: a lone connection's search is then one send and one
// receive. Larger ones are mostly gone by their search, and ask for the proxy ends of those still there only.
constexpr std::size_t kAskedTogether = 4;

struct DiagRequest {
    nlmsghdr header;
    inet_diag_req_v2 body;
};

// A client end still held by an established connection; SYN_SENT may be a new connection on the same ports.
bool connectedState(unsigned state) {
    switch (state) {
    case TCP_ESTABLISHED:
    case TCP_FIN_WAIT1:
    case TCP_FIN_WAIT2:
    case TCP_CLOSE_WAIT:
    case TCP_LAST_ACK:
    case TCP_CLOSING:
        return true;
    default:
        return false;
    }
}

ip::address unmapped(const ip::address& a) {
    if (a.is_v6() && a.to_v6().is_v4_mapped())
        return ip::make_address_v4(ip::v4_mapped, a.to_v6());
    return a;
}

// Copies a into the 16 bytes of an inet_diag address; returns its family.
int diagAddress(const ip::address& a, __be32* out) {
    if (a.is_v4()) {
        const auto bytes = a.to_v4().to_bytes();
        std::memcpy(out, bytes.data(), bytes.size());
        return AF_INET;
    }
    const auto bytes = a.to_v6().to_bytes();
    std::memcpy(out, bytes.data(), bytes.size());
    return AF_INET6;
}

void fillRequest(DiagRequest& r, std::uint32_t seq, const ip::address& local, std::uint16_t localPort,
                 const ip::address& remote, std::uint16_t remotePort, std::uint64_t cookie) {
    r = {};
    r.header.nlmsg_len = sizeof r;
    r.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    r.header.nlmsg_flags = NLM_F_REQUEST;
    r.header.nlmsg_seq = seq;
    r.body.sdiag_family = static_cast<std::uint8_t>(diagAddress(unmapped(local), r.body.id.idiag_src));
    diagAddress(unmapped(remote), r.body.id.idiag_dst);
    r.body.sdiag_protocol = IPPROTO_TCP;
    r.body.idiag_states = ~0u;
    r.body.id.idiag_sport = htons(localPort);
    r.body.id.idiag_dport = htons(remotePort);
    // With a cookie the kernel answers only for that very socket.
    r.body.id.idiag_cookie[0] = cookie ? static_cast<std::uint32_t>(cookie) : INET_DIAG_NOCOOKIE;
    r.body.id.idiag_cookie[1] = cookie ? static_cast<std::uint32_t>(cookie >> 32) : INET_DIAG_NOCOOKIE;
}

// Asks for the client's end of the connection by its ports.
void askClientEnd(DiagRequest& r, std::uint32_t seq, const AcceptedSocket& s) {
    fillRequest(r, seq, s.client, s.clientPort, s.proxy, s.proxyPort, 0);
}

// Asks for the proxy's end accepted for the connection, by its cookie.
void askProxyEnd(DiagRequest& r, std::uint32_t seq, const AcceptedSocket& s) {
    fillRequest(r, seq, s.proxy, s.proxyPort, s.client, s.clientPort, s.proxyEnd);
}

// The inode of the connection's client end while it is connected, else 0. A listener on the client's port
// answers when no connection matches; an orphan has no inode.
std::uint64_t connectedClientEnd(const inet_diag_msg& m, const AcceptedSocket& s) {
    const bool match = ntohs(m.id.idiag_sport) == s.clientPort && ntohs(m.id.idiag_dport) == s.proxyPort;
    return match && connectedState(m.idiag_state) ? m.idiag_inode : 0;
}

bool isProxyEnd(const inet_diag_msg& m, const AcceptedSocket& s) {
    return ntohs(m.id.idiag_sport) == s.proxyPort && ntohs(m.id.idiag_dport) == s.clientPort;
}

// One exact request per item, sent kRequestsPerSend at a time: fill(k, request, seq) writes item k's, take(k,
// message) is given each socket the kernel answers with. Not std::function, whose copies of lambdas that
// capture a few references each take a heap block per search.
template <class Fill, class Take>
void ask(int fd, std::uint32_t& generation, std::size_t count, const Fill& fill, const Take& take) {
    if (fd < 0)
        return;
    std::array<DiagRequest, kRequestsPerSend> requests;
    std::array<std::array<char, 1024>, kRequestsPerSend> buffers;
    std::array<iovec, kRequestsPerSend> iov;
    std::array<mmsghdr, kRequestsPerSend> messages;
    for (std::size_t start = 0; start < count; start += kRequestsPerSend) {
        const std::size_t n = std::min(kRequestsPerSend, count - start);
        const std::uint32_t gen = (++generation & 0x7FFF) << 16;
        for (std::size_t i = 0; i < n; ++i)
            fill(start + i, requests[i], gen | static_cast<std::uint32_t>(i));
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        const auto bytes = n * sizeof(DiagRequest);
        if (::sendto(fd, requests.data(), bytes, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) !=
            static_cast<ssize_t>(bytes))
            continue;
        // The answers are queued by the time the send returns.
        std::size_t expected = n;
        while (expected > 0) {
            for (std::size_t k = 0; k < expected; ++k) {
                iov[k] = {buffers[k].data(), buffers[k].size()};
                messages[k] = {};
                messages[k].msg_hdr.msg_iov = &iov[k];
                messages[k].msg_hdr.msg_iovlen = 1;
            }
            const int got =
                ::recvmmsg(fd, messages.data(), static_cast<unsigned>(expected), MSG_DONTWAIT, nullptr);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            for (int k = 0; k < got; ++k) {
                const auto* h = reinterpret_cast<const nlmsghdr*>(buffers[k].data());
                if (!NLMSG_OK(h, messages[k].msg_len) || (h->nlmsg_seq & 0xFFFF0000u) != gen)
                    continue;
                const std::size_t index = h->nlmsg_seq & 0xFFFFu;
                if (index >= n)
                    continue;
                --expected;
                // Otherwise no such socket, or not the one with that cookie.
                if (h->nlmsg_type == SOCK_DIAG_BY_FAMILY)
                    take(start + index, *static_cast<const inet_diag_msg*>(NLMSG_DATA(h)));
            }
        }
    }
}

// ---- socket tables in a folder laid out like /proc ----

struct TableRow {
    std::string_view localAddress;
    std::uint16_t localPort = 0;
    std::string_view remoteAddress;
    std::uint16_t remotePort = 0;
    unsigned state = 0;
    std::uint32_t uid = 0;
    std::uint64_t inode = 0;
};

bool parseHexNumber(std::string_view text, std::uint64_t& out) {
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

bool parseDecimal(std::string_view text, std::uint64_t& out) {
    if (text.empty())
        return false;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    out = v;
    return true;
}

std::string_view takeField(std::string_view& line) {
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

bool splitEndpoint(std::string_view field, std::string_view& address, std::uint16_t& port) {
    const auto colon = field.rfind(':');
    std::uint64_t p = 0;
    if (colon == std::string_view::npos || !parseHexNumber(field.substr(colon + 1), p) || p > 0xFFFF)
        return false;
    address = field.substr(0, colon);
    port = static_cast<std::uint16_t>(p);
    return true;
}

// The kernel prints each 32-bit word of the address as a native integer.
bool loopbackHex(std::string_view hex) {
    if (hex.size() != 8 && hex.size() != 32)
        return false;
    unsigned char bytes[16] = {};
    for (std::size_t word = 0; word < hex.size() / 8; ++word) {
        std::uint64_t v = 0;
        if (!parseHexNumber(hex.substr(word * 8, 8), v))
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

// "sl local rem st tx:rx tr:when retrnsmt uid timeout inode ..."
bool parseTableRow(std::string_view line, TableRow& row) {
    takeField(line); // sl
    if (!splitEndpoint(takeField(line), row.localAddress, row.localPort) ||
        !splitEndpoint(takeField(line), row.remoteAddress, row.remotePort))
        return false;
    std::uint64_t state = 0, uid = 0, inode = 0;
    if (!parseHexNumber(takeField(line), state))
        return false;
    takeField(line); // tx:rx
    takeField(line); // tr:when
    takeField(line); // retrnsmt
    if (!parseDecimal(takeField(line), uid))
        return false;
    takeField(line); // timeout
    if (!parseDecimal(takeField(line), inode))
        return false;
    row.state = static_cast<unsigned>(state);
    row.uid = static_cast<std::uint32_t>(uid);
    row.inode = inode;
    return true;
}

std::string readWhole(const std::filesystem::path& file) {
    std::string text;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char block[65536];
    for (ssize_t n; (n = ::read(fd, block, sizeof block)) > 0;)
        text.append(block, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

} // namespace

SocketProbe::SocketProbe(std::filesystem::path procRoot)
    : procRoot_(std::move(procRoot)), kernel_(procRoot_ == "/proc") {
    if (kernel_)
        fd_ = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
}

SocketProbe::~SocketProbe() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::uint64_t SocketProbe::cookieOf(int fd) {
    std::uint64_t cookie = 0;
    socklen_t size = sizeof cookie;
    if (::getsockopt(fd, SOL_SOCKET, SO_COOKIE, &cookie, &size) != 0)
        return 0;
    return cookie;
}

std::vector<ProbedSocket> SocketProbe::probe(const std::vector<AcceptedSocket>& sockets) {
    return kernel_ ? probeKernel(sockets) : probeTables(sockets, true);
}

std::vector<ProbedSocket> SocketProbe::probeKernel(const std::vector<AcceptedSocket>& sockets) {
    std::vector<ProbedSocket> out(sockets.size());
    // Kept between searches, so a search allocates only what it returns.
    auto& client = client_;
    auto& asked = asked_;
    client.assign(sockets.size(), ProbedSocket{});
    asked.clear();
    for (std::size_t i = 0; i < sockets.size(); ++i)
        if (sockets[i].proxyEnd)
            asked.push_back(i);
    // A few sockets are asked for in one send: the kernel answers a send's requests in their order, so each
    // proxy end is still asked for after its client end, and the search costs one send and one receive.
    if (asked.size() <= kAskedTogether) {
        const std::size_t n = asked.size();
        auto& proxyEndThere = proxyEndThere_;
        proxyEndThere.assign(n, 0);
        ask(fd_, generation_, 2 * n,
            [&](std::size_t k, DiagRequest& r, std::uint32_t seq) {
                const auto& s = sockets[asked[k % n]];
                k < n ? askClientEnd(r, seq, s) : askProxyEnd(r, seq, s);
            },
            [&](std::size_t k, const inet_diag_msg& m) {
                const auto& s = sockets[asked[k % n]];
                if (k >= n)
                    proxyEndThere[k - n] = isProxyEnd(m, s);
                else if (const auto inode = connectedClientEnd(m, s))
                    client[asked[k]] = {inode, m.idiag_uid};
            });
        for (std::size_t k = 0; k < n; ++k)
            if (proxyEndThere[k])
                out[asked[k]] = client[asked[k]];
        return out;
    }
    // The client ends first: most of a dense batch is gone by its search, and those cost no second question.
    ask(fd_, generation_, asked.size(),
        [&](std::size_t k, DiagRequest& r, std::uint32_t seq) { askClientEnd(r, seq, sockets[asked[k]]); },
        [&](std::size_t k, const inet_diag_msg& m) {
            if (const auto inode = connectedClientEnd(m, sockets[asked[k]]))
                client[asked[k]] = {inode, m.idiag_uid};
        });
    // Then, asked after it, the proxy's end with the identity taken at accept: while it is there the ports
    // cannot have passed to another connection, so the client end seen was this one's.
    std::erase_if(asked, [&](std::size_t i) { return client[i].inode == 0; });
    ask(fd_, generation_, asked.size(),
        [&](std::size_t k, DiagRequest& r, std::uint32_t seq) { askProxyEnd(r, seq, sockets[asked[k]]); },
        [&](std::size_t k, const inet_diag_msg& m) {
            if (isProxyEnd(m, sockets[asked[k]]))
                out[asked[k]] = client[asked[k]];
        });
    return out;
}

std::vector<std::uint64_t> SocketProbe::clientEnds(const std::vector<AcceptedSocket>& sockets) {
    std::vector<std::uint64_t> out(sockets.size());
    if (!kernel_) {
        const auto rows = probeTables(sockets, false);
        for (std::size_t i = 0; i < sockets.size(); ++i)
            out[i] = rows[i].inode;
        return out;
    }
    ask(fd_, generation_, sockets.size(),
        [&](std::size_t k, DiagRequest& r, std::uint32_t seq) { askClientEnd(r, seq, sockets[k]); },
        [&](std::size_t k, const inet_diag_msg& m) { out[k] = connectedClientEnd(m, sockets[k]); });
    return out;
}

std::vector<ProbedSocket> SocketProbe::probeTables(const std::vector<AcceptedSocket>& sockets, bool proven) {
    std::vector<ProbedSocket> out(sockets.size());
    const std::string v4 = readWhole(procRoot_ / "net" / "tcp");
    const std::string v6 = readWhole(procRoot_ / "net" / "tcp6");
    std::vector<TableRow> rows;
    for (const std::string* table : {&v4, &v6}) {
        std::string_view text(*table);
        bool header = true;
        while (!text.empty()) {
            const auto nl = text.find('\n');
            const auto line = text.substr(0, nl);
            text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
            TableRow row;
            if (!std::exchange(header, false) && parseTableRow(line, row) && loopbackHex(row.localAddress) &&
                loopbackHex(row.remoteAddress))
                rows.push_back(row);
        }
    }
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        const auto& s = sockets[i];
        bool proxyEndThere = false;
        ProbedSocket client;
        for (const auto& row : rows) {
            if (row.localPort == s.proxyPort && row.remotePort == s.clientPort && row.inode == s.proxyEnd)
                proxyEndThere = true;
            if (row.localPort == s.clientPort && row.remotePort == s.proxyPort && connectedState(row.state))
                client = {row.inode, row.uid};
        }
        if (!proven || (proxyEndThere && s.proxyEnd))
            out[i] = client;
    }
    return out;
}

} // namespace ostrevo::core
