// Which local process owns a client connection (for the "app_name" of its entries).
#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ostrevo::core {

// The inode of the client end of the loopback connection clientPort -> proxyPort, asked at once: from the
// kernel's socket diagnostics on the live /proc (nullopt when it does not answer), else the one row of
// procRoot/net/tcp or tcp6. 0 when there is no such open socket: the client has closed it, or is not a
// loopback client of that port.
std::optional<std::uint64_t> clientSocketInode(const std::filesystem::path& procRoot,
                                               std::uint16_t clientPort, std::uint16_t proxyPort);

// Which processes hold the wanted sockets: those in first, then every process, newest first, until all are
// found (only the user's own processes can be read). Blocking file I/O.
std::unordered_map<std::uint64_t, int> findSocketOwners(const std::filesystem::path& procRoot,
                                                        std::vector<std::uint64_t> wanted,
                                                        const std::vector<int>& first = {});

// basename of procRoot/<pid>/exe, else its comm; nullopt when neither can be read.
std::optional<std::string> processName(const std::filesystem::path& procRoot, int pid);

// Names client connections from evidence about each connection only: the socket's inode, taken from the
// kernel when the connection is accepted, and the process that holds that very socket, searched for on the
// blocking pool right away, while a short-lived client still lives. A connection whose socket or owner is
// not found stays unnamed. Connections asking together share a search.
class ClientProcessMap : public std::enable_shared_from_this<ClientProcessMap> {
public:
    using Done = std::function<void(std::optional<std::string>)>;

    ClientProcessMap(boost::asio::any_io_executor pool, std::filesystem::path procRoot = "/proc");

    // Called as the connection is accepted: its socket is found at once, its owner on the pool; done runs
    // on the pool with the owner's name.
    void lookup(std::uint16_t clientPort, std::uint16_t proxyPort, Done done);

    // Thread CPU time spent searching /proc since the process started, all maps together.
    static std::uint64_t scanCpuNanoseconds();
    static std::uint64_t scans();

private:
    struct Waiter {
        std::uint16_t clientPort;
        std::uint16_t proxyPort;
        std::optional<std::uint64_t> inode; // nullopt: the kernel did not say; looked up on the pool
        Done done;
    };

    void scheduleLocked();
    void search();

    boost::asio::any_io_executor pool_;
    std::filesystem::path procRoot_;

    std::mutex mutex_;
    std::vector<Waiter> waiting_;
    std::vector<int> recentOwners_; // searched first: clients tend to open more connections
};

} // namespace ostrevo::core
