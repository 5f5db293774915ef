// Which local process owns a client connection (for the "app_name" of its entries).
#pragma once

#include "base/NameSink.h"
#include "net/SocketOwners.h"
#include "net/SocketProbe.h"

#include <boost/asio/any_io_executor.hpp>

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

// basename of procRoot/<pid>/exe, else its comm; nullopt when neither can be read.
std::optional<std::string> processName(const std::filesystem::path& procRoot, int pid);

// Names client connections off their path: a connection only queues its accepted socket; one search at a
// time on the pool takes every socket queued, asks the kernel for their client ends in one batch and finds
// their holders in a pid-by-inode map kept current. A name is given only for the client end provably of that
// connection; a connection whose socket or owner is not found stays unnamed.
class ClientProcessMap : public std::enable_shared_from_this<ClientProcessMap> {
public:
    using Done = std::function<void(std::optional<std::string>)>;

    ClientProcessMap(boost::asio::any_io_executor pool, std::filesystem::path procRoot = "/proc");

    // Called as the connection is accepted; the sink is told on the pool the owner's name.
    void lookup(const AcceptedSocket& socket, std::shared_ptr<NameSink> sink);
    // The same with a function to call.
    void lookup(const AcceptedSocket& socket, Done done);

    // Searches since the process started, all maps together.
    static std::uint64_t scans();

private:
    struct Waiter {
        AcceptedSocket socket;
        std::shared_ptr<NameSink> sink;
    };

    using NamesByPid = std::unordered_map<int, std::optional<std::string>>;

    // Runs a search at once, or at `at` when the last one started too lately.
    void start(std::chrono::steady_clock::time_point at);
    void search();
    // The waiters' client ends as the kernel proves them, and of those the ones held by this user's processes
    // (the only ones a search can read): their inodes and sockets, in the waiters' order.
    struct Probed {
        std::vector<ProbedSocket> probed; // one per waiter
        std::vector<std::uint64_t> wanted;
        std::vector<AcceptedSocket> wantedSockets;
    };
    Probed probeOwn(const std::vector<Waiter>& waiters);
    static bool isOwn(const ProbedSocket& probed);
    // True when one process held at least half of the batch and no other process any of it.
    bool answer(std::vector<Waiter>& batch, NamesByPid& byPid);
    // Takes the connections queued while the search ran and answers those whose client end that search's
    // descriptor reads saw, or that have no client end left; the rest stay first in the queue. queued is
    // storage only.
    void answerQueued(std::vector<Waiter>& queued, NamesByPid& byPid);

    boost::asio::any_io_executor pool_;
    std::filesystem::path procRoot_;

    std::mutex mutex_;
    std::vector<Waiter> waiting_;
    // The last batch's storage, emptied; used by the one search running.
    std::vector<Waiter> spare_;
    bool searching_ = false;
    // The earliest the next search starts: one spacing after the last one started.
    std::chrono::steady_clock::time_point nextSearch_{};
    // From one search's start to the next under a dense stream; used by the one search running.
    std::chrono::steady_clock::duration spacing_ = std::chrono::milliseconds(2);

    // Used by the one search running.
    SocketProbe probe_;
    SocketOwners owners_;
    std::vector<AcceptedSocket> probedSockets_; // probeOwn's, kept for the next search
};

} // namespace ostrevo::core
