// A local origin for engine tests (HTTP or HTTPS) and the test CA that signs its leaf.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ostrevo::test {

// A CA made for one test run, and a leaf for "localhost" / 127.0.0.1 that it signed.
struct TestPki {
    std::string caCertPem;
    std::string leafCertPem;
    std::string leafKeyPem;
    static const TestPki& shared();
};

struct OriginRequest {
    std::string method;
    std::string target;
    std::string head; // the request head as received
    std::string body;
};

// Answers on 127.0.0.1, plain or TLS. Paths:
//   /hello            200 "hello world"
//   /bytes/<n>        n deterministic bytes with Content-Length
//   /chunked          a chunked body ("chunk-one;chunk-two;chunk-three")
//   /gzip             a gzip-encoded JSON body with Content-Encoding: gzip
//   /echo             the request body back
//   /head             the request head back as the body
//   /status/<n>       status n, empty body
//   /garbage          bytes that are not HTTP, then close
//   /cut              announces 1000 bytes, sends 10, closes
//   /delay            "delayed" after 300 ms
//   /slow             answers after 20 s (or never, when the test ends first)
//   /ws               101 Switching Protocols, then echoes raw bytes
class OriginServer {
public:
    explicit OriginServer(bool tls = false);
    ~OriginServer();
    std::uint16_t port() const { return port_; }
    std::string base() const; // "http://127.0.0.1:<port>" or "https://localhost:<port>"
    std::vector<OriginRequest> requests() const;
    int connectionsAccepted() const { return accepted_.load(); }

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
    std::uint16_t port_ = 0;
    bool tls_ = false;
    std::atomic<int> accepted_{0};
};

std::string deterministicBytes(std::size_t n);
std::string gzipCompress(const std::string& data);

} // namespace ostrevo::test
