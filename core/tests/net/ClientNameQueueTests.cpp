// Client names for connections that come while a search runs, and for a client holding many connections some
// of which closed before they were searched: every name given is the right one.
#include "net/AppName.h"
#include "net/ClientNameFixtures.h"
#include "net/SocketOwners.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace core = ostrevo::core;
namespace fs = std::filesystem;

namespace queue_tests {

// A folder laid out like /proc with one process and its descriptors (what SocketOwners reads).
class ProcessFolder {
public:
    explicit ProcessFolder(int pid) : pid_(pid) {
        root_ = fs::temp_directory_path() / ("ostrevo-queue-" + std::to_string(::getpid()) + "-" +
                                             std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::create_directories(fd(0).parent_path());
        fs::create_symlink("/usr/bin/loadgen", root_ / std::to_string(pid_) / "exe");
        for (int n = 0; n < 3; ++n)
            fs::create_symlink("/dev/pts/0", fd(n));
    }
    ~ProcessFolder() { fs::remove_all(root_); }
    const fs::path& root() const { return root_; }
    void holds(int number, std::uint64_t inode) {
        fs::remove(fd(number));
        fs::create_symlink("socket:[" + std::to_string(inode) + "]", fd(number));
    }
    void closes(int number) { fs::remove(fd(number)); }

private:
    fs::path fd(int number) const { return root_ / std::to_string(pid_) / "fd" / std::to_string(number); }
    int pid_;
    fs::path root_;
};

// A client holding 32 connections closes its earliest ones and opens new ones on the same numbers; by the
// search some of the new ones have closed too. The sockets still open are found at the client's numbers,
// the closed ones nowhere, and the client's other connections are not all read for the closed ones.
TEST(SocketOwners, AClientsClosedConnectionsCostNoReadOfAllItsOthers) {
    struct Case {
        const char* what;
        int reopened;    // its earliest connections closed and opened again on the same numbers
        int closedSince; // of those, the first ones closed again before the search
    };
    const Case cases[] = {
        {"one new connection, still open", 1, 0},
        {"one new connection, closed", 1, 1},
        {"eight new connections, all open", 8, 0},
        {"eight new connections, one closed", 8, 1},
        {"eight new connections, half closed", 8, 4},
        {"eight new connections, all closed", 8, 8},
    };
    constexpr int kPid = 300;
    constexpr int kConnections = 32;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProcessFolder proc(kPid);
        std::vector<std::uint64_t> first;
        for (int n = 10; n < 10 + kConnections; ++n) {
            proc.holds(n, 5000u + n);
            first.push_back(5000u + n);
        }
        core::SocketOwners owners(proc.root());
        ASSERT_EQ(owners.find(first).size(), first.size());
        std::vector<std::uint64_t> wanted;
        std::vector<std::uint64_t> open;
        for (int k = 0; k < c.reopened; ++k) {
            const int number = 10 + k;
            const std::uint64_t inode = 9000u + number;
            wanted.push_back(inode);
            if (k < c.closedSince) {
                proc.closes(number);
            } else {
                proc.holds(number, inode);
                open.push_back(inode);
            }
        }
        const auto stillOpen = [&open](const std::vector<std::uint64_t>& inodes) {
            std::vector<std::uint64_t> out;
            for (auto inode : inodes)
                if (std::find(open.begin(), open.end(), inode) != open.end())
                    out.push_back(inode);
            return out;
        };
        const auto before = owners.descriptorsRead();
        const auto found = owners.findAmongKnown(wanted, stillOpen);
        std::map<std::uint64_t, int> expected;
        for (auto inode : open)
            expected[inode] = kPid;
        const std::map<std::uint64_t, int> sorted(found.begin(), found.end());
        EXPECT_EQ(sorted, expected);
        // The numbers asked about, read once each, and never every other connection of the client's.
        EXPECT_LE(owners.descriptorsRead() - before, static_cast<std::uint64_t>(c.reopened))
            << "descriptors read";
    }
}

// Connections asking while a search runs are answered by that search's reads or by the next search: each
// one whose client is still there is named after this program, one whose client hung up first gets no name,
// and every one is answered.
TEST(ClientProcessMap, ConnectionsQueuedBehindASearchAreNamedRightOrNotAtAll) {
    struct Queued {
        const char* what;
        bool hangsUp; // the client closes its end before the connection asks
        std::optional<std::string> name;
    };
    const std::string self = core::processName("/proc", ::getpid()).value_or("?");
    const Queued queued[] = {
        {"open", false, self},
        {"another open", false, self},
        {"its client hung up", true, std::nullopt},
        {"open after one that hung up", false, self},
        {"a second that hung up", true, std::nullopt},
        {"the last, open", false, self},
    };
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor listener(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    ostrevo::test::LiveConnection first(io, listener, "127.0.0.1");
    std::vector<std::unique_ptr<ostrevo::test::LiveConnection>> connections;
    for (std::size_t i = 0; i < std::size(queued); ++i)
        connections.push_back(std::make_unique<ostrevo::test::LiveConnection>(io, listener, "127.0.0.1"));

    boost::asio::io_context pool;
    auto map = std::make_shared<core::ClientProcessMap>(pool.get_executor(), "/proc");
    std::mutex mutex;
    std::map<std::size_t, std::optional<std::string>> answers;
    std::optional<std::string> firstName;
    map->lookup(first.accepted, [&](std::optional<std::string> name) {
        firstName = std::move(name);
        // The search is under way: these queue behind it.
        for (std::size_t i = 0; i < std::size(queued); ++i) {
            if (queued[i].hangsUp)
                connections[i]->client.close();
            map->lookup(connections[i]->accepted, [&, i](std::optional<std::string> found) {
                std::lock_guard lock(mutex);
                answers[i] = std::move(found);
            });
        }
    });
    pool.run();
    EXPECT_EQ(firstName, self);
    for (std::size_t i = 0; i < std::size(queued); ++i) {
        SCOPED_TRACE(queued[i].what);
        ASSERT_TRUE(answers.contains(i)) << "no answer";
        EXPECT_EQ(answers[i], queued[i].name);
    }
}

} // namespace queue_tests
