// Local peers for engine tests: an origin server (HTTP or HTTPS), a test CA, and blocking clients.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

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

struct HttpResult {
    int status = 0;
    std::string reason;
    std::map<std::string, std::string> headers; // lower-cased names
    std::string body;
    bool ok = false; // a complete response was read
    std::string error;
};

// Blocking client over one keep-alive connection to the proxy (30 s socket time-outs).
class ProxyClient {
public:
    explicit ProxyClient(std::uint16_t proxyPort);
    ~ProxyClient();
    // Absolute-form request through the proxy.
    HttpResult request(const std::string& method, const std::string& url, const std::string& body = {},
                       const std::vector<std::pair<std::string, std::string>>& headers = {});
    // CONNECT then TLS trusting caPem (SNI and host check for host); false when either step fails.
    bool connectTls(const std::string& host, std::uint16_t port, const std::string& caPem,
                    std::string* error = nullptr, int* connectStatus = nullptr);
    // After connectTls: origin-form request inside the tunnel.
    HttpResult requestInTunnel(const std::string& method, const std::string& target, const std::string& host);
    // Sends raw bytes and reads everything until the proxy closes.
    std::string rawExchange(const std::string& bytes);
    bool sendRaw(const std::string& bytes);
    std::string readSome();
    bool closedByPeer(); // waits for the peer to close (30 s)

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// GETs url from `clients` keep-alive connections at once, `each` requests per connection; returns how many
// answered 200 with "hello world".
int requestsFromClients(std::uint16_t proxyPort, const std::string& url, int clients, int each);

// Polls until pred holds for the snapshot, or 30 s pass; returns the last snapshot.
nlohmann::json waitForSnapshot(const std::function<std::string()>& snapshot,
                               const std::function<bool(const nlohmann::json&)>& pred,
                               std::chrono::seconds deadline = std::chrono::seconds(30));

// The application's strict reading rules for one TrafficEntry; "" when acceptable, else the fault.
std::string validateEntry(const nlohmann::json& entry);

bool curlAvailable();
// Runs curl with the arguments; returns stdout. exitCode receives curl's status.
std::string runCurl(const std::vector<std::string>& args, int* exitCode);

std::filesystem::path makeTempDir(const std::string& tag);

} // namespace ostrevo::test
