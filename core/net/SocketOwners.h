// Which process holds a socket, by its inode: what each process's descriptors held when last read is kept,
// so a client's new connection is looked for first where its closed ones were, and only new or unknown
// processes are read in full.
#pragma once

#include <chrono>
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
    ~SocketOwners();
    SocketOwners(const SocketOwners&) = delete;
    SocketOwners& operator=(const SocketOwners&) = delete;

    // The holder of each wanted socket that a readable process holds. Sockets already seen are answered
    // once their descriptor still shows them; for the rest the processes that held client sockets lately
    // are read again, then those started since the last listing, then every other one, newest first (past
    // those a walk that closing sockets ended read already), until all are found.
    std::unordered_map<std::uint64_t, int> find(const std::vector<std::uint64_t>& wanted);
    // stillOpen, when given, is asked now and then which of the sockets not found yet are still open: a
    // socket closed meanwhile has no holder left, and looking for it would read every process.
    using StillOpen = std::function<std::vector<std::uint64_t>(const std::vector<std::uint64_t>&)>;
    // The same in three steps: the sockets seen before and the processes that held client sockets lately;
    // then the newest few processes, started within the last second or two (a short-lived client is most
    // often the newest process, and listing every one can take longer than its whole connection); then, for
    // what is left, the processes started since the last listing and every other one. Here stillOpen is
    // asked before a process's folder is listed.
    std::unordered_map<std::uint64_t, int> findAmongKnown(const std::vector<std::uint64_t>& wanted,
                                                          const StillOpen& stillOpen = {});
    std::unordered_map<std::uint64_t, int> findJustStarted(const std::vector<std::uint64_t>& wanted);
    std::unordered_map<std::uint64_t, int> findAnywhere(const std::vector<std::uint64_t>& wanted,
                                                        const StillOpen& stillOpen = {});
    // Of wanted, the sockets a descriptor read since findAmongKnown began showed: their holders, with no
    // descriptor read again. Serves connections queued while a search ran from what that search read.
    std::unordered_map<std::uint64_t, int> seenThisSearch(const std::vector<std::uint64_t>& wanted);
    // Sockets the descriptor reads since findAmongKnown began showed without being asked for: with none,
    // seenThisSearch finds nothing, and asking the kernel for queued connections' sockets would be wasted.
    std::size_t unaskedSeenThisSearch() const { return unaskedSeen_; }

    // Processes read since the object was made, and descriptors read in them.
    std::uint64_t processesRead() const { return processesRead_; }
    std::uint64_t descriptorsRead() const { return descriptorsRead_; }
    // Times every process was listed.
    std::uint64_t listings() const { return listings_; }

private:
    using Wanted = std::unordered_set<std::uint64_t>;
    using Found = std::unordered_map<std::uint64_t, int>;

    struct Descriptor {
        int number = -1;
        std::uint32_t unchanged = 0; // reads that found the same socket there since it came
        std::uint64_t inode = 0;     // 0: not a socket
        std::uint64_t since = 0;     // the read that first saw it there
        std::uint64_t readAt = 0;    // the last read that looked at it
        bool client = false;         // held a socket looked for: where the process opens its connections
        std::uint64_t asked = 0;     // when its connection was asked for, in the order connections came
    };
    struct Process {
        int dir = -1; // its fd folder, kept open while it holds client sockets lately; ends with the process
        bool rewind = false;         // the folder was listed before: read it again from its start
        std::uint64_t readAt = 0;    // the read that last looked at it
        bool unsure = false;         // that read came after a socket looked for may have closed
        bool sockets = false;        // it held any when last read
        std::vector<Descriptor> fds; // by number, as last read
    };

    // Reads pid's descriptors until every wanted socket it holds is found; true when it held any of wanted,
    // which it takes out. stillOpen, when given, prunes wanted before the folder is listed.
    bool read(int pid, Wanted& wanted, Found& out, const StillOpen* stillOpen = nullptr);
    // Looks at one descriptor again; false when it is closed.
    bool look(int pid, Process& p, Descriptor& d, Wanted& wanted, Found& out, bool& found);
    bool list(Process& p);
    void unhold(int pid, const Descriptor& d);
    // Whether pid still holds inode at descriptor number fd.
    bool stillHolds(int pid, int fd, std::uint64_t inode);
    std::vector<int> listProcesses() const;
    // The last process id handed out, 0 when it cannot be read.
    int lastPidHandedOut() const;
    // The process id is of: itself, or the one whose thread it is; 0 when it cannot be told.
    int processOf(int id) const;
    void drop(int pid, Process& p);
    void forget(int pid); // gone or unreadable
    void remember(int pid);
    bool isRecent(int pid) const;

    std::filesystem::path procRoot_;
    int procDir_ = -1;
    std::unordered_map<int, Process> processes_;
    struct Holder {
        int pid;
        int fd;
    };
    std::unordered_map<std::uint64_t, Holder> holder_; // socket inode -> where it was last seen
    std::unordered_set<int> listed_;                   // pids of the last listing
    // Ids above youngAbove_ were handed out within the last second or two: markPid_ was the last one handed
    // out at markAt_, and youngAbove_ the one a second before that.
    int youngAbove_ = 0;
    int markPid_ = 0;
    std::chrono::steady_clock::time_point markAt_;
    std::vector<int> recent_;                          // held client sockets lately, newest first
    // Set when a walk of every process ended because its sockets closed: the read it began at. The next walk
    // reads the processes not read since first, until every one was.
    std::uint64_t carryOnFrom_ = 0;
    // The order the sockets of the last search were asked for in, from their connections' order.
    std::unordered_map<std::uint64_t, std::uint64_t> askedAt_;
    std::uint64_t asked_ = 0;
    std::uint64_t reads_ = 0;
    std::uint64_t searchStart_ = 0; // reads_ when the search running began
    std::size_t unaskedSeen_ = 0;   // since then
    std::uint64_t processesRead_ = 0;
    std::uint64_t descriptorsRead_ = 0;
    std::uint64_t listings_ = 0;
    // Reused by every read, so a read allocates nothing once warm.
    std::vector<std::size_t> order_;
    std::vector<int> numbers_;
    std::vector<Descriptor> merged_;
};

} // namespace ostrevo::core
