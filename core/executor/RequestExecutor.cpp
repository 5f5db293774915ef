#include "executor/RequestExecutor.h"

#include "http/Heads.h"
#include "rulematch/Text.h"

#include "base/Limits.h"
#include "ostrevo_core.h"
#include "upstream/UpstreamProxy.h"

#include "tls/UpstreamTls.h"
#include "upstream/UpstreamConnector.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

#include <pthread.h>

namespace ostrevo::core {

namespace {

using text::isToken;
using text::lowered;

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using json = nlohmann::json;

constexpr std::uint64_t kMinTimeoutSeconds = 1;
constexpr std::uint64_t kMaxTimeoutSeconds = 86400;

// One I/O thread of its own: the executor must work whether or not the proxy runs, and the caller's thread
// only waits on a future.
class ExecutorRuntime {
public:
    ExecutorRuntime()
        : guard_(asio::make_work_guard(ioc_)), thread_([this] {
              ::pthread_setname_np(::pthread_self(), "ostrevo-exec");
              ioc_.run();
          }) {}
    ~ExecutorRuntime() {
        guard_.reset();
        ioc_.stop();
        if (thread_.joinable())
            thread_.join();
    }
    asio::io_context& ioc() { return ioc_; }

private:
    asio::io_context ioc_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
    std::thread thread_;
};

std::mutex g_mutex;
std::unique_ptr<ExecutorRuntime> g_runtime;
std::shared_ptr<asio::ssl::context> g_tls;
std::string g_extraPem;    // test anchors
std::string g_userPem;     // the user's own anchors
std::string g_extraCaFile; // the test anchors' file, as named when first initialised
bool g_environmentRead = false;

// OpenSSL registers its own exit-time cleanup when the first context is made. Static destructors run after
// it, so a context still held then is freed into a torn-down library (and its session cache leaks). An exit
// handler registered after OpenSSL's runs before it and lets the thread and the context go while they can.
// Called with g_mutex held, after a context exists.
void registerExitReleaseOnce() {
    static std::once_flag once;
    std::call_once(once, [] { std::atexit(releaseRequestExecutor); });
}

struct ParsedUrl {
    bool https = false;
    std::string host; // IPv6 literals without brackets
    std::uint16_t port = 0;
    std::string target; // origin form
    bool ipv6 = false;
    std::string hostHeader() const {
        std::string h = ipv6 ? "[" + host + "]" : host;
        if (port != (https ? 443 : 80))
            h += ":" + std::to_string(port);
        return h;
    }
};

bool hasLineBreakOrNul(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::optional<ParsedUrl> parseUrl(const std::string& url) {
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos)
        return std::nullopt;
    const std::string scheme = lowered(std::string_view(url).substr(0, schemeEnd));
    ParsedUrl out;
    if (scheme == "https")
        out.https = true;
    else if (scheme != "http")
        return std::nullopt;
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7f)
            return std::nullopt;
    }
    std::string rest = url.substr(schemeEnd + 3);
    if (const auto hash = rest.find('#'); hash != std::string::npos)
        rest.resize(hash);
    const auto authorityEnd = rest.find_first_of("/?");
    std::string authority = rest.substr(0, authorityEnd);
    out.target = authorityEnd == std::string::npos ? "/" : rest.substr(authorityEnd);
    if (out.target.front() == '?')
        out.target.insert(out.target.begin(), '/');
    if (const auto at = authority.rfind('@'); at != std::string::npos)
        authority = authority.substr(at + 1);
    std::string portText;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string::npos)
            return std::nullopt;
        out.host = authority.substr(1, close - 1);
        out.ipv6 = true;
        const std::string after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return std::nullopt;
            portText = after.substr(1);
        }
        boost::system::error_code ec;
        asio::ip::make_address_v6(out.host, ec);
        if (ec)
            return std::nullopt;
    } else {
        const auto colon = authority.find(':');
        out.host = authority.substr(0, colon);
        if (colon != std::string::npos)
            portText = authority.substr(colon + 1);
    }
    if (out.host.empty())
        return std::nullopt;
    if (portText.empty()) {
        out.port = out.https ? 443 : 80;
    } else {
        if (portText.size() > 5 ||
            !std::all_of(portText.begin(), portText.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        const int port = std::stoi(portText);
        if (port < 1 || port > 65535)
            return std::nullopt;
        out.port = static_cast<std::uint16_t>(port);
    }
    return out;
}

// Lenient body reading, as for every body the engine reads from the app.
std::string readBody(const json& body) {
    if (!body.is_array())
        return {};
    std::string out;
    out.reserve(body.size());
    bool allBytes = true;
    for (const auto& v : body) {
        if (!v.is_number_integer() || v.get<std::int64_t>() < 0 || v.get<std::int64_t>() > 255) {
            allBytes = false;
            break;
        }
        out.push_back(static_cast<char>(v.get<std::int64_t>()));
    }
    if (allBytes)
        return out;
    out.clear();
    for (const auto& v : body) {
        if (!v.is_number_integer())
            return {};
        out.push_back(static_cast<char>(v.get<std::int64_t>() & 0xff));
    }
    return out;
}

std::string errorJson(const std::string& text) {
    return json{{"error", text}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool isHopByHop(const std::string& lowerName) {
    static const char* const names[] = {"connection", "proxy-connection",  "keep-alive", "te",
                                        "trailer",    "transfer-encoding", "upgrade"};
    return std::any_of(std::begin(names), std::end(names), [&](const char* n) { return lowerName == n; });
}

struct Exchange {
    std::string method;
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    ParsedUrl target;
    std::uint64_t timeoutSeconds = 30;
    std::shared_ptr<const UpstreamProxyConfig> upstream;
};

std::uint64_t nowMs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}

// A failure with the text the app shows.
struct ExchangeError {
    std::string text;
};

class ExchangeRunner {
public:
    ExchangeRunner(std::shared_ptr<asio::ssl::context> tls, Exchange ex)
        : tls_(std::move(tls)), ex_(std::move(ex)),
          deadline_(std::chrono::steady_clock::now() + std::chrono::seconds(ex_.timeoutSeconds)) {}

    asio::awaitable<std::string> run() {
        try {
            co_return co_await exchange();
        } catch (const ExchangeError& e) {
            co_return errorJson(e.text);
        } catch (const std::exception& e) {
            co_return errorJson(std::string("Execution failed: ") + e.what());
        }
    }

private:
    std::string timeoutText() const { return "Timeout after " + std::to_string(ex_.timeoutSeconds) + " s"; }

    [[noreturn]] void failNetwork(const boost::system::error_code& ec) const {
        if (ec == beast::error::timeout)
            throw ExchangeError{timeoutText()};
        throw ExchangeError{"Network error: " + ec.message()};
    }

    [[noreturn]] void failTransfer(const boost::system::error_code& ec) const {
        if (ec == beast::error::timeout)
            throw ExchangeError{timeoutText()};
        if (ec == http::error::body_limit)
            throw ExchangeError{"Execution failed: response body exceeds " +
                                std::to_string(limits::kExecutorResponseBodyBytes) + " bytes"};
        if (ec == http::error::end_of_stream || ec == http::error::partial_message ||
            ec == asio::error::eof || ec == asio::ssl::error::stream_truncated)
            throw ExchangeError{"Execution failed: connection closed before a complete response"};
        if (ec.category() == http::make_error_code(http::error::bad_version).category())
            throw ExchangeError{"Execution failed: invalid response (" + ec.message() + ")"};
        // The TLS library's own texts would be misread as a handshake failure.
        if (ec.category() == asio::error::get_ssl_category())
            throw ExchangeError{"Execution failed: secure channel error " + std::to_string(ec.value())};
        throw ExchangeError{"Network error: " + ec.message()};
    }

    // Connection failures in the texts the app classifies.
    [[noreturn]] void failOpening(const ConnectFailure& f) const {
        if (f.timedOut)
            throw ExchangeError{timeoutText()};
        switch (f.step) {
        case ConnectFailure::Step::resolve:
        case ConnectFailure::Step::connect:
        case ConnectFailure::Step::proxyWrite:
            failNetwork(f.error);
        case ConnectFailure::Step::proxyRead:
            failTransfer(f.error);
        case ConnectFailure::Step::proxyStatus:
            throw ExchangeError{"Network error: upstream proxy refused the tunnel with status " +
                                std::to_string(f.proxyStatus)};
        case ConnectFailure::Step::tlsSetup:
            throw ExchangeError{"TLS handshake failed: " + f.detail};
        case ConnectFailure::Step::tlsHandshake:
            break;
        }
        static const std::string verifyPrefix = "certificate verify failed: ";
        if (f.detail.rfind(verifyPrefix, 0) == 0)
            throw ExchangeError{"TLS certificate verification failed: " +
                                f.detail.substr(verifyPrefix.size())};
        throw ExchangeError{"TLS handshake failed: " + f.detail};
    }

    asio::awaitable<std::string> exchange() {
        ConnectRequest request;
        request.host = ex_.target.ipv6 ? "[" + ex_.target.host + "]" : ex_.target.host;
        request.port = ex_.target.port;
        request.useTls = ex_.target.https;
        if (ex_.upstream && !ex_.upstream->bypasses(ex_.target.host))
            request.proxy = ex_.upstream;
        request.tls = tls_;
        request.deadline = deadline_;
        auto opened = co_await UpstreamConnector::connect(std::move(request));
        if (const auto* failure = std::get_if<ConnectFailure>(&opened))
            failOpening(*failure);
        auto& up = *std::get<0>(opened);
        HttpRequest<http::string_body> req = buildRequest(up.absoluteForm, up.proxyAuthorization);
        if (up.tls)
            co_return co_await sendAndRead(*up.tls, up.buffer, req);
        co_return co_await sendAndRead(*up.tcp, up.buffer, req);
    }

    HttpRequest<http::string_body> buildRequest(bool absoluteForm,
                                                const std::string& proxyAuthorization) const {
        HttpRequest<http::string_body> req;
        req.version(11);
        req.method_string(ex_.method);
        req.target(absoluteForm ? ex_.url.substr(0, ex_.url.find('#')) : ex_.target.target);
        for (const auto& [name, value] : ex_.headers) {
            const std::string l = lowered(name);
            if (isHopByHop(l) || l == "host" || l == "content-length")
                continue;
            req.insert(name, value);
        }
        req.set(http::field::host, ex_.target.hostHeader());
        if (absoluteForm && !proxyAuthorization.empty())
            req.set(http::field::proxy_authorization, proxyAuthorization);
        req.body() = ex_.body;
        const std::string m = lowered(ex_.method);
        if (!ex_.body.empty() || m == "post" || m == "put" || m == "patch")
            req.content_length(ex_.body.size());
        return req;
    }

    template <class Stream>
    asio::awaitable<std::string> sendAndRead(Stream& stream, beast::flat_buffer& buffer,
                                             HttpRequest<http::string_body>& req) {
        auto& lowest = beast::get_lowest_layer(stream);
        lowest.expires_at(deadline_);
        auto [wec, written] = co_await http::async_write(stream, req, asio::as_tuple(asio::use_awaitable));
        (void)written;
        if (wec)
            failTransfer(wec);

        for (;;) {
            HttpResponseParser<http::vector_body<char>> parser;
            parser.header_limit(static_cast<std::uint32_t>(limits::kHeadBytes));
            parser.body_limit(limits::kExecutorResponseBodyBytes);
            if (req.method() == http::verb::head)
                parser.skip(true);
            lowest.expires_at(deadline_);
            auto [hec, hread] =
                co_await http::async_read_header(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
            (void)hread;
            if (hec)
                failTransfer(hec);
            const std::uint64_t headAt = nowMs();
            const unsigned status = parser.get().result_int();
            if (status >= 100 && status < 200 && status != 101)
                continue; // interim answers are not the response
            if (status == 101 || status == 204 || status == 304)
                parser.skip(true);
            if (!parser.is_done()) {
                lowest.expires_at(deadline_);
                auto [bec, bread] =
                    co_await http::async_read(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
                (void)bread;
                if (bec)
                    failTransfer(bec);
            }
            beast::error_code ignored;
            lowest.socket().shutdown(tcp::socket::shutdown_both, ignored);
            co_return responseJson(parser.get(), headAt);
        }
    }

    static std::string responseJson(const HttpResponse<http::vector_body<char>>& res, std::uint64_t headAt) {
        // One value per name in its first spelling; repeats joined, Set-Cookie lines kept apart.
        json headers = json::object();
        std::vector<std::pair<std::string, std::string>> joined;
        for (const auto& field : res) {
            const std::string name(field.name_string());
            const std::string value(field.value());
            const std::string l = lowered(name);
            auto it = std::find_if(joined.begin(), joined.end(),
                                   [&](const auto& p) { return lowered(p.first) == l; });
            if (it == joined.end())
                joined.emplace_back(name, value);
            else
                it->second += (l == "set-cookie" ? "\n" : ", ") + value;
        }
        for (const auto& [name, value] : joined)
            headers[name] = value;
        json body = json::array();
        for (char c : res.body())
            body.push_back(static_cast<unsigned char>(c));
        json out{{"status_code", res.result_int()},
                 {"status_text", std::string(res.reason())},
                 {"version", res.version() == 10 ? "HTTP/1.0" : "HTTP/1.1"},
                 {"headers", std::move(headers)},
                 {"body", std::move(body)},
                 {"timestamp", headAt}};
        return out.dump(-1, ' ', false, json::error_handler_t::replace);
    }

    std::shared_ptr<asio::ssl::context> tls_;
    Exchange ex_;
    std::chrono::steady_clock::time_point deadline_;
};

// Checks and reads the app's request; a ready Exchange or the error text.
std::variant<Exchange, std::string> readRequest(std::string_view requestJson, std::uint64_t timeoutSeconds) {
    json doc = json::parse(requestJson, nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return std::string("Execution failed: request is not a JSON object");
    Exchange ex;
    ex.timeoutSeconds = std::clamp(timeoutSeconds, kMinTimeoutSeconds, kMaxTimeoutSeconds);
    const auto method = doc.find("method");
    const auto url = doc.find("url");
    if (method == doc.end() || !method->is_string())
        return std::string("Execution failed: request has no method");
    if (url == doc.end() || !url->is_string())
        return std::string("Invalid URL: ");
    ex.method = method->get<std::string>();
    ex.url = url->get<std::string>();
    auto parsed = parseUrl(ex.url);
    if (!parsed)
        return "Invalid URL: " + ex.url;
    ex.target = *parsed;
    if (!isToken(ex.method))
        return "Invalid header: " + ex.method;
    if (const auto headers = doc.find("headers"); headers != doc.end()) {
        if (!headers->is_object())
            return std::string("Execution failed: headers are not an object");
        for (const auto& [name, value] : headers->items()) {
            if (!value.is_string())
                return "Invalid header: " + name;
            const std::string v = value.get<std::string>();
            if (!isToken(name) || hasLineBreakOrNul(v))
                return "Invalid header: " + name;
            ex.headers.emplace_back(name, v);
        }
    }
    if (const auto body = doc.find("body"); body != doc.end())
        ex.body = readBody(*body);
    if (ex.body.size() > limits::kExecutorRequestBodyBytes)
        return "Body too large: " + std::to_string(ex.body.size()) + " bytes, limit " +
               std::to_string(limits::kExecutorRequestBodyBytes);
    return ex;
}

} // namespace

void releaseRequestExecutor() {
    std::unique_ptr<ExecutorRuntime> runtime;
    std::shared_ptr<asio::ssl::context> tls;
    {
        std::lock_guard lock(g_mutex);
        runtime = std::move(g_runtime);
        tls = std::move(g_tls);
        g_environmentRead = false;
        g_extraPem.clear();
        g_userPem.clear();
    }
    runtime.reset(); // joins the I/O thread before the context it may still use goes
}

std::int32_t initRequestExecutor() {
    std::lock_guard lock(g_mutex);
    if (!g_environmentRead) {
        g_extraCaFile = extraCaFileFromEnvironment();
        g_environmentRead = true;
    }
    if (!g_tls) {
        g_tls = makeUpstreamClientContext(g_extraPem + g_userPem, g_extraCaFile);
        if (!g_tls)
            return OSTREVO_ERR_TLS;
    }
    if (!g_runtime)
        g_runtime = std::make_unique<ExecutorRuntime>();
    registerExitReleaseOnce();
    return OSTREVO_OK;
}

std::int32_t resetRequestExecutorTls(const std::string& extraCaPem) {
    std::lock_guard lock(g_mutex);
    auto tls = makeUpstreamClientContext(extraCaPem + g_userPem, g_extraCaFile);
    if (!tls)
        return OSTREVO_ERR_TLS;
    g_extraPem = extraCaPem;
    g_tls = std::move(tls);
    if (!g_runtime)
        g_runtime = std::make_unique<ExecutorRuntime>();
    registerExitReleaseOnce();
    return OSTREVO_OK;
}

std::int32_t setRequestExecutorTrust(const std::string& userPem) {
    std::lock_guard lock(g_mutex);
    g_userPem = userPem;
    if (!g_tls)
        return OSTREVO_OK; // initRequestExecutor makes it with these
    auto tls = makeUpstreamClientContext(g_extraPem + g_userPem, g_extraCaFile);
    if (!tls)
        return OSTREVO_ERR_TLS;
    g_tls = std::move(tls);
    return OSTREVO_OK;
}

std::string executeRequestJson(std::string_view requestJson, std::uint64_t timeoutSeconds) {
    return executeRequestJson(requestJson, timeoutSeconds, nullptr);
}

std::string executeRequestJson(std::string_view requestJson, std::uint64_t timeoutSeconds,
                               std::shared_ptr<const UpstreamProxyConfig> upstream) {
    ExecutorRuntime* runtime = nullptr;
    std::shared_ptr<asio::ssl::context> tls;
    {
        std::lock_guard lock(g_mutex);
        if (!g_runtime || !g_tls)
            return errorJson("Request executor not initialized");
        runtime = g_runtime.get();
        tls = g_tls;
    }
    auto request = readRequest(requestJson, timeoutSeconds);
    if (auto* text = std::get_if<std::string>(&request))
        return errorJson(*text);
    Exchange ex = std::move(std::get<Exchange>(request));
    ex.upstream = std::move(upstream);

    auto promise = std::make_shared<std::promise<std::string>>();
    auto future = promise->get_future();
    auto runner = std::make_shared<ExchangeRunner>(std::move(tls), std::move(ex));
    asio::co_spawn(
        runtime->ioc(), [runner]() { return runner->run(); },
        [promise, runner](std::exception_ptr e, std::string result) {
            if (e)
                promise->set_value(errorJson("Execution failed: internal error"));
            else
                promise->set_value(std::move(result));
        });
    return future.get();
}

} // namespace ostrevo::core
