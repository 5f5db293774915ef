// A short-lived client is most often the process started last: it is found among the ids handed out lately,
// without listing every process (on a real machine that listing can outlast its connection), and
// never under the id of one of its threads. What the newest ids cannot answer is still found by the listing.
#include "net/ClientNameFixtures.h"
#include "net/SocketOwners.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace core = ostrevo::core;

namespace {

constexpr int kOlder = 200;            // processes 1..kOlder run before the look that sets the mark
constexpr std::uint64_t kFirst = 7001; // the socket of the search that sets the mark, held by process 100

struct Started {
    int pid = 0;      // a process
    int threadOf = 0; // or, when set, a thread of that process
};

TEST(SocketOwners, AClientStartedSinceTheLastLookIsFoundWithoutListingEveryProcess) {
    struct Case {
        const char* what;
        int markAt;                   // the last id handed out when the search began
        std::vector<Started> started; // since, in the order their ids were handed out
        int lastPid;                  // the last id handed out now
        int client;                   // holds the socket looked for
        bool listed;                  // found only by listing every process
    };
    const Case cases[] = {
        {"the newest process", kOlder, {{201}, {202}}, 202, 202, false},
        {"a process below its own thread and an older one's",
         kOlder,
         {{201}, {202, 201}, {203, 50}},
         203,
         201,
         false},
        {"a process whose threads took more than the newest few ids",
         kOlder,
         {{201},
          {202, 201},
          {203, 201},
          {204, 201},
          {205, 201},
          {206, 201},
          {207, 201},
          {208, 201},
          {209, 201},
          {210, 201},
          {211, 201}},
         211,
         201,
         false},
        {"ids wrapped around since", 290, {{2 + kOlder}, {3 + kOlder}}, 3 + kOlder, 2 + kOlder, false},
        {"started before the look", kOlder, {{201}}, 201, 150, true},
        {"older than the newest few",
         kOlder,
         {{201}, {202}, {203}, {204}, {205}, {206}, {207}, {208}, {209}, {210}},
         210,
         201,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ostrevo::test::FakeProc proc;
        for (int pid = 1; pid <= kOlder; ++pid)
            proc.process(pid, "/usr/bin/p" + std::to_string(pid), "p" + std::to_string(pid));
        proc.lastPid(c.markAt);
        core::SocketOwners owners(proc.root());
        // A look before: its socket held by an older process, which the next look reads first.
        proc.holds(100, 5, kFirst);
        ASSERT_EQ(owners.find({kFirst}).at(kFirst), 100);
        for (const auto& s : c.started) {
            if (s.threadOf)
                proc.thread(s.pid, s.threadOf);
            else
                proc.process(s.pid, "/usr/bin/new" + std::to_string(s.pid), "new");
        }
        proc.lastPid(c.lastPid);
        const std::uint64_t wanted = 7002;
        proc.holds(c.client, 9, wanted);

        const auto listingsBefore = owners.listings();
        const auto readBefore = owners.processesRead();
        const auto found = owners.find({wanted});
        ASSERT_TRUE(found.contains(wanted));
        EXPECT_EQ(found.at(wanted), c.client);
        EXPECT_EQ(owners.listings() - listingsBefore, c.listed ? 1u : 0u);
        if (!c.listed) {
            // The process that held the last look's socket, then only processes started since, newest first,
            // down to the client; no thread read as one.
            std::uint64_t processesAbove = 0;
            for (const auto& s : c.started)
                processesAbove += !s.threadOf && s.pid > c.client ? 1 : 0;
            EXPECT_EQ(owners.processesRead() - readBefore, 1 + processesAbove + 1);
        }
    }
}

TEST(SocketOwners, AProcessReadJustBeforeItConnectedIsReadAgainWhileYoung) {
    ostrevo::test::FakeProc proc;
    for (int pid = 1; pid <= 20; ++pid)
        proc.process(pid, "/usr/bin/p", "p");
    proc.lastPid(20);
    core::SocketOwners owners(proc.root());
    // Another connection's look reads the process just started, before it connects.
    proc.process(21, "/usr/bin/client", "client");
    proc.lastPid(21);
    EXPECT_TRUE(owners.findJustStarted({kFirst}).empty());
    proc.holds(21, 5, 7002);
    const auto listingsBefore = owners.listings();
    const auto found = owners.find({7002});
    ASSERT_TRUE(found.contains(7002));
    EXPECT_EQ(found.at(7002), 21);
    EXPECT_EQ(owners.listings(), listingsBefore);
}

} // namespace
