// An engine held to fewer CPUs than the machine has runs one I/O thread per CPU it may use, and relays as
// before.
#include "EngineTestFixture.h"
#include "OriginServer.h"
#include "ProxyClient.h"

#include <sched.h>

#include <algorithm>
#include <fstream>

using namespace ostrevo::test;

namespace {

std::vector<int> allowedCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        for (int i = 0; i < CPU_SETSIZE; ++i)
            if (CPU_ISSET(i, &set))
                cpus.push_back(i);
    return cpus;
}

int threadsNamed(const std::string& name) {
    int n = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name)
            ++n;
    }
    return n;
}

// Holds the calling thread to cpus while it lives; the threads it starts meanwhile inherit them.
class HeldToCpus {
public:
    explicit HeldToCpus(const std::vector<int>& cpus) {
        ::sched_getaffinity(0, sizeof old_, &old_);
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int cpu : cpus)
            CPU_SET(cpu, &set);
        EXPECT_EQ(::sched_setaffinity(0, sizeof set, &set), 0);
    }
    ~HeldToCpus() { ::sched_setaffinity(0, sizeof old_, &old_); }
    HeldToCpus(const HeldToCpus&) = delete;
    HeldToCpus& operator=(const HeldToCpus&) = delete;

private:
    cpu_set_t old_;
};

} // namespace

TEST(IoThreads, AnEngineRunsOneIoThreadPerCpuItMayUseAndAtMostFour) {
    const auto cpus = allowedCpus();
    ASSERT_FALSE(cpus.empty());
    OriginServer origin;
    struct Case {
        std::size_t cpus;
        int ioThreads;
    };
    const int all = static_cast<int>(std::min<std::size_t>(cpus.size(), 4));
    for (const Case c : {Case{1, 1}, Case{2, 2}, Case{3, 3}, Case{cpus.size(), all}}) {
        if (c.cpus > cpus.size())
            continue;
        SCOPED_TRACE(std::to_string(c.cpus) + " CPUs");
        const int before = threadsNamed("ostrevo-io");
        const auto dir = makeTempDir("iothreads");
        std::unique_ptr<ostrevo::core::Engine> engine;
        {
            HeldToCpus held({cpus.begin(), cpus.begin() + static_cast<std::ptrdiff_t>(c.cpus)});
            engine = startEngine(dir);
        }
        EXPECT_TRUE(waitUntil([&] { return threadsNamed("ostrevo-io") - before >= c.ioThreads; }));
        // Clients on connections of their own reach every thread's listener; each one answers.
        EXPECT_EQ(requestsFromClients(engine->port(), origin.base() + "/hello", 8, 3), 8 * 3);
        ProxyClient client(engine->port());
        const auto answer = client.request("GET", origin.base() + "/hello");
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body, "hello world");
        EXPECT_EQ(threadsNamed("ostrevo-io") - before, c.ioThreads);
        engine.reset();
        std::filesystem::remove_all(dir);
    }
}
