// A plain socket to the proxy for pipeline tests: raw bytes out, one parsed response or the way the
// connection ended back.
#pragma once

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <cstdint>
#include <string>

namespace ostrevo::test {

class RawConnection {
public:
    explicit RawConnection(std::uint16_t port) : socket_(io_) {
        socket_.connect({boost::asio::ip::make_address("127.0.0.1"), port});
        const timeval tv{30, 0};
        ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }

    bool send(const std::string& bytes) {
        boost::system::error_code ec;
        boost::asio::write(socket_, boost::asio::buffer(bytes), ec);
        return !ec;
    }

    // One response; status 0 when none could be read (error() says why).
    boost::beast::http::response<boost::beast::http::string_body> response(bool headRequest = false) {
        boost::beast::http::response_parser<boost::beast::http::string_body> parser;
        parser.body_limit(boost::none);
        if (headRequest)
            parser.skip(true);
        boost::beast::http::read(socket_, buffer_, parser, error_);
        return error_ ? boost::beast::http::response<boost::beast::http::string_body>{} : parser.release();
    }

    // How the proxy ended the connection: "reset", "closed", or "open" when it kept it (time-out).
    std::string ending() {
        if (buffer_.size())
            return "data";
        char byte;
        boost::system::error_code ec;
        socket_.read_some(boost::asio::buffer(&byte, 1), ec);
        if (ec == boost::asio::error::connection_reset)
            return "reset";
        if (ec == boost::asio::error::eof)
            return "closed";
        return ec ? "open" : "data";
    }

    const boost::system::error_code& error() const { return error_; }

private:
    boost::asio::io_context io_;
    boost::asio::ip::tcp::socket socket_;
    boost::beast::flat_buffer buffer_;
    boost::system::error_code error_;
};

} // namespace ostrevo::test
