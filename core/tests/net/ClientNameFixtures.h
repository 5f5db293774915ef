// What the client-name tests share: a folder laid out like /proc, the proxy's loopback connections in it, and
// the answers a ClientProcessMap gives.
#pragma once

#include "net/AppName.h"
#include "net/SocketProbe.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ostrevo::test {

extern const std::vector<unsigned char> kLoopback4;

// A folder laid out like /proc: socket tables, and processes with fd links, exe links and comm files.
class FakeProc {
public:
    FakeProc();
    ~FakeProc();
    FakeProc(const FakeProc&) = delete;
    FakeProc& operator=(const FakeProc&) = delete;
    const std::filesystem::path& root() const { return root_; }

    void socket(bool v6, const std::vector<unsigned char>& local, std::uint16_t localPort,
                const std::vector<unsigned char>& remote, std::uint16_t remotePort, const char* state,
                std::uint64_t inode);
    // The socket from localPort to remotePort is gone.
    void drop(std::uint16_t localPort, std::uint16_t remotePort);
    void process(int pid, const std::string& exe, const std::string& comm);
    // Another thread of process pid: its own id opens pid's descriptors too.
    void thread(int tid, int pid);
    // The last process id handed out, as loadavg tells it.
    void lastPid(int pid);
    void holds(int pid, int fd, std::uint64_t inode);
    void closes(int pid, int fd);
    void clearSockets();

private:
    void write();

    struct Row {
        bool v6;
        std::uint16_t localPort;
        std::uint16_t remotePort;
        std::string line;
    };

    std::filesystem::path root_;
    std::vector<Row> rows_;
};

constexpr std::uint16_t kProxyPort = 9090;

// The inode of the proxy's end of the connection from clientPort, as it was accepted.
std::uint64_t proxyEnd(std::uint16_t clientPort);

core::AcceptedSocket accepted(std::uint16_t clientPort, std::uint64_t end = 0);

void nothing(FakeProc&);

// Answers of the map, collected from its pool.
struct Answers {
    std::mutex mutex;
    std::map<std::uint16_t, std::optional<std::string>> names;

    core::ClientProcessMap::Done expect(std::uint16_t clientPort);
};

// A loopback connection to the proxy: both ends in the socket tables, the client's held by pid at fd.
void connect(FakeProc& proc, int pid, int fd, std::uint16_t clientPort);

void disconnect(FakeProc& proc, int pid, int fd, std::uint16_t clientPort);

// Looks every port up together and runs the search; the names found, by port.
std::map<std::uint16_t, std::optional<std::string>> lookUp(core::ClientProcessMap& map,
                                                           boost::asio::io_context& pool,
                                                           const std::vector<std::uint16_t>& ports);

// A connection to a listener of the test's own, seen from both ends; the test process is the client, bound
// to the address from.
struct LiveConnection {
    boost::asio::ip::tcp::socket client;
    boost::asio::ip::tcp::socket proxyEnd;
    core::AcceptedSocket accepted;

    LiveConnection(boost::asio::io_context& io, boost::asio::ip::tcp::acceptor& listener, const char* from);
};

} // namespace ostrevo::test
