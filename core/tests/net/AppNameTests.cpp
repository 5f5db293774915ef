// Which process a loopback client is: its socket at accept, the process holding that socket, and "app_name"
// on every entry of a connection.
#include "EngineTestFixture.h"
#include "OriginServer.h"
#include "PushReader.h"
#include "RawOrigin.h"
#include "net/AppName.h"
#include "net/ClientNameFixtures.h"
#include "net/SocketOwners.h"
#include "store/Recorder.h"
#include "store/TrafficStore.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace ostrevo::test;
namespace core = ostrevo::core;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const std::vector<unsigned char> kAny4 = {0, 0, 0, 0};
const std::vector<unsigned char> kLan4 = {10, 0, 0, 5};
const std::vector<unsigned char> kLanPeer4 = {10, 0, 0, 9};
const std::vector<unsigned char> kLoopback6 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
const std::vector<unsigned char> kMapped6 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1};

// Clients of the proxy on port 9090 as they are when their connections are accepted, and sockets that must
// not be taken for one.
void populate(FakeProc& proc) {
    proc.process(100, "/opt/ostrevo/ostrevo", "ostrevo");
    proc.process(300, "/usr/bin/curl", "curl");
    proc.process(301, "", "python3"); // exe unreadable: comm names it
    proc.process(302, "/usr/bin/wget", "wget");
    proc.process(303, "/opt/firefox/firefox (deleted)", "firefox"); // updated while running
    proc.process(304, "/usr/local/bin/fifthtool", "fifthtool");
    proc.process(305, "/usr/local/bin/sixthtool", "sixthtool");
    proc.socket(false, kAny4, kProxyPort, kAny4, 0, "0A", 500);
    proc.holds(100, 3, 500);
    proc.socket(false, kLoopback4, 40001, kLoopback4, kProxyPort, "01", 1001);
    proc.holds(300, 5, 1001);
    // The proxy's end of the same connection, listed after it: never taken for the client's.
    proc.socket(false, kLoopback4, kProxyPort, kLoopback4, 40001, "01", 2001);
    proc.holds(100, 4, 2001);
    proc.socket(false, kLoopback4, 40002, kLoopback4, kProxyPort, "01", 1002);
    proc.holds(301, 7, 1002);
    proc.socket(false, kLan4, 40003, kLanPeer4, kProxyPort, "01", 1003); // not a loopback connection
    proc.holds(302, 3, 1003);
    proc.socket(false, kLoopback4, 40004, kLoopback4, kProxyPort, "06", 0); // closed: TIME_WAIT has no socket
    proc.socket(false, kLoopback4, 40005, kLoopback4, 8080, "01", 1005);    // another server
    proc.holds(300, 6, 1005);
    proc.socket(false, kLoopback4, 40006, kLoopback4, kProxyPort, "01", 1006); // nobody readable holds it
    proc.socket(false, kLoopback4, 40007, kLoopback4, kProxyPort, "01", 1007);
    proc.holds(304, 3, 1007);
    proc.socket(false, kLoopback4, 40008, kLoopback4, kProxyPort, "01", 1008);
    proc.holds(305, 3, 1008);
    proc.socket(true, kLoopback6, 40010, kLoopback6, kProxyPort, "01", 1010);
    proc.holds(303, 9, 1010);
    proc.socket(true, kMapped6, 40011, kMapped6, kProxyPort, "01", 1011);
    proc.holds(300, 8, 1011);
    // The proxy's own ends of those connections; the one whose client left first waits in CLOSE_WAIT.
    proc.socket(false, kLanPeer4, kProxyPort, kLan4, 40003, "01", proxyEnd(40003));
    for (std::uint16_t port : {40002, 40004, 40006, 40007, 40008})
        proc.socket(false, kLoopback4, kProxyPort, kLoopback4, port, port == 40004 ? "08" : "01",
                    proxyEnd(port));
    proc.socket(true, kLoopback6, kProxyPort, kLoopback6, 40010, "01", proxyEnd(40010));
    proc.socket(true, kMapped6, kProxyPort, kMapped6, 40011, "01", proxyEnd(40011));
}

struct LookupCase {
    const char* what;
    std::uint16_t clientPort;
    // What changes between the accept (when the socket is looked at) and the search for its owner.
    std::function<void(FakeProc&)> afterAccept;
    std::optional<std::string> name;
};

const LookupCase kLookupCases[] = {
    {"found", 40001, nothing, "curl"},
    {"named by comm when exe is unreadable", 40002, nothing, "python3"},
    {"IPv6 loopback", 40010, nothing, "firefox"},
    {"IPv4-mapped loopback", 40011, nothing, "curl"},
    {"not a loopback client", 40003, nothing, std::nullopt},
    {"another server's client", 40005, nothing, std::nullopt},
    {"owned by nobody readable", 40006, nothing, std::nullopt},
    {"no such connection", 40099, nothing, std::nullopt},
    // Gone before accept: its socket was already closed. The program that takes the port next (once the
    // proxy's end is gone too) is not it.
    {"gone before accept", 40004,
     [](FakeProc& p) {
         p.drop(kProxyPort, 40004);
         p.socket(false, kLoopback4, 40004, kLoopback4, kProxyPort, "01", 1104);
         p.holds(302, 9, 1104);
     },
     std::nullopt},
    // Gone after accept, its port taken by another program sending the same requests: still not that one.
    {"gone after accept", 40007,
     [](FakeProc& p) {
         fs::remove_all(p.root() / "304");
         p.drop(40007, kProxyPort);
         p.drop(kProxyPort, 40007);
         p.socket(false, kLoopback4, 40007, kLoopback4, kProxyPort, "01", 1107);
         p.holds(305, 4, 1107);
     },
     std::nullopt},
    // The socket seen at accept is what counts, though the process holding it started after others.
    {"alive when searched", 40008, [](FakeProc& p) { p.process(306, "/usr/bin/make", "make"); }, "sixthtool"},
};

// Every connection asks as it is accepted; the search for the owners runs afterwards, on the pool. A name
// comes only from the process that holds the very socket the connection had at accept.
TEST(ClientProcessMap, NamesOnlyTheProcessHoldingTheSocketSeenAtAccept) {
    FakeProc proc;
    populate(proc);
    boost::asio::io_context pool; // run only once every connection has asked and every change is made
    auto map = std::make_shared<core::ClientProcessMap>(pool.get_executor(), proc.root());
    Answers answers;
    const auto searchesBefore = core::ClientProcessMap::scans();
    std::vector<std::thread> accepting;
    for (const auto& c : kLookupCases)
        accepting.emplace_back([&, c] { map->lookup(accepted(c.clientPort), answers.expect(c.clientPort)); });
    for (auto& t : accepting)
        t.join();
    for (const auto& c : kLookupCases)
        c.afterAccept(proc);
    pool.run();
    EXPECT_EQ(core::ClientProcessMap::scans() - searchesBefore, 1u)
        << "connections asking together share a search";
    for (const auto& c : kLookupCases) {
        ASSERT_TRUE(answers.names.contains(c.clientPort)) << c.what << ": no answer";
        EXPECT_EQ(answers.names[c.clientPort], c.name) << c.what;
    }

    // A port that was curl's now belongs to a new connection of another process: no stale answer.
    proc.clearSockets();
    proc.socket(false, kLoopback4, 40001, kLoopback4, kProxyPort, "01", 1040);
    proc.holds(302, 14, 1040);
    proc.socket(false, kLoopback4, kProxyPort, kLoopback4, 40001, "01", 2040);
    Answers later;
    map->lookup(accepted(40001, 2040), later.expect(40001));
    pool.restart();
    pool.run();
    EXPECT_EQ(later.names[40001], "wget");
}

// A load generator keeps many connections open and opens each new one on the number of one it closed: the
// numbers it holds stay the same while the sockets behind them change. Every new connection is still named,
// also one on a number not seen before or on one that held a socket to another server.
TEST(ClientProcessMap, AClientReusingDescriptorNumbersIsNamedForEveryNewConnection) {
    FakeProc proc;
    proc.process(300, "/usr/bin/wrk", "wrk");
    std::map<int, std::uint16_t> portAt; // wrk's connections by descriptor number
    std::uint16_t nextPort = 41000;
    const auto open = [&](int fd) {
        portAt[fd] = nextPort++;
        connect(proc, 300, fd, portAt[fd]);
        return portAt[fd];
    };
    std::vector<std::uint16_t> first;
    for (int fd = 10; fd < 40; ++fd)
        first.push_back(open(fd));
    boost::asio::io_context pool;
    auto map = std::make_shared<core::ClientProcessMap>(pool.get_executor(), proc.root());
    for (const auto& [port, name] : lookUp(*map, pool, first))
        EXPECT_EQ(name, "wrk") << port;

    for (int round = 1; round <= 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<std::uint16_t> next;
        // Five closed and reopened on the same numbers, spread over the table.
        for (int fd = 10 + round; fd < 40; fd += 6) {
            disconnect(proc, 300, fd, portAt[fd]);
            next.push_back(open(fd));
        }
        // One on a number of its own, and one number now holding a socket to another server.
        next.push_back(open(40 + round));
        const int other = 12 + round;
        disconnect(proc, 300, other, portAt[other]);
        portAt.erase(other);
        proc.socket(false, kLoopback4, static_cast<std::uint16_t>(44000 + round), kLoopback4, 8080, "01",
                    144000u + round);
        proc.holds(300, other, 144000u + round);
        const auto names = lookUp(*map, pool, next);
        ASSERT_EQ(names.size(), next.size());
        for (const auto& [port, name] : names)
            EXPECT_EQ(name, "wrk") << port;
        // A connection of the proxy's again before the next round.
        proc.closes(300, other);
        open(other);
    }
}

// A load generator closes its connections about in the order it opened them, each new one on the number just
// freed: its holder is found by reading the descriptors of the batch's earliest connections first, about one
// read per connection, whether the closes come strictly in order or a little shuffled.
TEST(SocketOwners, ConnectionsClosedInTheOrderTheyCameAreFoundWithAboutOneReadEach) {
    struct Case {
        const char* what;
        std::size_t spread; // a close takes one of the this many earliest connections
        double mostReadsPerConnection;
    };
    const Case cases[] = {
        {"closed strictly in order", 1, 1.0},
        {"closed a little out of order", 3, 1.2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeProc proc;
        proc.process(300, "/usr/bin/wrk", "wrk");
        for (int fd = 3; fd < 10; ++fd)
            fs::create_symlink("/dev/null", proc.root() / "300" / "fd" / std::to_string(fd));
        core::SocketOwners owners(proc.root());
        std::uint64_t nextInode = 5000;
        std::vector<int> openOrder; // descriptor numbers, earliest connection first
        std::vector<std::uint64_t> wanted;
        const auto reopen = [&](int fd) {
            proc.holds(300, fd, ++nextInode);
            openOrder.push_back(fd);
            wanted.push_back(nextInode);
        };
        for (int fd = 10; fd < 42; ++fd)
            reopen(fd);
        ASSERT_EQ(owners.find(wanted).size(), wanted.size());
        const auto before = owners.descriptorsRead();
        std::uint64_t seed = 7;
        constexpr int kBatches = 200;
        constexpr int kPerBatch = 8;
        for (int b = 0; b < kBatches; ++b) {
            wanted.clear();
            for (int k = 0; k < kPerBatch; ++k) {
                seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
                const auto at = openOrder.begin() + static_cast<std::ptrdiff_t>((seed >> 33) % c.spread);
                const int fd = *at;
                openOrder.erase(at);
                proc.closes(300, fd);
                reopen(fd);
            }
            const auto found = owners.find(wanted);
            ASSERT_EQ(found.size(), wanted.size()) << "batch " << b;
            for (const auto& [inode, pid] : found)
                EXPECT_EQ(pid, 300) << inode;
        }
        const double perConnection =
            static_cast<double>(owners.descriptorsRead() - before) / (kBatches * kPerBatch);
        EXPECT_LE(perConnection, c.mostReadsPerConnection);
    }
}

// A client's connections are looked for at the numbers its connections held before, without listing its
// folder or reading its other descriptors: also when a connection asked for closed before it was looked for
// (the kernel says so), or when a number held a socket to another server in between.
TEST(SocketOwners, AClientsNewConnectionsAreFoundAtItsConnectionNumbersAlone) {
    struct Step {
        const char* what;
        std::vector<std::pair<int, std::uint64_t>> opened; // descriptor number, socket: reopened there
        std::vector<std::uint64_t> wanted;
        std::vector<std::uint64_t> open; // of wanted, what the kernel still has
        std::vector<std::uint64_t> found;
    };
    constexpr std::uint64_t kClosed = 999;
    const Step steps[] = {
        {"a new connection", {{12, 7012}}, {7012}, {7012}, {7012}},
        {"and one closed before it was looked for", {{13, 7013}}, {kClosed, 7013}, {7013}, {7013}},
        {"a number now holding a socket to another server", {{14, 8014}, {15, 7015}}, {7015}, {7015}, {7015}},
        {"a connection on that number again", {{14, 7014}}, {7014}, {7014}, {7014}},
    };
    FakeProc proc;
    proc.process(300, "/usr/bin/loadgen", "loadgen");
    for (int fd = 3; fd < 10; ++fd)
        fs::create_symlink("/dev/null", proc.root() / "300" / "fd" / std::to_string(fd));
    std::vector<std::uint64_t> first;
    for (int fd = 10; fd < 18; ++fd) {
        proc.holds(300, fd, 6000u + fd);
        first.push_back(6000u + fd);
    }
    core::SocketOwners owners(proc.root());
    ASSERT_EQ(owners.find(first).size(), first.size());
    constexpr std::uint64_t kConnectionNumbers = 8;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        for (const auto& [fd, inode] : step.opened) {
            proc.closes(300, fd);
            proc.holds(300, fd, inode);
        }
        const auto before = owners.descriptorsRead();
        const auto stillOpen = [&step](const std::vector<std::uint64_t>& inodes) {
            std::vector<std::uint64_t> out;
            for (auto inode : inodes)
                if (std::find(step.open.begin(), step.open.end(), inode) != step.open.end())
                    out.push_back(inode);
            return out;
        };
        std::vector<std::uint64_t> found;
        for (const auto& [inode, pid] : owners.findAmongKnown(step.wanted, stillOpen)) {
            EXPECT_EQ(pid, 300) << inode;
            found.push_back(inode);
        }
        EXPECT_EQ(found, step.found);
        EXPECT_LE(owners.descriptorsRead() - before, kConnectionNumbers) << "descriptors read";
    }
}

// A socket seen in one process before its connection asked, then handed to another process (a launcher
// passing it on and closing its own copy): the connection is named after the process holding it when
// searched.
TEST(ClientProcessMap, ASocketHandedOnIsNamedAfterItsHolderWhenSearched) {
    FakeProc proc;
    proc.process(300, "/usr/bin/launcher", "launcher");
    proc.process(302, "/usr/bin/wget", "wget");
    connect(proc, 300, 5, 45001);
    connect(proc, 300, 6, 45002);
    boost::asio::io_context pool;
    auto map = std::make_shared<core::ClientProcessMap>(pool.get_executor(), proc.root());
    EXPECT_EQ(lookUp(*map, pool, {45001})[45001], "launcher");
    proc.closes(300, 6);
    proc.holds(302, 4, 100000u + 45002);
    EXPECT_EQ(lookUp(*map, pool, {45002})[45002], "wget");
}

// The name is the program the holding process runs when its connection is searched: a process that ran
// another program since its last connection, or a process id now another process's, never gets the name
// found for an earlier connection.
TEST(ClientProcessMap, AProcessIsNamedAfterWhatItRunsWhenItsConnectionIsSearched) {
    struct Case {
        const char* what;
        std::function<void(FakeProc&)> between; // after the first connection was named
        std::string name;
    };
    const Case cases[] = {
        {"the same program", nothing, "wrk"},
        {"another program in the same process",
         [](FakeProc& p) {
             fs::remove(p.root() / "300" / "exe");
             fs::create_symlink("/usr/bin/curl", p.root() / "300" / "exe");
             std::ofstream(p.root() / "300" / "comm") << "curl\n";
         },
         "curl"},
        {"its id taken by another process",
         [](FakeProc& p) {
             fs::remove_all(p.root() / "300");
             p.process(300, "/usr/bin/wget", "wget");
         },
         "wget"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeProc proc;
        proc.process(300, "/usr/bin/wrk", "wrk");
        connect(proc, 300, 10, 48001);
        boost::asio::io_context pool;
        auto map = std::make_shared<core::ClientProcessMap>(pool.get_executor(), proc.root());
        EXPECT_EQ(lookUp(*map, pool, {48001})[48001], "wrk");
        disconnect(proc, 300, 10, 48001);
        c.between(proc);
        // The next connection on the number the last one freed, as a client that keeps running opens it.
        connect(proc, 300, 10, 48002);
        EXPECT_EQ(lookUp(*map, pool, {48002})[48002], c.name);
    }
}

// The socket of a live connection is read from the kernel and its holder found: this test's own connection
// to a listener of its own is found, and once closed it is not.
TEST(ClientProcessMap, FindsTheSocketOfALiveConnectionAtOnce) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor listener(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    LiveConnection live(io, listener, "127.0.0.1");
    core::SocketProbe probe("/proc");
    const auto found = probe.probe({live.accepted});
    ASSERT_EQ(found.size(), 1u);
    ASSERT_NE(found[0].inode, 0u) << "the kernel's socket diagnostics answer";
    const auto owners = core::SocketOwners("/proc").find({found[0].inode});
    ASSERT_TRUE(owners.contains(found[0].inode));
    EXPECT_EQ(owners.at(found[0].inode), ::getpid());
    live.client.close();
    EXPECT_EQ(probe.probe({live.accepted})[0].inode, 0u) << "closed: no socket left";
}

// Every connection of a batch gets its own answer, whatever the batch's size: a lone connection's, a few asked
// for in one send, one larger than a send to the kernel. The proven probe gives a client end only while the
// proxy's end accepted is still there; asked without that proof, a client end is given while it is connected,
// whatever became of the proxy's end.
TEST(SocketProbe, EveryConnectionOfABatchGetsItsOwnAnswerWhateverItsSize) {
    struct Case {
        const char* what;
        std::function<void(LiveConnection&)> change;
        // probe gives the client's socket; unset where either answer is right: a closed proxy end lingers
        // for the kernel only until it turns into a time-wait entry, which is soon after the peer's ACK
        std::optional<bool> proven;
        bool unproven; // clientEnds gives it
    };
    const Case cases[] = {
        {"untouched", [](LiveConnection&) {}, true, true},
        {"client gone", [](LiveConnection& c) { c.client.close(); }, false, false},
        {"proxy's end closed, client still there", [](LiveConnection& c) { c.proxyEnd.close(); }, std::nullopt, true},
        {"proxy's end not the one accepted", [](LiveConnection& c) { ++c.accepted.proxyEnd; }, false, true},
    };
    constexpr std::size_t kCases = std::size(cases);
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor listener(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    for (const std::size_t size : {std::size_t{1}, std::size_t{3}, kCases, std::size_t{5}, std::size_t{150}}) {
        // Small batches start at every case in turn, so each case is met alone and beside the others.
        for (std::size_t first = 0; first < (size < kCases ? kCases : 1); ++first) {
            std::vector<std::unique_ptr<LiveConnection>> connections;
            std::vector<core::AcceptedSocket> batch;
            std::vector<std::uint64_t> inodes;
            for (std::size_t i = 0; i < size; ++i) {
                connections.push_back(std::make_unique<LiveConnection>(io, listener, "127.0.0.1"));
                struct stat st {};
                ASSERT_EQ(::fstat(connections.back()->client.native_handle(), &st), 0);
                inodes.push_back(st.st_ino);
            }
            for (std::size_t i = 0; i < size; ++i) {
                cases[(first + i) % kCases].change(*connections[i]);
                batch.push_back(connections[i]->accepted);
            }
            core::SocketProbe probe("/proc");
            const auto proven = probe.probe(batch);
            const auto unproven = probe.clientEnds(batch);
            ASSERT_EQ(proven.size(), size);
            ASSERT_EQ(unproven.size(), size);
            for (std::size_t i = 0; i < size; ++i) {
                const auto& c = cases[(first + i) % kCases];
                SCOPED_TRACE(std::string(c.what) + ", connection " + std::to_string(i) + " of " +
                             std::to_string(size));
                if (c.proven)
                    EXPECT_EQ(proven[i].inode, *c.proven ? inodes[i] : 0u);
                else
                    EXPECT_TRUE(proven[i].inode == 0 || proven[i].inode == inodes[i]) << "never another socket";
                if (proven[i].inode != 0)
                    EXPECT_EQ(proven[i].uid, ::geteuid());
                EXPECT_EQ(unproven[i], c.unproven ? inodes[i] : 0u);
            }
        }
    }
}

std::string thisProgram() {
    return core::processName("/proc", ::getpid()).value_or("?");
}

// Clients of the real kernel, named from the connection seen at accept, whichever loopback address they come
// from; a client end counts only while the proxy's end accepted is still there.
TEST(ClientProcessMap, NamesLiveClientsOfTheConnectionAccepted) {
    struct Case {
        const char* what;
        const char* from;
        std::function<void(LiveConnection&)> beforeSearch;
        bool named;
    };
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1", [](LiveConnection&) {}, true},
        {"another loopback address", "127.0.0.2", [](LiveConnection&) {}, true},
        // A response with Connection: close: the proxy closed first, the client still reads.
        {"proxy's end closed, client still there", "127.0.0.1", [](LiveConnection& c) { c.proxyEnd.close(); },
         true},
        {"client gone", "127.0.0.1", [](LiveConnection& c) { c.client.close(); }, false},
        // A cookie that is not the accepted socket's: the ports may be another connection's by now.
        {"proxy's end not the one accepted", "127.0.0.1", [](LiveConnection& c) { ++c.accepted.proxyEnd; },
         false},
    };
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor v4(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    boost::asio::io_context pool; // the search runs once every connection has asked
    auto map = std::make_shared<core::ClientProcessMap>(pool.get_executor());
    std::vector<std::unique_ptr<LiveConnection>> connections;
    std::vector<std::optional<std::optional<std::string>>> names(std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        connections.push_back(std::make_unique<LiveConnection>(io, v4, cases[i].from));
        cases[i].beforeSearch(*connections.back());
        map->lookup(connections.back()->accepted,
                    [&names, i](std::optional<std::string> n) { names[i] = n; });
    }
    pool.run();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        ASSERT_TRUE(names[i].has_value()) << cases[i].what << ": no answer";
        EXPECT_EQ(*names[i], cases[i].named ? std::optional(thisProgram()) : std::nullopt) << cases[i].what;
    }
}

// The name is searched for off the connection's path, so it may come after the connection's entry is stored
// and after the proxy has closed its end: it still reaches that entry.
TEST(ClientProcessMap, ANameFoundAfterTheEntryWasRecordedReachesIt) {
    core::TrafficStore store(nullptr);
    core::Recorder recorder(store);
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor listener(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    boost::asio::io_context pool;
    auto map = std::make_shared<core::ClientProcessMap>(pool.get_executor());
    LiveConnection connection(io, listener, "127.0.0.1");
    auto slot = std::make_shared<core::ClientName>();
    map->lookup(connection.accepted,
                [&](std::optional<std::string> name) { recorder.nameFound(*slot, name); });

    core::EntryRecord rec;
    rec.seq = recorder.nextSeq();
    rec.host = "origin.test";
    rec.request.method = "GET";
    rec.request.path = "/once";
    rec.request.url = "http://origin.test/once";
    rec.request.headers = {{"Host", "origin.test"}, {"Connection", "close"}};
    recorder.record(rec, true, slot);
    recorder.flush();
    ASSERT_TRUE(store.find(rec.seq));
    EXPECT_EQ(json::parse(store.find(rec.seq)->fullJson()).value("app_name", "<none>"), "<none>");
    connection.proxyEnd.close();

    pool.run();
    recorder.flush();
    EXPECT_EQ(json::parse(store.find(rec.seq)->fullJson()).value("app_name", "<none>"), thisProgram());
}

// ---------------------------------------------------------------------------------------------------------

struct Pushed {
    static inline std::mutex mutex;
    static inline std::condition_variable cv;
    static inline json list = json::array();
    static inline std::uint64_t seq = 0;
    static void callback(const std::uint8_t* bytes, std::size_t length) {
        std::lock_guard lock(mutex);
        applyPush(list, seq, std::string_view(reinterpret_cast<const char*>(bytes), length));
        cv.notify_all();
    }
    // Waits (30 s at most) for the pushed list to satisfy pred; returns the list as pushed then.
    static json waitFor(const std::function<bool(const json&)>& pred) {
        std::unique_lock lock(mutex);
        cv.wait_for(lock, std::chrono::seconds(30), [&] { return pred(list); });
        return list;
    }
};

// This test process is the client, so it is the name every entry of its connections must carry, in the
// list the app is pushed: also the entries recorded before the lookup answered. The connections stay open
// until then, as a keep-alive client's do; a client gone before the scan sees it has no name to find.
TEST_F(EngineTest, EveryEntryOfAKeepAliveConnectionCarriesTheClientsName) {
    ASSERT_EQ(engine->setMitmRules(R"({"mode":"include_only","patterns":["localhost"]})"), OSTREVO_OK);
    engine->setTrafficCallback(&Pushed::callback);
    OriginServer plain;
    OriginServer secure(true);
    ProxyClient plainClient(engine->port());
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(plainClient.request("GET", plain.base() + "/hello?plain=" + std::to_string(i)).ok);
    ProxyClient tlsClient(engine->port());
    std::string error;
    ASSERT_TRUE(tlsClient.connectTls("localhost", secure.port(), *engine->caCertificate(), &error)) << error;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(tlsClient
                        .requestInTunnel("GET", "/hello?secure=" + std::to_string(i),
                                         "localhost:" + std::to_string(secure.port()))
                        .ok);
    const auto complete = [](const json& list) {
        if (list.size() != 6)
            return false;
        for (const auto& e : list)
            if (!e.contains("duration_ms") || !e.contains("app_name"))
                return false;
        return true;
    };
    const auto list = Pushed::waitFor(complete);
    engine->setTrafficCallback(nullptr);
    ASSERT_EQ(list.size(), 6u) << list.dump();
    for (const auto& e : list)
        EXPECT_EQ(e.value("app_name", "<missing>"), "ostrevo_engine_tests") << e["request"]["url"];
}

// A client opening connections in dense waves, as a load generator does: every connection is served, and as
// each stays open until it is named, every entry carries the client's name however the searches are spaced.
TEST_F(EngineTest, EveryConnectionOfDenseWavesFromOneClientIsServedAndNamed) {
    OriginServer origin;
    boost::asio::io_context io;
    constexpr int kWaves = 4;
    constexpr int kPerWave = 24;
    std::vector<boost::asio::ip::tcp::socket> clients;
    for (int wave = 0; wave < kWaves; ++wave) {
        const std::size_t first = clients.size();
        for (int i = 0; i < kPerWave; ++i)
            clients.push_back(connectTo(io, engine->port()));
        for (std::size_t i = first; i < clients.size(); ++i)
            boost::asio::write(clients[i],
                               boost::asio::buffer("GET " + origin.base() + "/hello?n=" + std::to_string(i) +
                                                   " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
        // The proxy closes its end after the answer; the client's end stays open until the test ends.
        for (std::size_t i = first; i < clients.size(); ++i) {
            const std::string reply = readToEnd(clients[i]);
            EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 ") && reply.ends_with("hello world"))
                << "connection " << i << ": " << reply;
        }
    }
    const auto list = waitForSnapshot([this] { return engine->filteredTraffic(); },
                                      [](const json& l) {
                                          if (l.size() != kWaves * kPerWave)
                                              return false;
                                          for (const auto& e : l)
                                              if (!e.contains("app_name"))
                                                  return false;
                                          return true;
                                      });
    ASSERT_EQ(list.size(), std::size_t{kWaves * kPerWave});
    std::map<std::string, int> names;
    for (const auto& e : list)
        ++names[e.value("app_name", "<missing>")];
    EXPECT_EQ(names, (std::map<std::string, int>{{thisProgram(), kWaves * kPerWave}}));
}

// Bound to one address the proxy knows its own end of every connection; bound to all it asks each socket.
// Either way the client is named, over IPv4 and IPv6 loopback alike.
TEST(ClientNames, AClientIsNamedWhicheverAddressesTheProxyListensOn) {
    struct Case {
        const char* bindAddress;
        const char* clientAddress;
    };
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1"},
        {"", "127.0.0.1"},
        {"::1", "::1"},
        {"", "::1"},
    };
    OriginServer origin;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("bound to '") + c.bindAddress + "', client from " + c.clientAddress);
        boost::asio::io_context io;
        boost::system::error_code ec;
        if (std::string(c.clientAddress) == "::1") {
            boost::asio::ip::tcp::acceptor v6(io);
            v6.open(boost::asio::ip::tcp::v6(), ec);
            if (!ec)
                v6.bind({boost::asio::ip::address_v6::loopback(), 0}, ec);
            if (ec)
                continue; // no IPv6 loopback here
        }
        const auto dir = makeTempDir("names-bound");
        core::EngineConfig config;
        config.bindAddress = c.bindAddress;
        config.portOverride = 0;
        config.dataDir = dir;
        {
            core::Engine engine(config);
            ASSERT_EQ(engine.init(9090), OSTREVO_OK);
            ASSERT_EQ(engine.start(), OSTREVO_OK) << engine.startError().value_or("");
            boost::asio::ip::tcp::socket s(io);
            s.connect({boost::asio::ip::make_address(c.clientAddress), engine.port()}, ec);
            ASSERT_FALSE(ec) << ec.message();
            boost::asio::write(s, boost::asio::buffer("GET " + origin.base() +
                                                      "/hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
            const std::string reply = readToEnd(s);
            EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 ")) << reply;
            // The client's end stays open until it is named.
            const auto list = waitForSnapshot([&] { return engine.filteredTraffic(); },
                                              [](const json& l) { return l.size() == 1 && l[0].contains("app_name"); });
            ASSERT_EQ(list.size(), 1u);
            EXPECT_EQ(list[0].value("app_name", "<missing>"), thisProgram());
        }
        fs::remove_all(dir);
    }
}

} // namespace
