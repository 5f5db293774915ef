// Connections that ask for their client's name while a search is under way: they queue behind it and are
// answered from what it read where that is proof enough, else by the next search.
#include "net/AppName.h"
#include "net/ClientNameFixtures.h"
#include "net/SocketOwners.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace ostrevo::test;
namespace core = ostrevo::core;

namespace {

// A connection searched for alone is named; so is one queued behind a search whose reads found the socket
// asked for and showed nothing else (no kernel query is spent on the queue then): the next search names it.
TEST(ClientProcessMap, AConnectionIsNamedAloneOrQueuedBehindASearchThatSawNoOtherSocket) {
    struct Case {
        const char* what;
        std::vector<std::uint16_t> queued; // open before the search, asking while it runs
    };
    const Case cases[] = {
        {"alone", {}},
        {"one queued on a number of its own", {49002}},
        {"two queued", {49002, 49003}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeProc proc;
        proc.process(300, "/usr/bin/wrk", "wrk");
        connect(proc, 300, 10, 49000);
        boost::asio::io_context pool;
        auto map = std::make_shared<core::ClientProcessMap>(pool.get_executor(), proc.root());
        ASSERT_EQ(lookUp(*map, pool, {49000})[49000], "wrk");
        // The next connection where the last one was: the search reads that one descriptor alone.
        disconnect(proc, 300, 10, 49000);
        connect(proc, 300, 10, 49001);
        int fd = 11;
        for (auto port : c.queued)
            connect(proc, 300, fd++, port);
        Answers answers;
        map->lookup(accepted(49001), [&](std::optional<std::string> name) {
            answers.expect(49001)(std::move(name));
            for (auto port : c.queued)
                map->lookup(accepted(port), answers.expect(port));
        });
        pool.restart();
        pool.run();
        EXPECT_EQ(answers.names[49001], "wrk");
        for (auto port : c.queued) {
            ASSERT_TRUE(answers.names.contains(port)) << port << ": no answer";
            EXPECT_EQ(answers.names[port], "wrk") << port;
        }
    }
}

// Connections accepted while a search runs are answered on that search's turn from the descriptors it read:
// each of a client's connections it saw is named, one whose client hung up is given none; a port another
// process took since the accept never gets that process's name, though the search saw its socket too. A
// connection opened after the read is named by the next search.
TEST(ClientProcessMap, ConnectionsAcceptedDuringASearchAreNamedFromItsRead) {
    struct Queued {
        const char* what;
        std::uint16_t port;
        std::function<void(FakeProc&)> meanwhile; // after the search read the descriptors
        std::optional<std::string> name;
        bool sameTurn;
    };
    constexpr std::uint16_t kReused = 46006;
    const Queued queued[] = {
        {"a connection the search saw", 46001, nothing, "wrk", true},
        {"another", 46002, nothing, "wrk", true},
        {"and another", 46003, nothing, "wrk", true},
        {"the client hung up", 46004, [](FakeProc& p) { disconnect(p, 300, 13, 46004); }, std::nullopt, true},
        {"its port taken by another process", kReused,
         [](FakeProc& p) {
             disconnect(p, 300, 15, kReused);
             p.socket(false, kLoopback4, kReused, kLoopback4, kProxyPort, "01", 246006);
             p.socket(false, kLoopback4, kProxyPort, kLoopback4, kReused, "01", 9006);
         },
         std::nullopt, true},
        {"opened after the read", 46007, [](FakeProc& p) { connect(p, 300, 16, 46007); }, "wrk", false},
    };
    FakeProc proc;
    proc.process(300, "/usr/bin/wrk", "wrk");
    proc.process(302, "/usr/bin/wget", "wget");
    // The socket wget takes the reused port with is already open when the search reads its descriptors.
    proc.holds(302, 5, 246006);
    for (const auto& q : queued)
        if (q.port != 46007)
            connect(proc, 300, 10 + (q.port - 46001), q.port);
    // Held by nobody readable: the first search reads every process's descriptors looking for it.
    proc.socket(false, kLoopback4, 46000, kLoopback4, kProxyPort, "01", 146000);
    proc.socket(false, kLoopback4, kProxyPort, kLoopback4, 46000, "01", proxyEnd(46000));

    boost::asio::io_context pool;
    auto map = std::make_shared<core::ClientProcessMap>(pool.get_executor(), proc.root());
    Answers answers;
    std::map<std::uint16_t, std::uint64_t> searchesBy; // searches begun by the time each was answered
    const auto first = core::ClientProcessMap::scans() + 1;
    map->lookup(accepted(46000), [&](std::optional<std::string> name) {
        EXPECT_EQ(name, std::nullopt);
        // The search has read the descriptors and is under way: these queue behind it.
        for (const auto& q : queued) {
            q.meanwhile(proc);
            map->lookup(accepted(q.port), [&, port = q.port](std::optional<std::string> found) {
                searchesBy[port] = core::ClientProcessMap::scans();
                answers.expect(port)(std::move(found));
            });
        }
    });
    pool.run();
    for (const auto& q : queued) {
        ASSERT_TRUE(answers.names.contains(q.port)) << q.what << ": no answer";
        EXPECT_EQ(answers.names[q.port], q.name) << q.what;
        if (q.sameTurn)
            EXPECT_EQ(searchesBy[q.port], first) << q.what << ": waited for a search of its own";
    }
}

// What one search read answers for sockets asked for after it with no descriptor read again; what an earlier
// search read does not, nor a descriptor that holds another socket now.
TEST(SocketOwners, ASearchsReadsAnswerForSocketsAskedAfterItAlone) {
    FakeProc proc;
    proc.process(300, "/usr/bin/wrk", "wrk");
    for (int fd = 10; fd < 14; ++fd)
        proc.holds(300, fd, 7000u + fd);
    core::SocketOwners owners(proc.root());
    // Held by nobody: every descriptor is read looking for it.
    EXPECT_TRUE(owners.find({7099}).empty());
    struct Step {
        const char* what;
        std::vector<std::uint64_t> searched; // a new search first, when not empty
        std::vector<std::uint64_t> asked;
        std::map<std::uint64_t, int> found;
    };
    const Step steps[] = {
        {"sockets the search read", {}, {7010, 7011}, {{7010, 300}, {7011, 300}}},
        {"with one nobody holds", {}, {7012, 7098}, {{7012, 300}}},
        {"read by an earlier search only", {7010}, {7013}, {}},
        {"read by this one", {7099}, {7013}, {{7013, 300}}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        if (!step.searched.empty())
            owners.find(step.searched);
        const auto before = owners.descriptorsRead();
        const auto found = owners.seenThisSearch(step.asked);
        const std::map<std::uint64_t, int> sorted(found.begin(), found.end());
        EXPECT_EQ(sorted, step.found);
        EXPECT_EQ(owners.descriptorsRead(), before) << "descriptors read";
    }
    // The descriptor that showed 7011 holds another socket since: not given for the socket it showed.
    owners.find({7099});
    proc.closes(300, 11);
    proc.holds(300, 11, 7111);
    owners.find({7111});
    EXPECT_TRUE(owners.seenThisSearch({7011}).empty());
}

} // namespace
