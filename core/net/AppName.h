// Which local process owns a client connection (for the "app_name" of its entries).
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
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

// One scan of /proc: the client ends of loopback connections to the proxy, and who owns them.
struct ClientProcessTable {
    std::vector<std::uint16_t> proxyPorts;                         // the listening ports the scan looked for
    std::unordered_map<std::uint32_t, std::uint64_t> inodeByPorts; // (proxy port << 16 | client port)
    // nullopt: no readable process holds the socket (another user's, or gone); kept so it is not searched
    // for again.
    std::unordered_map<std::uint64_t, std::optional<std::string>> nameByInode;
    std::vector<int> ownerPids; // searched first next time: clients tend to open more connections

    std::optional<std::string> nameFor(std::uint16_t clientPort, std::uint16_t proxyPort) const;
};

// The client ends of loopback connections to the proxy ports and their owners (name: basename of exe,
// else comm). On the live /proc the sockets of clients (client port, proxy port) are looked up one by one
// through the kernel's socket diagnostics; otherwise, or when one is not found that way, procRoot/net/tcp
// and tcp6 are read. Owners already in previous are taken from it, so the fds of procRoot/<pid>/fd are
// searched only for new sockets. Blocking file I/O.
ClientProcessTable
scanClientProcesses(const std::filesystem::path& procRoot, const std::vector<std::uint16_t>& proxyPorts,
                    const ClientProcessTable* previous = nullptr,
                    const std::vector<std::pair<std::uint16_t, std::uint16_t>>& clients = {});

// The table shared by every connection: rebuilt on the blocking pool when connections ask, never twice at
// once; everyone who asked before a scan started gets that scan's answer. After each scan the next waits
// kIdleFactor times the CPU time the scan took (minGap at least), which keeps scanning to about 5 % of
// one pool thread however many connections arrive, yet answers soon enough to find short-lived clients.
class ClientProcessMap : public std::enable_shared_from_this<ClientProcessMap> {
public:
    using Done = std::function<void(std::optional<std::string>)>;
    static constexpr std::chrono::milliseconds kDefaultMinGap{2};
    static constexpr int kIdleFactor = 20;

    ClientProcessMap(boost::asio::any_io_executor pool, std::filesystem::path procRoot = "/proc",
                     std::chrono::milliseconds minGap = kDefaultMinGap);

    // done runs on the pool with the name of the process on the client end of clientPort -> proxyPort.
    void lookup(std::uint16_t clientPort, std::uint16_t proxyPort, Done done);

    // Thread CPU time spent scanning /proc since the process started, all maps together.
    static std::uint64_t scanCpuNanoseconds();
    static std::uint64_t scans();

private:
    struct Waiter {
        std::uint16_t clientPort;
        std::uint16_t proxyPort;
        std::chrono::steady_clock::time_point askedAt;
        Done done;
    };

    void scheduleLocked();
    void scan();

    boost::asio::any_io_executor pool_;
    std::filesystem::path procRoot_;
    std::chrono::milliseconds minGap_;
    boost::asio::steady_timer timer_;

    std::mutex mutex_;
    std::vector<Waiter> waiting_;
    std::shared_ptr<const ClientProcessTable> table_;
    bool scanning_ = false;
    bool scheduled_ = false;
    std::chrono::steady_clock::time_point nextScan_{};
};

} // namespace ostrevo::core
