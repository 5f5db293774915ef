// A process spawned while the engine serves inherits none of its sockets, so stopping the engine frees the
// port at once: connections are refused and the port can be bound again.
#include "EngineTestFixture.h"

#include <boost/asio.hpp>

#include <csignal>
#include <fstream>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ostrevo::test;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

extern char** environ;

namespace {

struct SocketEnds {
    unsigned localPort = 0;
    unsigned remotePort = 0;
};

std::set<std::string> socketInodesOf(pid_t pid) {
    std::set<std::string> inodes;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        std::error_code ec;
        const auto target = std::filesystem::read_symlink(fd.path(), ec).string();
        if (!ec && target.starts_with("socket:["))
            inodes.insert(target.substr(8, target.size() - 9));
    }
    return inodes;
}

// The TCP sockets pid holds, by their ports (from the kernel's tables).
std::vector<SocketEnds> tcpSocketsOf(pid_t pid) {
    const auto inodes = socketInodesOf(pid);
    std::vector<SocketEnds> out;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream row(line);
            std::string sl, local, remote, st, queues, timer, retr, uid, timeout, inode;
            row >> sl >> local >> remote >> st >> queues >> timer >> retr >> uid >> timeout >> inode;
            if (!inodes.contains(inode))
                continue;
            out.push_back(
                {static_cast<unsigned>(std::stoul(local.substr(local.rfind(':') + 1), nullptr, 16)),
                 static_cast<unsigned>(std::stoul(remote.substr(remote.rfind(':') + 1), nullptr, 16))});
        }
    }
    return out;
}

TEST_F(EngineTest, AChildSpawnedWhileServingHoldsNoneOfTheEnginesSockets) {
    OriginServer origin;
    ProxyClient client(engine->port());
    ASSERT_EQ(client.request("GET", origin.base() + "/hello").status, 200); // both connections stay open
    const auto port = engine->port();

    // posix_spawn passes on every descriptor not marked close-on-exec, as a careless spawn would.
    pid_t child = 0;
    char sleepName[] = "sleep";
    char seconds[] = "30";
    char* argv[] = {sleepName, seconds, nullptr};
    ASSERT_EQ(::posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
    for (const auto& s : tcpSocketsOf(child)) {
        EXPECT_NE(s.localPort, port) << "the listening socket or a client's connection";
        EXPECT_NE(s.remotePort, origin.port()) << "a connection to an origin";
    }

    ASSERT_EQ(engine->stop(), OSTREVO_OK);
    asio::io_context io;
    tcp::socket probe(io);
    boost::system::error_code ec;
    probe.connect({asio::ip::make_address("127.0.0.1"), port}, ec);
    EXPECT_EQ(ec, asio::error::connection_refused) << "a stopped proxy refuses connections";
    tcp::acceptor again(io);
    again.open(tcp::v4());
    again.set_option(tcp::acceptor::reuse_address(true));
    again.bind({asio::ip::make_address("127.0.0.1"), port}, ec);
    EXPECT_FALSE(ec) << "the port is free again: " << ec.message();

    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
}

} // namespace
