#include "KeepAliveOrigin.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>

namespace ostrevo::bench {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

KeepAliveOrigin::KeepAliveOrigin()
    : response_("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 1024\r\n\r\n" +
                std::string(1024, 'x')),
      server_([this](tcp::socket socket) { return serve(std::move(socket)); }) {}

asio::awaitable<void> KeepAliveOrigin::serve(tcp::socket socket) {
    constexpr auto tok = asio::as_tuple(asio::use_awaitable);
    socket.set_option(tcp::no_delay(true));
    beast::flat_buffer buf;
    for (;;) {
        http::request_parser<http::empty_body> parser;
        auto [ec, n] = co_await http::async_read(socket, buf, parser, tok);
        if (ec)
            co_return;
        auto [wec, wn] = co_await asio::async_write(socket, asio::buffer(response_), tok);
        if (wec)
            co_return;
    }
}

} // namespace ostrevo::bench
