// Which process holds a socket, by its inode: a map kept current as processes are read, so one read of a
// client's descriptors answers for every connection it holds, and only new or unknown processes are read
// again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ostrevo::core {

class SocketOwners {
public:
    explicit SocketOwners(std::filesystem::path procRoot = "/proc");

    // The holder of each wanted socket that a readable process holds. Sockets already seen are answered
    // from the map; for the rest the processes that held client sockets lately are read again, then those
    // started since the last listing, then every other one, newest first, until all are found.
    std::unordered_map<std::uint64_t, int> find(const std::vector<std::uint64_t>& wanted);
    // The same in two steps: the map and the processes that held client sockets lately; then, for what is
    // left, the processes started since the last listing and every other one.
    std::unordered_map<std::uint64_t, int> findAmongKnown(const std::vector<std::uint64_t>& wanted);
    // stillOpen, when given, is asked now and then which of the sockets not found yet are still open: a
    // socket closed meanwhile has no holder left, and looking for it would read every process.
    using StillOpen = std::function<std::vector<std::uint64_t>(const std::vector<std::uint64_t>&)>;
    std::unordered_map<std::uint64_t, int> findAnywhere(const std::vector<std::uint64_t>& wanted,
                                                        const StillOpen& stillOpen = {});

    // Processes read since the object was made (one read of one process's descriptors each).
    std::uint64_t processesRead() const { return processesRead_; }

private:
    // Reads pid's descriptors into the map; true when it held any of wanted, which it takes out.
    bool read(int pid, std::unordered_set<std::uint64_t>& wanted,
              std::unordered_map<std::uint64_t, int>& out);
    std::vector<int> listProcesses() const;
    void dropSockets(int pid);
    void forget(int pid); // gone or unreadable
    void remember(int pid);

    std::filesystem::path procRoot_;
    std::unordered_map<std::uint64_t, int> holder_;               // socket inode -> pid, as last read
    std::unordered_map<int, std::vector<std::uint64_t>> sockets_; // pid -> its socket inodes, as last read
    std::unordered_set<int> listed_;                              // pids of the last listing
    std::vector<int> recent_;                                     // held client sockets lately, newest first
    std::uint64_t processesRead_ = 0;
};

} // namespace ostrevo::core
