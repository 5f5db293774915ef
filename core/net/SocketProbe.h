// The client end of accepted loopback connections, asked of the kernel in batches: its inode and owner uid,
// trusted only while the proxy's own end of that very connection is proven still there.
#pragma once

#include <boost/asio/ip/address.hpp>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace ostrevo::core {

// One accepted connection as the proxy sees it.
struct AcceptedSocket {
    boost::asio::ip::address client;
    std::uint16_t clientPort = 0;
    boost::asio::ip::address proxy;
    std::uint16_t proxyPort = 0;
    // The proxy end's identity taken at accept: its socket cookie (unique for the boot); the inode of the
    // proxy's end where the socket tables are read from a folder instead of the kernel.
    std::uint64_t proxyEnd = 0;
};

struct ProbedSocket {
    std::uint64_t inode = 0; // 0: no client socket held by a process, or not provably this connection's
    std::uint32_t uid = 0;
};

class SocketProbe {
public:
    // procRoot "/proc" asks the kernel's socket diagnostics; any other folder reads its net/tcp and tcp6.
    explicit SocketProbe(std::filesystem::path procRoot = "/proc");
    ~SocketProbe();
    SocketProbe(const SocketProbe&) = delete;
    SocketProbe& operator=(const SocketProbe&) = delete;

    // One answer per socket, in order. A port may have passed to another client's connection since the
    // accept: its client end counts only when, asked after it, the proxy's end with the identity taken at
    // accept still exists (a new connection on the same ports replaces it first).
    std::vector<ProbedSocket> probe(const std::vector<AcceptedSocket>& sockets);

    // The client end each connection's ports lead to while it is connected, without the proof above: enough to
    // tell whether a socket found by probe is still open, as inodes are unique among open sockets.
    std::vector<std::uint64_t> clientEnds(const std::vector<AcceptedSocket>& sockets);

    // The socket cookie of an open socket; 0 when the kernel does not give it.
    static std::uint64_t cookieOf(int fd);

private:
    std::vector<ProbedSocket> probeKernel(const std::vector<AcceptedSocket>& sockets);
    // proven: the client end counts only while the proxy end accepted is there.
    std::vector<ProbedSocket> probeTables(const std::vector<AcceptedSocket>& sockets, bool proven);

    std::filesystem::path procRoot_;
    // The real /proc: asked through the kernel's socket diagnostics. Told once, not by comparing paths per
    // search (each comparison builds and splits a path).
    bool kernel_ = false;
    int fd_ = -1;
    // Tells this socket's answers to one batch from those to another; only the one search at a time uses it.
    std::uint32_t generation_ = 0;
    // A search's working lists, kept for the next one.
    std::vector<ProbedSocket> client_;
    std::vector<std::size_t> asked_;
    std::vector<char> proxyEndThere_;
};

} // namespace ostrevo::core
