// Which process a loopback client is: the shared /proc scan, and "app_name" on every entry of a connection.
#include "EngineTestFixture.h"
#include "net/AppName.h"

#include <boost/asio/thread_pool.hpp>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <mutex>

using namespace ostrevo::test;
namespace core = ostrevo::core;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// An address as /proc/net/tcp* prints it: each 32-bit word of the network-order bytes as a native integer.
std::string procHex(const std::vector<unsigned char>& bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        std::uint32_t word = 0;
        std::memcpy(&word, bytes.data() + i, 4);
        char text[9];
        std::snprintf(text, sizeof text, "%08X", word);
        out += text;
    }
    return out;
}

const std::vector<unsigned char> kLoopback4 = {127, 0, 0, 1};
const std::vector<unsigned char> kAny4 = {0, 0, 0, 0};
const std::vector<unsigned char> kLan4 = {10, 0, 0, 5};
const std::vector<unsigned char> kLanPeer4 = {10, 0, 0, 9};
const std::vector<unsigned char> kLoopback6 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
const std::vector<unsigned char> kMapped6 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1};

// A folder laid out like /proc: socket tables, and processes with fd links, exe links and comm files.
class FakeProc {
public:
    FakeProc() : root_(makeTempDir("fakeproc")) { fs::create_directories(root_ / "net"); }
    ~FakeProc() { fs::remove_all(root_); }
    const fs::path& root() const { return root_; }

    void socket(bool v6, const std::vector<unsigned char>& local, std::uint16_t localPort,
                const std::vector<unsigned char>& remote, std::uint16_t remotePort, const char* state,
                std::uint64_t inode) {
        auto& rows = v6 ? tcp6_ : tcp_;
        char line[400];
        std::snprintf(line, sizeof line,
                      "%4zu: %s:%04X %s:%04X %s 00000000:00000000 00:00000000 00000000  1000        0 %llu 1 "
                      "0000000000000000 20 4 30 10 -1\n",
                      rows.size(), procHex(local).c_str(), localPort, procHex(remote).c_str(), remotePort,
                      state, static_cast<unsigned long long>(inode));
        rows += line;
        write();
    }

    void process(int pid, const std::string& exe, const std::string& comm) {
        const auto dir = root_ / std::to_string(pid);
        fs::create_directories(dir / "fd");
        for (int fd : {0, 1, 2})
            fs::create_symlink("/dev/pts/0", dir / "fd" / std::to_string(fd));
        if (!exe.empty())
            fs::create_symlink(exe, dir / "exe");
        std::ofstream(dir / "comm") << comm << "\n";
    }

    void holds(int pid, int fd, std::uint64_t inode) {
        fs::create_symlink("socket:[" + std::to_string(inode) + "]",
                           root_ / std::to_string(pid) / "fd" / std::to_string(fd));
    }

    void clearSockets() {
        tcp_.clear();
        tcp6_.clear();
        write();
    }

private:
    void write() {
        const char* header =
            "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
            "timeout inode\n";
        std::ofstream(root_ / "net" / "tcp") << header << tcp_;
        std::ofstream(root_ / "net" / "tcp6") << header << tcp6_;
    }

    fs::path root_;
    std::string tcp_;
    std::string tcp6_;
};

constexpr std::uint16_t kProxyPort = 9090;

// Clients of the proxy on port 9090, and sockets that must not be taken for one.
void populate(FakeProc& proc) {
    proc.process(100, "/opt/ostrevo/ostrevo", "ostrevo");
    proc.process(300, "/usr/bin/curl", "curl");
    proc.process(301, "", "python3"); // exe unreadable: comm names it
    proc.process(302, "/usr/bin/wget", "wget");
    proc.process(303, "/opt/firefox/firefox (deleted)", "firefox"); // updated while running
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
    proc.socket(false, kLoopback4, 40004, kLoopback4, kProxyPort, "06", 0); // TIME_WAIT: no socket
    proc.socket(false, kLoopback4, 40005, kLoopback4, 8080, "01", 1005);    // another server
    proc.holds(300, 6, 1005);
    proc.socket(false, kLoopback4, 40006, kLoopback4, kProxyPort, "01", 1006); // nobody readable holds it
    proc.socket(true, kLoopback6, 40010, kLoopback6, kProxyPort, "01", 1010);
    proc.holds(303, 9, 1010);
    proc.socket(true, kMapped6, 40011, kMapped6, kProxyPort, "01", 1011);
    proc.holds(300, 8, 1011);
}

struct NameCase {
    std::uint16_t clientPort;
    std::uint16_t proxyPort;
    std::optional<std::string> name;
};

const NameCase kNameCases[] = {
    {40001, kProxyPort, "curl"},       {40002, kProxyPort, "python3"},    {40010, kProxyPort, "firefox"},
    {40011, kProxyPort, "curl"},       {40003, kProxyPort, std::nullopt}, {40004, kProxyPort, std::nullopt},
    {40005, kProxyPort, std::nullopt}, {40006, kProxyPort, std::nullopt}, {40099, kProxyPort, std::nullopt},
};

std::string describe(const NameCase& c) {
    return std::to_string(c.clientPort) + " -> " + std::to_string(c.proxyPort);
}

TEST(ClientProcessTable, NamesTheOwnerOfEachLoopbackClientSocket) {
    FakeProc proc;
    populate(proc);
    const auto table = core::scanClientProcesses(proc.root(), {kProxyPort});
    for (const auto& c : kNameCases)
        EXPECT_EQ(table.nameFor(c.clientPort, c.proxyPort), c.name) << describe(c);
}

TEST(ClientProcessTable, ARescanKeepsWhatWasFoundAndDoesNotSearchAgainForTheUnknown) {
    FakeProc proc;
    populate(proc);
    const auto first = core::scanClientProcesses(proc.root(), {kProxyPort});
    // 40006's owner shows up only now; 40001's fds are gone from view; 40020 is a new client.
    proc.holds(302, 11, 1006);
    fs::remove_all(proc.root() / "300" / "fd");
    proc.socket(false, kLoopback4, 40020, kLoopback4, kProxyPort, "01", 1020);
    proc.holds(302, 12, 1020);
    const auto second = core::scanClientProcesses(proc.root(), {kProxyPort}, &first);
    EXPECT_EQ(second.nameFor(40001, kProxyPort), "curl") << "known sockets are not searched for again";
    EXPECT_EQ(second.nameFor(40006, kProxyPort), std::nullopt) << "a failed search is not retried";
    EXPECT_EQ(second.nameFor(40020, kProxyPort), "wget");
    // Sockets that closed leave the table, so a reused port is searched afresh.
    proc.clearSockets();
    proc.socket(false, kLoopback4, 40001, kLoopback4, kProxyPort, "01", 1030);
    proc.holds(301, 13, 1030);
    const auto third = core::scanClientProcesses(proc.root(), {kProxyPort}, &second);
    EXPECT_EQ(third.nameFor(40001, kProxyPort), "python3");
    EXPECT_EQ(third.nameFor(40020, kProxyPort), std::nullopt);
}

// Answers of the shared map, collected from the pool.
struct Answers {
    std::mutex mutex;
    std::map<std::uint16_t, std::promise<std::optional<std::string>>> promises;

    core::ClientProcessMap::Done expect(std::uint16_t clientPort) {
        std::lock_guard lock(mutex);
        promises[clientPort] = {};
        return [this, clientPort](std::optional<std::string> name) {
            std::lock_guard lock(mutex);
            promises[clientPort].set_value(std::move(name));
        };
    }
    std::future<std::optional<std::string>> future(std::uint16_t clientPort) {
        std::lock_guard lock(mutex);
        return promises[clientPort].get_future();
    }
};

std::optional<std::string> await(std::future<std::optional<std::string>> f) {
    if (f.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
        return "no answer";
    return f.get();
}

TEST(ClientProcessMap, ConnectionsAskingTogetherShareOneScanAndLaterOnesSeeNewSockets) {
    FakeProc proc;
    populate(proc);
    boost::asio::thread_pool pool(4);
    // A long gap between scans: the asks below all fall into the first scan or the one after it.
    auto map = std::make_shared<core::ClientProcessMap>(pool.get_executor(), proc.root(),
                                                        std::chrono::milliseconds(500));
    Answers answers;
    const auto scansBefore = core::ClientProcessMap::scans();
    std::vector<std::thread> askers;
    for (const auto& c : kNameCases)
        askers.emplace_back([&, c] { map->lookup(c.clientPort, c.proxyPort, answers.expect(c.clientPort)); });
    for (auto& t : askers)
        t.join();
    for (const auto& c : kNameCases)
        EXPECT_EQ(await(answers.future(c.clientPort)), c.name) << describe(c);
    EXPECT_LE(core::ClientProcessMap::scans() - scansBefore, 2u) << "asks that overlap share scans";

    // A port that was curl's now belongs to a new connection of another process: no stale answer.
    proc.clearSockets();
    proc.socket(false, kLoopback4, 40001, kLoopback4, kProxyPort, "01", 1040);
    proc.holds(302, 14, 1040);
    Answers later;
    map->lookup(40001, kProxyPort, later.expect(40001));
    EXPECT_EQ(await(later.future(40001)), "wget");
    pool.join();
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

} // namespace
