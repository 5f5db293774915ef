#include "tls/UpstreamTls.h"

#include "tls/UpstreamSessionCache.h"

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/error.hpp>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <limits>

namespace ostrevo::core {

namespace {

void logTls(const std::string& line) {
    std::fprintf(stderr, "[Core][TLS] %s\n", line.c_str());
}

int addPemCertificates(X509_STORE* store, const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (!bio)
        return 0;
    int added = 0;
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        if (X509_STORE_add_cert(store, cert) == 1)
            ++added;
        X509_free(cert);
    }
    BIO_free(bio);
    ERR_clear_error(); // the loop always ends on a "no start line"
    return added;
}

bool isIpLiteral(const std::string& host) {
    unsigned char buf[16];
    return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// The words the request executor's caller classifies by must only appear in their own class.
std::string withoutClassWords(std::string text) {
    for (const char* word : {"Timeout", "Network"}) {
        for (size_t pos = text.find(word); pos != std::string::npos; pos = text.find(word, pos))
            text[pos] = static_cast<char>(text[pos] - 'A' + 'a');
    }
    return text;
}

} // namespace

std::string extraCaFileFromEnvironment() {
    const char* file = std::getenv("OSTREVO_EXTRA_CA_FILE");
    return file ? std::string(file) : std::string();
}

std::shared_ptr<boost::asio::ssl::context> makeUpstreamClientContext(const std::string& extraCaPem,
                                                                     const std::string& extraCaFile) {
    std::shared_ptr<boost::asio::ssl::context> context;
    try {
        context = std::make_shared<boost::asio::ssl::context>(boost::asio::ssl::context::tls_client);
    } catch (const std::exception& e) {
        logTls(std::string("cannot create the upstream TLS context: ") + e.what());
        return nullptr;
    }
    SSL_CTX* ctx = context->native_handle();
    SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
    static const unsigned char kHttp11[] = "\x08http/1.1";
    if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_alpn_protos(ctx, kHttp11, sizeof kHttp11 - 1) != 0) {
        logTls("cannot configure the upstream TLS context");
        return nullptr;
    }
    if (SSL_CTX_set_default_verify_paths(ctx) != 1) {
        // A machine without a system store can still reach origins trusted through the extra anchors.
        logTls("system trust store not available");
        ERR_clear_error();
    }
    X509_STORE* store = SSL_CTX_get_cert_store(ctx);
    if (!extraCaFile.empty() && X509_STORE_load_file(store, extraCaFile.c_str()) != 1) {
        logTls("cannot load extra trust anchors from " + extraCaFile);
        ERR_clear_error();
    }
    if (!extraCaPem.empty() && addPemCertificates(store, extraCaPem) == 0) {
        logTls("the extra trust anchors hold no certificate");
        return nullptr;
    }
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    if (!UpstreamSessionCache::attach(ctx))
        logTls("upstream TLS sessions will not be resumed");
    return context;
}

std::optional<std::string> pemTrustAnchors(std::string_view bundle) {
    if (bundle.empty())
        return std::string();
    if (bundle.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
        return std::nullopt;
    BIO* in = BIO_new_mem_buf(bundle.data(), static_cast<int>(bundle.size()));
    BIO* out = BIO_new(BIO_s_mem());
    int count = 0;
    if (in && out) {
        while (X509* cert = PEM_read_bio_X509(in, nullptr, nullptr, nullptr)) {
            if (PEM_write_bio_X509(out, cert) == 1)
                ++count;
            X509_free(cert);
        }
    }
    std::string pem;
    if (out) {
        char* data = nullptr;
        const long size = BIO_get_mem_data(out, &data);
        if (data && size > 0)
            pem.assign(data, static_cast<size_t>(size));
    }
    BIO_free(in);
    BIO_free(out);
    ERR_clear_error(); // the loop ends on a "no start line"
    if (count == 0)
        return std::nullopt;
    return pem;
}

bool prepareUpstreamSsl(SSL* ssl, const std::string& host, std::string* error) {
    auto fail = [&](const std::string& text) {
        if (error)
            *error = text;
        ERR_clear_error();
        return false;
    };
    if (!ssl)
        return fail("no TLS connection");
    std::string name = host;
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
    if (!name.empty() && name.back() == '.' && !isIpLiteral(name))
        name.pop_back(); // "example.com." names the same host; SNI carries no trailing dot
    if (name.empty())
        return fail("empty host name");
    if (name.find('\0') != std::string::npos)
        return fail("invalid host name");
    if (isIpLiteral(name)) {
        if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), name.c_str()) != 1)
            return fail("invalid IP address " + name);
        UpstreamSessionCache::resume(ssl, name);
        return true;
    }
    SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (SSL_set_tlsext_host_name(ssl, name.c_str()) != 1 || SSL_set1_host(ssl, name.c_str()) != 1)
        return fail("invalid host name " + name);
    UpstreamSessionCache::resume(ssl, name);
    return true;
}

std::string describeTlsFailure(SSL* ssl, const boost::system::error_code& ec) {
    if (ssl) {
        const long verify = SSL_get_verify_result(ssl);
        if (verify != X509_V_OK)
            return withoutClassWords(std::string("certificate verify failed: ") +
                                     X509_verify_cert_error_string(verify));
    }
    if (!ec)
        return "handshake failed";
    if (ec == boost::asio::ssl::error::stream_truncated || ec == boost::asio::error::eof)
        return "connection closed by the server during the handshake";
    if (ec == boost::asio::error::connection_reset)
        return "connection reset by the server during the handshake";
    std::string reason = ec.message();
    if (ec.category() == boost::asio::error::get_ssl_category()) {
        // The library's own reason text, without its "error:0A000410:SSL routines::" prefix.
        if (const char* text = ERR_reason_error_string(static_cast<unsigned long>(ec.value())))
            reason = text;
    }
    if (reason.empty())
        reason = "handshake failed";
    return withoutClassWords(reason);
}

} // namespace ostrevo::core
