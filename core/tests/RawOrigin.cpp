#include "RawOrigin.h"

#include <sys/socket.h>

#include <cstdio>

namespace ostrevo::test {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

RawOrigin::RawOrigin(Handler handler) : handler_(std::move(handler)) {
    tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
    acceptor_.open(ep.protocol());
    acceptor_.bind(ep);
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    acceptThread_ = std::thread([this] {
        for (int i = 0; i < 64; ++i) {
            auto socket = std::make_shared<tcp::socket>(io_);
            error_code ec;
            acceptor_.accept(*socket, ec);
            if (ec)
                return;
            setTimeouts(*socket, 30);
            std::lock_guard lock(mutex_);
            sockets_.push_back(socket);
            threads_.emplace_back([this, socket] { handler_(*socket); });
        }
    });
}

RawOrigin::~RawOrigin() {
    error_code ec;
    // The shutdown wakes the blocking accept; close only after its thread is gone.
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
    acceptThread_.join();
    acceptor_.close(ec);
    std::lock_guard lock(mutex_);
    for (auto& s : sockets_)
        ::shutdown(s->native_handle(), SHUT_RDWR);
    for (auto& t : threads_)
        t.join();
}

int RawOrigin::connections() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(sockets_.size());
}

void setTimeouts(tcp::socket& s, int seconds) {
    timeval tv{seconds, 0};
    ::setsockopt(s.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(s.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Reads until data holds what, or the peer closes or stays silent for the socket time-out.
bool readUntil(tcp::socket& s, std::string& data, std::string_view what) {
    char buf[65536];
    while (data.find(what) == std::string::npos) {
        error_code ec;
        const auto n = s.read_some(asio::buffer(buf), ec);
        data.append(buf, n);
        if (ec)
            return data.find(what) != std::string::npos;
    }
    return true;
}

// Reads until the peer closes (true) or stays silent for the socket time-out (false).
bool readToClose(tcp::socket& s, std::string& data) {
    char buf[65536];
    for (;;) {
        error_code ec;
        const auto n = s.read_some(asio::buffer(buf), ec);
        data.append(buf, n);
        if (ec)
            return ec == asio::error::eof || ec == asio::error::connection_reset;
    }
}

std::string readToEnd(tcp::socket& s) {
    std::string data;
    readToClose(s, data);
    return data;
}

// One request as an origin receives it: the head, then a Content-Length or chunked body (trailers included).
std::string readRequest(tcp::socket& s, std::string& pending) {
    if (!readUntil(s, pending, "\r\n\r\n"))
        return {};
    const auto headEnd = pending.find("\r\n\r\n") + 4;
    const std::string head = pending.substr(0, headEnd);
    std::size_t end = headEnd;
    if (const auto cl = head.find("Content-Length: "); cl != std::string::npos) {
        end += std::stoul(head.substr(cl + 16));
        char buf[4096];
        while (pending.size() < end) {
            error_code ec;
            const auto n = s.read_some(asio::buffer(buf), ec);
            pending.append(buf, n);
            if (ec)
                return {};
        }
    } else if (head.find("chunked") != std::string::npos) {
        // The last chunk ("0" on a line of its own), then trailer lines up to an empty line.
        while (true) {
            const std::string body = pending.substr(headEnd);
            std::size_t last = body.starts_with("0\r\n") ? 0 : body.find("\r\n0\r\n");
            if (last != std::string::npos) {
                last += last == 0 && body.starts_with("0\r\n") ? 3 : 5;
                const auto blank = body.substr(last, 2) == "\r\n" ? last : body.find("\r\n\r\n", last);
                if (blank != std::string::npos) {
                    end = headEnd + blank + (blank == last ? 2 : 4);
                    break;
                }
            }
            char buf[4096];
            error_code ec;
            const auto n = s.read_some(asio::buffer(buf), ec);
            pending.append(buf, n);
            if (ec)
                return {};
        }
    }
    std::string message = pending.substr(0, end);
    pending.erase(0, end);
    return message;
}

std::string headOf(const std::string& message) {
    return message.substr(0, message.find("\r\n\r\n") + 4);
}

tcp::socket connectTo(asio::io_context& io, std::uint16_t port) {
    tcp::socket s(io);
    s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    setTimeouts(s, 30);
    return s;
}

std::string chunk(const std::string& data) {
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return size + data + "\r\n";
}

} // namespace ostrevo::test
