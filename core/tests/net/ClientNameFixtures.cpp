#include "net/ClientNameFixtures.h"

#include "TestSupport.h"

#include <boost/asio/ip/address.hpp>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace ostrevo::test {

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

} // namespace

const std::vector<unsigned char> kLoopback4 = {127, 0, 0, 1};

FakeProc::FakeProc() : root_(makeTempDir("fakeproc")) { fs::create_directories(root_ / "net"); }

FakeProc::~FakeProc() { fs::remove_all(root_); }

void FakeProc::socket(bool v6, const std::vector<unsigned char>& local, std::uint16_t localPort,
                      const std::vector<unsigned char>& remote, std::uint16_t remotePort, const char* state,
                      std::uint64_t inode) {
    char line[400];
    std::snprintf(line, sizeof line,
                  "%4zu: %s:%04X %s:%04X %s 00000000:00000000 00:00000000 00000000  %u        0 %llu 1 "
                  "0000000000000000 20 4 30 10 -1\n",
                  rows_.size(), procHex(local).c_str(), localPort, procHex(remote).c_str(), remotePort,
                  state, static_cast<unsigned>(::geteuid()), static_cast<unsigned long long>(inode));
    rows_.push_back({v6, localPort, remotePort, line});
    write();
}

void FakeProc::drop(std::uint16_t localPort, std::uint16_t remotePort) {
    std::erase_if(rows_,
                  [&](const Row& r) { return r.localPort == localPort && r.remotePort == remotePort; });
    write();
}

void FakeProc::process(int pid, const std::string& exe, const std::string& comm) {
    const auto dir = root_ / std::to_string(pid);
    fs::create_directories(dir / "fd");
    for (int fd : {0, 1, 2})
        fs::create_symlink("/dev/pts/0", dir / "fd" / std::to_string(fd));
    if (!exe.empty())
        fs::create_symlink(exe, dir / "exe");
    std::ofstream(dir / "comm") << comm << "\n";
    std::ofstream(dir / "status") << "Name:\t" << comm << "\nUmask:\t0022\nState:\tS (sleeping)\nTgid:\t"
                                  << pid << "\nNgid:\t0\nPid:\t" << pid << "\n";
}

void FakeProc::thread(int tid, int pid) {
    const auto dir = root_ / std::to_string(tid);
    fs::create_directories(dir);
    fs::create_directory_symlink(root_ / std::to_string(pid) / "fd", dir / "fd");
    std::ofstream(dir / "status") << "Name:\tworker\nUmask:\t0022\nState:\tS (sleeping)\nTgid:\t" << pid
                                  << "\nNgid:\t0\nPid:\t" << tid << "\n";
}

void FakeProc::lastPid(int pid) {
    std::ofstream(root_ / "loadavg") << "0.10 0.20 0.30 1/300 " << pid << "\n";
}

void FakeProc::holds(int pid, int fd, std::uint64_t inode) {
    fs::create_symlink("socket:[" + std::to_string(inode) + "]",
                       root_ / std::to_string(pid) / "fd" / std::to_string(fd));
}

void FakeProc::closes(int pid, int fd) { fs::remove(root_ / std::to_string(pid) / "fd" / std::to_string(fd)); }

void FakeProc::clearSockets() {
    rows_.clear();
    write();
}

void FakeProc::write() {
    const char* header =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
        "timeout inode\n";
    std::string tcp = header, tcp6 = header;
    for (const auto& r : rows_)
        (r.v6 ? tcp6 : tcp) += r.line;
    std::ofstream(root_ / "net" / "tcp") << tcp;
    std::ofstream(root_ / "net" / "tcp6") << tcp6;
}

std::uint64_t proxyEnd(std::uint16_t clientPort) {
    return 2000u + (clientPort - 40000u);
}

core::AcceptedSocket accepted(std::uint16_t clientPort, std::uint64_t end) {
    const auto loopback = boost::asio::ip::make_address("127.0.0.1");
    return {loopback, clientPort, loopback, kProxyPort, end ? end : proxyEnd(clientPort)};
}

void nothing(FakeProc&) {}

core::ClientProcessMap::Done Answers::expect(std::uint16_t clientPort) {
    return [this, clientPort](std::optional<std::string> name) {
        std::lock_guard lock(mutex);
        names[clientPort] = std::move(name);
    };
}

void connect(FakeProc& proc, int pid, int fd, std::uint16_t clientPort) {
    const std::uint64_t inode = 100000u + clientPort;
    proc.socket(false, kLoopback4, clientPort, kLoopback4, kProxyPort, "01", inode);
    proc.socket(false, kLoopback4, kProxyPort, kLoopback4, clientPort, "01", proxyEnd(clientPort));
    proc.holds(pid, fd, inode);
}

void disconnect(FakeProc& proc, int pid, int fd, std::uint16_t clientPort) {
    proc.drop(clientPort, kProxyPort);
    proc.drop(kProxyPort, clientPort);
    proc.closes(pid, fd);
}

std::map<std::uint16_t, std::optional<std::string>> lookUp(core::ClientProcessMap& map,
                                                           boost::asio::io_context& pool,
                                                           const std::vector<std::uint16_t>& ports) {
    Answers answers;
    for (auto port : ports)
        map.lookup(accepted(port), answers.expect(port));
    pool.restart();
    pool.run();
    return answers.names;
}

LiveConnection::LiveConnection(boost::asio::io_context& io, boost::asio::ip::tcp::acceptor& listener,
                               const char* from)
    : client(io), proxyEnd(io) {
    const auto address = boost::asio::ip::make_address(from);
    client.open(address.is_v4() ? boost::asio::ip::tcp::v4() : boost::asio::ip::tcp::v6());
    client.bind({address, 0});
    client.connect(listener.local_endpoint());
    proxyEnd = listener.accept();
    const auto remote = proxyEnd.remote_endpoint();
    const auto local = proxyEnd.local_endpoint();
    accepted = {remote.address(), remote.port(), local.address(), local.port(),
                core::SocketProbe::cookieOf(proxyEnd.native_handle())};
}

} // namespace ostrevo::test
