// A blocking client that talks to the proxy under test, plain, raw or through a TLS tunnel.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ostrevo::test {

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
    // beforeTls runs between the two, as long as the client waits before it speaks.
    bool connectTls(const std::string& host, std::uint16_t port, const std::string& caPem,
                    std::string* error = nullptr, int* connectStatus = nullptr,
                    const std::function<void()>& beforeTls = {});
    // After connectTls: origin-form request inside the tunnel.
    HttpResult requestInTunnel(const std::string& method, const std::string& target, const std::string& host);
    // Sends a request as raw bytes (inside the TLS tunnel after connectTls) and reads its response.
    HttpResult rawRequest(const std::string& bytes, bool headRequest = false);
    // Sends raw bytes and reads everything until the proxy closes.
    std::string rawExchange(const std::string& bytes);
    bool sendRaw(const std::string& bytes);
    std::string readSome();
    bool closedByPeer(); // waits for the peer to close (30 s)

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace ostrevo::test
