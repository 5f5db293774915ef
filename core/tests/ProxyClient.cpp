#include "ProxyClient.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <sys/socket.h>
#include <sys/time.h>

namespace ostrevo::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

struct ProxyClient::Impl {
    asio::io_context io;
    tcp::socket socket{io};
    beast::flat_buffer buffer;
    std::unique_ptr<ssl::context> ctx;
    std::unique_ptr<ssl::stream<tcp::socket&>> tls;
};

namespace {
template <class Stream> HttpResult readResponse(Stream& stream, beast::flat_buffer& buffer, bool head) {
    HttpResult result;
    http::response_parser<http::string_body> parser;
    parser.body_limit(boost::none);
    if (head)
        parser.skip(true);
    error_code ec;
    http::read(stream, buffer, parser, ec);
    if (ec) {
        result.error = ec.message();
        return result;
    }
    auto& res = parser.get();
    result.status = res.result_int();
    result.reason = std::string(res.reason());
    for (const auto& f : res) {
        std::string name(f.name_string());
        for (auto& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        result.headers[name] = std::string(f.value());
    }
    result.body = std::move(res.body());
    result.ok = true;
    return result;
}

template <class Stream>
HttpResult sendRequest(Stream& stream, beast::flat_buffer& buffer, const std::string& method,
                       const std::string& target, const std::string& host, const std::string& body,
                       const std::vector<std::pair<std::string, std::string>>& headers) {
    http::request<http::string_body> req;
    req.method_string(method);
    req.target(target);
    req.version(11);
    req.set(http::field::host, host);
    for (const auto& [n, v] : headers)
        req.set(n, v);
    if (!body.empty() || method == "POST" || method == "PUT") {
        req.body() = body;
        req.prepare_payload();
    }
    error_code ec;
    http::write(stream, req, ec);
    if (ec) {
        HttpResult r;
        r.error = ec.message();
        return r;
    }
    return readResponse(stream, buffer, method == "HEAD");
}
} // namespace

ProxyClient::ProxyClient(std::uint16_t proxyPort) : impl_(std::make_unique<Impl>()) {
    impl_->socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), proxyPort));
    timeval tv{30, 0};
    ::setsockopt(impl_->socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(impl_->socket.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

ProxyClient::~ProxyClient() = default;

HttpResult ProxyClient::request(const std::string& method, const std::string& url, const std::string& body,
                                const std::vector<std::pair<std::string, std::string>>& headers) {
    const auto rest = url.substr(url.find("://") + 3);
    const auto host = rest.substr(0, rest.find('/'));
    return sendRequest(impl_->socket, impl_->buffer, method, url, host, body, headers);
}

bool ProxyClient::connectTls(const std::string& host, std::uint16_t port, const std::string& caPem,
                             std::string* error, int* connectStatus, const std::function<void()>& beforeTls) {
    const std::string authority = host + ":" + std::to_string(port);
    const std::string connect = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n";
    error_code ec;
    asio::write(impl_->socket, asio::buffer(connect), ec);
    if (ec)
        return false;
    http::response_parser<http::empty_body> parser;
    parser.skip(true);
    http::read_header(impl_->socket, impl_->buffer, parser, ec);
    if (ec) {
        if (error)
            *error = "CONNECT: " + ec.message();
        return false;
    }
    if (connectStatus)
        *connectStatus = parser.get().result_int();
    if (parser.get().result_int() != 200)
        return false;
    if (beforeTls)
        beforeTls();
    impl_->ctx = std::make_unique<ssl::context>(ssl::context::tls_client);
    impl_->ctx->add_certificate_authority(asio::buffer(caPem));
    impl_->ctx->set_verify_mode(ssl::verify_peer);
    impl_->tls = std::make_unique<ssl::stream<tcp::socket&>>(impl_->socket, *impl_->ctx);
    SSL_set_tlsext_host_name(impl_->tls->native_handle(), host.c_str());
    impl_->tls->set_verify_callback(ssl::host_name_verification(host));
    impl_->tls->handshake(ssl::stream_base::client, ec);
    if (ec) {
        if (error)
            *error = ec.message();
        return false;
    }
    return true;
}

HttpResult ProxyClient::requestInTunnel(const std::string& method, const std::string& target,
                                        const std::string& host) {
    return sendRequest(*impl_->tls, impl_->buffer, method, target, host, {}, {});
}

HttpResult ProxyClient::rawRequest(const std::string& bytes, bool headRequest) {
    error_code ec;
    if (impl_->tls)
        asio::write(*impl_->tls, asio::buffer(bytes), ec);
    else
        asio::write(impl_->socket, asio::buffer(bytes), ec);
    if (ec) {
        HttpResult r;
        r.error = ec.message();
        return r;
    }
    return impl_->tls ? readResponse(*impl_->tls, impl_->buffer, headRequest)
                      : readResponse(impl_->socket, impl_->buffer, headRequest);
}

bool ProxyClient::sendRaw(const std::string& bytes) {
    error_code ec;
    asio::write(impl_->socket, asio::buffer(bytes), ec);
    return !ec;
}

std::string ProxyClient::readSome() {
    std::array<char, 65536> data;
    error_code ec;
    const auto n = impl_->socket.read_some(asio::buffer(data), ec);
    return std::string(data.data(), n);
}

std::string ProxyClient::rawExchange(const std::string& bytes) {
    sendRaw(bytes);
    std::string out;
    std::array<char, 65536> data;
    for (;;) {
        error_code ec;
        const auto n = impl_->socket.read_some(asio::buffer(data), ec);
        out.append(data.data(), n);
        if (ec)
            return out;
    }
}

bool ProxyClient::closedByPeer() {
    std::array<char, 4096> data;
    for (;;) {
        error_code ec;
        impl_->socket.read_some(asio::buffer(data), ec);
        if (ec == asio::error::eof || ec == asio::error::connection_reset)
            return true;
        if (ec)
            return false; // time-out
    }
}

} // namespace ostrevo::test
