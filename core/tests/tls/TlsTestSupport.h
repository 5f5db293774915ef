#pragma once

#include "tls/UpstreamTls.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/write.hpp>

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace ostrevo::core::testing {

namespace fs = std::filesystem;

// A fresh folder per test, removed afterwards.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "ostrevo-tls-XXXXXX").string();
        if (!::mkdtemp(tmpl.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

inline unsigned fileMode(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

inline std::string slurp(const fs::path& p) {
    FILE* f = std::fopen(p.c_str(), "rb");
    if (!f)
        return {};
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    std::fclose(f);
    return out;
}

inline void spill(const fs::path& p, const std::string& data) {
    FILE* f = std::fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

// "<name>.corrupt-<unix seconds>", with "-<n>" only when that name was already taken.
inline bool isAsideName(const std::string& name, const std::string& original) {
    const std::string prefix = original + ".corrupt-";
    if (name.rfind(prefix, 0) != 0)
        return false;
    const std::string rest = name.substr(prefix.size());
    const size_t dash = rest.find('-');
    const std::string seconds = rest.substr(0, dash);
    auto digits = [](const std::string& s) {
        return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
    };
    return seconds.size() >= 10 && digits(seconds) &&
           (dash == std::string::npos || digits(rest.substr(dash + 1)));
}

inline std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

struct HandshakeOutcome {
    boost::system::error_code clientError;
    boost::system::error_code serverError;
    std::string clientDetail; // describeTlsFailure when the client failed
    std::string sniSeenByServer;
    std::string alpn;        // negotiated, as the client sees it
    X509Ptr peerCertificate; // what the server presented
    bool resumed = false;    // the client resumed an earlier session
};

// One TLS handshake over loopback: a server using serverContext, a client using clientContext and
// prepareUpstreamSsl(verifyHost). The deadline only guards against a hang.
inline HandshakeOutcome handshake(boost::asio::ssl::context& serverContext,
                                  boost::asio::ssl::context& clientContext, const std::string& verifyHost) {
    namespace asio = boost::asio;
    using tcp = asio::ip::tcp;
    HandshakeOutcome out;
    asio::io_context ioc;
    tcp::acceptor acceptor(ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    asio::ssl::stream<tcp::socket> server(ioc, serverContext);
    asio::ssl::stream<tcp::socket> client(ioc, clientContext);
    std::string error;
    char readBuffer[256];
    EXPECT_TRUE(prepareUpstreamSsl(client.native_handle(), verifyHost, &error)) << error;

    acceptor.async_accept(server.next_layer(), [&](boost::system::error_code ec) {
        if (ec) {
            out.serverError = ec;
            return;
        }
        server.async_handshake(asio::ssl::stream_base::server, [&](boost::system::error_code hec) {
            out.serverError = hec;
            if (const char* sni = SSL_get_servername(server.native_handle(), TLSEXT_NAMETYPE_host_name))
                out.sniSeenByServer = sni;
            server.next_layer().close();
        });
    });
    client.next_layer().async_connect(acceptor.local_endpoint(), [&](boost::system::error_code ec) {
        if (ec) {
            out.clientError = ec;
            return;
        }
        client.async_handshake(asio::ssl::stream_base::client, [&](boost::system::error_code hec) {
            out.clientError = hec;
            if (hec) {
                out.clientDetail = describeTlsFailure(client.native_handle(), hec);
            } else {
                const unsigned char* proto = nullptr;
                unsigned int len = 0;
                SSL_get0_alpn_selected(client.native_handle(), &proto, &len);
                out.alpn.assign(reinterpret_cast<const char*>(proto), len);
            }
            out.peerCertificate.reset(SSL_get1_peer_certificate(client.native_handle()));
            out.resumed = SSL_session_reused(client.native_handle()) == 1;
            if (hec) {
                client.next_layer().close();
                return;
            }
            // Read until the server closes, so session tickets sent after the handshake are taken in.
            client.async_read_some(asio::buffer(readBuffer), [&](boost::system::error_code, std::size_t) {
                client.next_layer().close();
            });
        });
    });
    ioc.run_for(std::chrono::seconds(60));
    return out;
}

} // namespace ostrevo::core::testing
