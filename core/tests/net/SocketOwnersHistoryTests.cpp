// Client names for a client older than the processes started since it was last read: its short connections
// are over before a walk of every process from the newest reaches it. It is found within a few of them and
// then at once, no process but the holder names a connection, and no connection pays a walk of them all.
#include "net/ClientNameFixtures.h"
#include "net/SocketOwners.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace core = ostrevo::core;
namespace fs = std::filesystem;

namespace history_tests {

constexpr int kFirstOlder = 10; // started before the client and never read
constexpr int kLoader = 900;    // the load that came before, a kept process of its own
constexpr int kClient = 950;    // its connections one at a time and short
constexpr int kFirstNewer = 1000;

struct Search {
    std::optional<int> holder; // who the connection was named after
    std::uint64_t processesRead = 0;
    std::uint64_t descriptorsRead = 0;
};

// One connection searched for as a client-name search does: the processes known first, then the rest,
// asking the kernel now and then whether it is still open. The connection is open for the first
// lifetime process reads of its search and closed from the first question after that.
Search searchOne(ostrevo::test::FakeProc& proc, core::SocketOwners& owners, int pid, int fd,
                 std::uint64_t inode, std::uint64_t lifetime) {
    proc.holds(pid, fd, inode);
    const auto processesBefore = owners.processesRead();
    const auto descriptorsBefore = owners.descriptorsRead();
    bool open = true;
    const auto stillOpen = [&](const std::vector<std::uint64_t>& inodes) {
        if (open && owners.processesRead() - processesBefore >= lifetime) {
            open = false;
            proc.closes(pid, fd);
        }
        return open ? inodes : std::vector<std::uint64_t>{};
    };
    auto found = owners.findAmongKnown({inode}, stillOpen);
    if (!found.contains(inode))
        found.merge(owners.findAnywhere(stillOpen({inode}), stillOpen));
    if (open)
        proc.closes(pid, fd);
    Search out;
    for (const auto& [socket, holder] : found) {
        EXPECT_EQ(socket, inode) << "a socket not asked for";
        out.holder = holder;
    }
    out.processesRead = owners.processesRead() - processesBefore;
    out.descriptorsRead = owners.descriptorsRead() - descriptorsBefore;
    return out;
}

// Processes are read newest first; the client was read once, before many newer ones started, while a load
// from an older process went on. Then the client sends one connection at a time, each over after a few
// process reads: a walk ended by its close goes on at the next one, so within about one read of each newer
// process the client is found, and from then on each connection costs a look at its number.
TEST(SocketOwners, AnOldClientsShortConnectionsAreFoundAfterAFewAndThenAtOnce) {
    struct Case {
        const char* what;
        int newer;              // processes started after the client was last read
        int older;              // processes older than the client, never read
        std::uint64_t lifetime; // process reads a connection lasts
        bool newerSockets; // the newer processes hold sockets of their own (servers), or none (compilers)
    };
    const Case cases[] = {
        {"none started since, many older", 0, 200, 4, true},
        {"a few processes started since", 6, 20, 6, true},
        {"many processes with sockets started since", 60, 20, 6, true},
        {"very many with sockets, a connection over almost at once", 300, 20, 3, true},
        {"very many without sockets, a connection over almost at once", 300, 20, 3, false},
        {"a connection that outlives a walk of them all", 60, 20, 1000, true},
    };
    constexpr int kMostConnections = 400;
    constexpr int kAfterFound = 4;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ostrevo::test::FakeProc proc;
        for (int i = 0; i < c.older; ++i)
            proc.process(kFirstOlder + i, "/usr/sbin/daemon", "daemon");
        proc.process(kClient, "/usr/bin/marker", "marker");
        proc.holds(kClient, 3, 4000); // a listener of its own
        proc.process(kLoader, "/usr/bin/loadgen", "loadgen");
        core::SocketOwners owners(proc.root());
        // The load's connections, found while the client held none.
        std::vector<std::uint64_t> load;
        for (int fd = 10; fd < 42; ++fd) {
            proc.holds(kLoader, fd, 5000u + fd);
            load.push_back(5000u + fd);
        }
        ASSERT_EQ(owners.find(load).size(), load.size());
        for (int fd = 10; fd < 42; ++fd)
            proc.closes(kLoader, fd);
        // Newer processes, with a socket of their own that is never asked for or with none.
        for (int i = 0; i < c.newer; ++i) {
            const int pid = kFirstNewer + i;
            proc.process(pid, "/usr/bin/cc1plus", "cc1plus");
            if (c.newerSockets)
                proc.holds(pid, 3, 7000u + i);
            fs::create_symlink("/dev/null", proc.root() / std::to_string(pid) / "fd" / "4");
        }
        const auto processes = static_cast<std::uint64_t>(c.newer + 2);
        std::uint64_t readUntilFound = 0;
        int foundAt = 0;
        for (int k = 1; k <= kMostConnections && (!foundAt || k < foundAt + kAfterFound); ++k) {
            SCOPED_TRACE("connection " + std::to_string(k));
            const auto search = searchOne(proc, owners, kClient, 5, 9000u + k, c.lifetime);
            if (search.holder)
                EXPECT_EQ(*search.holder, kClient) << "named after a process that never held it";
            if (foundAt) {
                EXPECT_EQ(search.holder, std::optional<int>(kClient));
                // Once known, a connection costs a look at the client's connection number.
                EXPECT_LE(search.processesRead, 1u) << "processes read";
                EXPECT_LE(search.descriptorsRead, 1u) << "descriptors read";
            } else {
                readUntilFound += search.processesRead;
                if (search.holder)
                    foundAt = k;
            }
        }
        ASSERT_NE(foundAt, 0) << "the client was never found";
        // About every process once, not the newest ones again for each connection.
        EXPECT_LE(readUntilFound, 2 * processes) << "processes read before the client was found";
    }
}

// A client started since the last listing is read before every older process, however many there are, and
// a socket that no process holds names nobody.
TEST(SocketOwners, ANewShortLivedClientIsFoundFirstAndAnUnheldSocketNamesNobody) {
    ostrevo::test::FakeProc proc;
    proc.process(kLoader, "/usr/bin/loadgen", "loadgen");
    for (int i = 0; i < 100; ++i) {
        proc.process(kFirstNewer + i, "/usr/bin/cc1plus", "cc1plus");
        proc.holds(kFirstNewer + i, 3, 7000u + i);
    }
    core::SocketOwners owners(proc.root());
    proc.holds(kLoader, 10, 5010);
    ASSERT_EQ(owners.find({5010}).size(), 1u);
    proc.closes(kLoader, 10);

    struct Case {
        const char* what;
        int pid;
        std::uint64_t lifetime;
    };
    const Case cases[] = {
        {"a new client", 5000, 6},
        {"another new client, the first still there", 5001, 6},
        {"a third new client, over soon after the known ones are read", 5002, 5},
    };
    std::uint64_t inode = 9100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        proc.process(c.pid, "/usr/bin/curl", "curl");
        const auto search = searchOne(proc, owners, c.pid, 5, ++inode, c.lifetime);
        EXPECT_EQ(search.holder, std::optional<int>(c.pid));
        // The processes known lately, then the new one.
        EXPECT_LE(search.processesRead, 4u) << "processes read";
    }
    const auto open = [](const std::vector<std::uint64_t>& inodes) { return inodes; };
    EXPECT_TRUE(owners.findAmongKnown({9999}, open).empty());
    EXPECT_TRUE(owners.findAnywhere({9999}, open).empty());
}

} // namespace history_tests
