// A raw TCP origin on loopback and the blocking socket reads that engine tests make against it, for tests that
// need to see or shape the exact bytes on the wire.
#pragma once

#include <boost/asio.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ostrevo::test {

// Hands every connection to the test's handler on a thread of its own.
class RawOrigin {
public:
    using Handler = std::function<void(boost::asio::ip::tcp::socket&)>;
    explicit RawOrigin(Handler handler);
    ~RawOrigin();
    std::uint16_t port() const { return port_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int connections();

private:
    Handler handler_;
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_{io_};
    std::uint16_t port_ = 0;
    std::thread acceptThread_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<boost::asio::ip::tcp::socket>> sockets_;
    std::vector<std::thread> threads_;
};

void setTimeouts(boost::asio::ip::tcp::socket& s, int seconds);
boost::asio::ip::tcp::socket connectTo(boost::asio::io_context& io, std::uint16_t port);
// Reads until data holds what, or the peer closes or stays silent for the socket time-out.
bool readUntil(boost::asio::ip::tcp::socket& s, std::string& data, std::string_view what);
// Reads until the peer closes (true) or stays silent for the socket time-out (false).
bool readToClose(boost::asio::ip::tcp::socket& s, std::string& data);
std::string readToEnd(boost::asio::ip::tcp::socket& s);
// One request as an origin receives it: the head, then a Content-Length or chunked body (trailers included).
std::string readRequest(boost::asio::ip::tcp::socket& s, std::string& pending);
std::string headOf(const std::string& message);
// One chunk of a chunked body.
std::string chunk(const std::string& data);

} // namespace ostrevo::test
