#include "WsEchoOrigin.h"

#include "TestSupport.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <sys/socket.h>
#include <unistd.h>

namespace ostrevo::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

struct WsEchoOrigin::Impl {
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::unique_ptr<ssl::context> tls;
    std::thread acceptThread;
    mutable std::mutex mutex;
    std::vector<std::shared_ptr<tcp::socket>> sockets;
    // Own descriptors of the accepted sockets, so that ending them never reads a socket its thread may be
    // closing.
    std::vector<int> watches;
    std::vector<std::thread> threads;
    std::vector<std::string> offers;

    template <class Next> void echo(websocket::stream<Next>& ws) {
        websocket::permessage_deflate pmd;
        pmd.server_enable = true;
        ws.set_option(pmd);
        http::request<http::string_body> req;
        beast::flat_buffer buf;
        beast::error_code ec;
        http::read(ws.next_layer(), buf, req, ec);
        if (ec)
            return;
        {
            std::lock_guard lock(mutex);
            offers.emplace_back(req[http::field::sec_websocket_extensions]);
        }
        ws.auto_fragment(false);
        ws.accept(req, ec);
        for (; !ec;) {
            beast::flat_buffer message;
            ws.read(message, ec);
            if (ec)
                return;
            const std::string text = beast::buffers_to_string(message.data());
            if (ws.got_text() && text == "server-ping")
                ws.ping("hi", ec);
            ws.text(ws.got_text());
            ws.write(message.data(), ec);
        }
    }

    void serve(std::shared_ptr<tcp::socket> socket) {
        if (tls) {
            websocket::stream<ssl::stream<tcp::socket&>> ws(*socket, *tls);
            beast::error_code ec;
            ws.next_layer().handshake(ssl::stream_base::server, ec);
            if (!ec)
                echo(ws);
        } else {
            websocket::stream<tcp::socket&> ws(*socket);
            echo(ws);
        }
    }
};

WsEchoOrigin::WsEchoOrigin(bool tls) : impl_(std::make_shared<Impl>()) {
    if (tls) {
        const auto& pki = TestPki::shared();
        impl_->tls = std::make_unique<ssl::context>(ssl::context::tls_server);
        impl_->tls->use_certificate_chain(asio::buffer(pki.leafCertPem));
        impl_->tls->use_private_key(asio::buffer(pki.leafKeyPem), ssl::context::pem);
    }
    tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
    impl_->acceptor.open(ep.protocol());
    impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    impl_->acceptor.bind(ep);
    impl_->acceptor.listen();
    port_ = impl_->acceptor.local_endpoint().port();
    impl_->acceptThread = std::thread([impl = impl_.get()] {
        for (;;) {
            auto socket = std::make_shared<tcp::socket>(impl->io);
            beast::error_code ec;
            impl->acceptor.accept(*socket, ec);
            if (ec)
                return;
            std::lock_guard lock(impl->mutex);
            impl->sockets.push_back(socket);
            impl->watches.push_back(::dup(socket->native_handle()));
            impl->threads.emplace_back([impl, socket] { impl->serve(socket); });
        }
    });
}

WsEchoOrigin::~WsEchoOrigin() {
    beast::error_code ec;
    // The accept thread ends before the acceptor is closed under it.
    ::shutdown(impl_->acceptor.native_handle(), SHUT_RDWR);
    impl_->acceptThread.join();
    impl_->acceptor.close(ec);
    std::lock_guard lock(impl_->mutex);
    for (int watch : impl_->watches)
        ::shutdown(watch, SHUT_RDWR);
    for (auto& t : impl_->threads)
        t.join();
    for (int watch : impl_->watches)
        ::close(watch);
}

std::vector<std::string> WsEchoOrigin::extensionOffers() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->offers;
}

} // namespace ostrevo::test
