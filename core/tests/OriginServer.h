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

// How an origin treats its connections; by default it serves many at once and keeps each alive.
struct OriginBehaviour {
    // As a textbook single-threaded server: the next connection is accepted only once this one has ended, so
    // a connection that never starts TLS holds up every other.
    bool oneAtATime = false;
    // Each answer says Connection: close and its connection ends after it (an HTTP/1.0 server).
    bool closeAfterEachAnswer = false;
    // After this many answers on a connection, the next request there is met by a bare FIN (no answer, no
    // TLS close_notify): an idle time-out that fires as the request arrives. 0: never.
    int answersPerConnection = 0;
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
    explicit OriginServer(bool tls = false, OriginBehaviour behaviour = {});
    ~OriginServer();
    std::uint16_t port() const { return port_; }
    std::string base() const; // "http://127.0.0.1:<port>" or "https://localhost:<port>"
    std::vector<OriginRequest> requests() const;
    int connectionsAccepted() const { return accepted_.load(); }
    // Connections that ended before a TLS handshake was done (TLS origins).
    int connectionsWithoutTls() const;

    // A restarted server: the listener and every connection close, then it listens on the same port again.
    void restart();
    // Ends every idle keep-alive connection with a bare FIN (no TLS close_notify), as servers with an idle
    // time-out do, and keeps reading them; how many it ended.
    int finIdleConnections();
    // Of the connections finIdleConnections ended, those the peer has closed since.
    int finnedClosedByPeer() const;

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
