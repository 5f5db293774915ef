#include "ProxyServer.h"

#include "http/Text.h"
#include "http/Wire.h"

#include "AppName.h"
#include "BodyPolicy.h"
#include "EngineState.h"
#include "Limits.h"
#include "Log.h"

#include "pipeline/ExchangeContext.h"
#include "pipeline/Pipeline.h"
#include "server/ClientConnection.h"
#include "server/Listener.h"
#include "server/PeerCheck.h"
#include "tls/CertificateAuthority.h"
#include "tls/UpstreamTls.h"
#include "upstream/UpstreamConnector.h"
#include "upstream/UpstreamPool.h"

#include "codec/BodyCodec.h"

#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <ifaddrs.h>
#include <net/if.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <future>
#include <limits>
#include <map>
#include <unordered_set>
#include <variant>

namespace ostrevo::core {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
using namespace asio::experimental::awaitable_operators;

namespace {

using text::forEachToken;
using text::hasToken;
using text::iequals;
using text::lower;
using text::trim;
using wire::Authority;
using wire::bareHost;
using wire::errorBody;
using wire::isIpLiteral;
using wire::joinedHeaders;
using wire::joinedValues;
using wire::parseAuthority;
using wire::reduceAcceptEncoding;
using wire::sniFromClientHello;
using wire::stripHopByHop;
using wire::versionText;

constexpr auto tok = asio::as_tuple(asio::use_awaitable);

using TcpStream = beast::tcp_stream;
using TlsStream = ssl::stream<beast::tcp_stream>;

beast::tcp_stream& lowest(TcpStream& s) {
    return s;
}
beast::tcp_stream& lowest(TlsStream& s) {
    return s.next_layer();
}

using Target = pipeline::ExchangeTarget;
using pipeline::Verdict;

struct Tunnel {
    std::string scheme;    // of the exchanges inside
    std::string authority; // as sent in CONNECT
    Authority target;
};

// Certificate minting runs on the blocking pool, never on an I/O thread.
asio::awaitable<std::shared_ptr<ssl::context>> mintLeaf(std::shared_ptr<CertificateAuthority> ca,
                                                        std::string host) {
    try {
        co_return ca->serverContextFor(host);
    } catch (const std::exception& e) {
        log::info("TLS", "could not mint a certificate for " + host + ": " + e.what());
        co_return nullptr;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------------------

struct ProxyServer::Impl : std::enable_shared_from_this<ProxyServer::Impl> {
    explicit Impl(EngineState& s)
        : state(s), processes(std::make_shared<ClientProcessMap>(s.pool->get_executor())), listener(s),
          connector(s), pipeline(s) {}

    EngineState& state;
    std::shared_ptr<ClientProcessMap> processes;
    Listener listener;

    std::mutex connectionsMutex;
    std::unordered_map<ClientConnection*, std::weak_ptr<ClientConnection>> connections;

    UpstreamConnector connector;
    UpstreamPool pool;

    pipeline::Pipeline pipeline;

    // -- bookkeeping -------------------------------------------------------------------------------------

    bool isSelf(const Target& t) const {
        if (t.port != listener.port())
            return false;
        if (t.host == "localhost")
            return true;
        error_code ec;
        auto addr = asio::ip::make_address(bareHost(t.host), ec);
        if (ec)
            return false;
        if (addr.is_loopback() || addr.is_unspecified())
            return true;
        return listener.isLocalAddress(addr);
    }

    // The client's process name, found once per connection on the blocking pool.
    struct AppNameSlot {
        std::mutex mutex;
        std::optional<std::string> name;
        bool done = false;
        std::vector<std::uint64_t> waiting; // entries published before the name was known
    };

    struct Session;

    void publish(Session& s, EntryRecord& rec, bool& inserted);

    void lookUpAppName(const std::shared_ptr<AppNameSlot>& slot, const tcp::endpoint& remote) {
        if (!remote.address().is_loopback() &&
            !(remote.address().is_v6() && remote.address().to_v6().is_v4_mapped() &&
              asio::ip::make_address_v4(asio::ip::v4_mapped, remote.address().to_v6()).is_loopback())) {
            std::lock_guard lock(slot->mutex);
            slot->done = true;
            return;
        }
        processes->lookup(remote.port(), listener.port(),
                          [weak = weak_from_this(), slot](std::optional<std::string> name) {
                              auto self = weak.lock();
                              std::lock_guard lock(slot->mutex);
                              slot->name = name;
                              slot->done = true;
                              if (name && self)
                                  for (auto seq : slot->waiting)
                                      if (auto v = self->state.store.find(seq))
                                          self->state.store.update(withAppName(*v, *name));
                              slot->waiting.clear();
                          });
    }

    // -- writing answers -----------------------------------------------------------------------------------

    template <class Stream>
    asio::awaitable<error_code> writeError(Stream& client, int status, std::string_view body, bool keepAlive,
                                           RecordedResponse* recorded) {
        const std::string reason(codec::reasonPhrase(status));
        std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
        HeaderMap headers{{"Content-Type", "text/plain; charset=utf-8"},
                          {"Content-Length", std::to_string(body.size())},
                          {"Connection", keepAlive ? "keep-alive" : "close"}};
        for (const auto& [n, v] : headers)
            text += n + ": " + v + "\r\n";
        text += "\r\n";
        text += body;
        if (recorded) {
            recorded->statusCode = status;
            recorded->statusText = reason;
            recorded->headers = std::move(headers);
            recorded->body = std::make_shared<const std::string>(body);
            recorded->timestamp = nowMs();
        }
        lowest(client).expires_after(limits::kBodyIdleTimeout);
        auto [ec, n] = co_await asio::async_write(client, asio::buffer(text), tok);
        co_return ec;
    }

    // -- bodies ------------------------------------------------------------------------------------------

    // Reads body bytes into out until the message ends or out holds at least limit bytes.
    template <bool isRequest, class Stream>
    asio::awaitable<error_code> readBody(Stream& in, beast::flat_buffer& buf,
                                         http::parser<isRequest, http::buffer_body>& p, std::string& out,
                                         std::size_t limit, std::vector<char>& scratch) {
        while (!p.is_done() && out.size() < limit) {
            p.get().body().data = scratch.data();
            p.get().body().size = scratch.size();
            lowest(in).expires_after(limits::kBodyIdleTimeout);
            auto [ec, n] = co_await http::async_read_some(in, buf, p, tok);
            if (ec == http::error::need_buffer)
                ec = {};
            out.append(scratch.data(), scratch.size() - p.get().body().size);
            if (ec)
                co_return ec;
        }
        co_return error_code{};
    }

    // Sends a message whose body was read whole, with Content-Length framing.
    template <bool isRequest, class Stream>
    asio::awaitable<error_code> writeWhole(Stream& out, http::message<isRequest, http::buffer_body>& msg,
                                           const std::string& body, bool headOnly) {
        http::serializer<isRequest, http::buffer_body> sr{msg};
        lowest(out).expires_after(limits::kBodyIdleTimeout);
        if (headOnly) {
            auto [ec, n] = co_await http::async_write_header(out, sr, tok);
            co_return ec;
        }
        msg.body().data = body.empty() ? nullptr : const_cast<char*>(body.data());
        msg.body().size = body.size();
        msg.body().more = false;
        auto [ec, n] = co_await http::async_write(out, sr, tok);
        co_return ec;
    }

    enum class Framing { length, chunked, untilClose };

    // A large capture is filled in huge pages: faulting in 4 KiB pages one by one costs more than the copy.
    static void adviseLargeCapture(std::string& captured) {
        constexpr std::uintptr_t huge = 2 * 1024 * 1024;
        if (captured.capacity() < 2 * huge)
            return;
        const auto begin = reinterpret_cast<std::uintptr_t>(captured.data());
        const auto first = (begin + huge - 1) & ~(huge - 1);
        const auto last = (begin + captured.capacity()) & ~(huge - 1);
        if (last > first)
            ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }

    // Relay buffers are reused on their thread: a fresh one would be faulted in page by page each time.
    struct RelayBuffer {
        std::unique_ptr<char[]> data;
        void take() {
            auto& spare = spares();
            if (spare.empty()) {
                data.reset(new char[limits::kRelayBufferBytes]);
            } else {
                data = std::move(spare.back());
                spare.pop_back();
            }
        }
        ~RelayBuffer() {
            auto& spare = spares();
            if (data && spare.size() < kSpareRelayBuffers)
                spare.push_back(std::move(data));
        }
        static std::vector<std::unique_ptr<char[]>>& spares() {
            thread_local std::vector<std::unique_ptr<char[]>> list;
            return list;
        }
        static constexpr std::size_t kSpareRelayBuffers = 4;
    };

    struct RelayResult {
        error_code readError;
        error_code writeError;
    };

    // Trailer fields a chunked body brought along: the lines after holds beyond those of before.
    static std::vector<std::pair<std::string, std::string>> trailersOf(const http::fields& before,
                                                                       const http::fields& after) {
        std::map<std::pair<std::string, std::string>, int> seen;
        for (const auto& f : before)
            ++seen[{lower(f.name_string()), std::string(f.value())}];
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& f : after) {
            auto& n = seen[{lower(f.name_string()), std::string(f.value())}];
            if (n > 0)
                --n;
            else
                out.emplace_back(f.name_string(), f.value());
        }
        return out;
    }

    // Sends the head, what captured already holds, then the rest of the body as it arrives, framed as
    // framing says. Keeps the first kCapturedBodyBytes in captured. head is the header section as it was
    // before the body: a chunked body's trailers are told apart from it and go on only as trailers.
    template <bool isRequest, class In, class Out>
    asio::awaitable<RelayResult>
    relayBody(In& in, beast::flat_buffer& inBuf, http::parser<isRequest, http::buffer_body>& p, Out& out,
              Framing framing, std::string& captured, std::vector<char>& scratch, const http::fields* head) {
        RelayResult result;
        auto& msg = p.get();
        {
            http::serializer<isRequest, http::buffer_body> sr{msg};
            msg.body().data = nullptr;
            msg.body().more = true;
            lowest(out).expires_after(limits::kBodyIdleTimeout);
            auto [ec, n] = co_await http::async_write_header(out, sr, tok);
            if (ec) {
                result.writeError = ec;
                co_return result;
            }
        }
        char sizeLine[24];
        const auto send = [&](const char* data, std::size_t size) -> asio::awaitable<error_code> {
            if (size == 0)
                co_return error_code{};
            lowest(out).expires_after(limits::kBodyIdleTimeout);
            if (framing == Framing::chunked) {
                const int len = std::snprintf(sizeLine, sizeof sizeLine, "%zx\r\n", size);
                const std::array<asio::const_buffer, 3> pieces{
                    asio::buffer(sizeLine, static_cast<std::size_t>(len)), asio::buffer(data, size),
                    asio::buffer("\r\n", 2)};
                auto [ec, n] = co_await asio::async_write(out, pieces, tok);
                co_return ec;
            }
            auto [ec, n] = co_await asio::async_write(out, asio::buffer(data, size), tok);
            co_return ec;
        };
        const auto capture = [&](const char* data, std::size_t size) {
            if (captured.size() < limits::kCapturedBodyBytes)
                captured.append(data, std::min(size, limits::kCapturedBodyBytes - captured.size()));
        };
        if (auto ec = co_await send(captured.data(), captured.size())) {
            result.writeError = ec;
            co_return result;
        }

        // Small bodies go through the session's scratch; a large one gets a bigger buffer for its duration.
        std::size_t moved = captured.size();
        RelayBuffer large;
        char* data = scratch.data();
        std::size_t room = scratch.size();
        // Once the body proves large, the capture is sized for what it will hold: no copies as it grows.
        const auto grow = [&] {
            if (!large.data && moved >= limits::kRelayBufferBytes) {
                large.take();
                data = large.data.get();
                room = limits::kRelayBufferBytes;
                if (const auto length = p.content_length();
                    length && captured.size() < limits::kCapturedBodyBytes) {
                    captured.reserve(static_cast<std::size_t>(
                        std::min<std::uint64_t>(*length, limits::kCapturedBodyBytes)));
                    adviseLargeCapture(captured);
                }
            }
        };

        if (!p.chunked()) {
            // Raw bytes with a known length (or up to the end of the connection): no parser in the way.
            const bool untilEof = !p.content_length();
            std::uint64_t remaining = untilEof ? std::numeric_limits<std::uint64_t>::max()
                                               : p.content_length_remaining().value_or(0);
            if (inBuf.size() && remaining) {
                const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(inBuf.size(), remaining));
                const auto* bytes = static_cast<const char*>(inBuf.data().data());
                capture(bytes, n);
                if (auto ec = co_await send(bytes, n)) {
                    result.writeError = ec;
                    co_return result;
                }
                inBuf.consume(n);
                remaining -= n;
                moved += n;
            }
            while (remaining) {
                grow();
                lowest(in).expires_after(limits::kBodyIdleTimeout);
                auto [ec, n] = co_await in.async_read_some(
                    asio::buffer(data, static_cast<std::size_t>(std::min<std::uint64_t>(room, remaining))),
                    tok);
                if (n) {
                    capture(data, n);
                    if (auto wec = co_await send(data, n)) {
                        result.writeError = wec;
                        co_return result;
                    }
                    remaining -= n;
                    moved += n;
                }
                if (ec) {
                    if (untilEof && (ec == asio::error::eof || ec == ssl::error::stream_truncated))
                        break;
                    result.readError = ec;
                    co_return result;
                }
            }
            co_return result;
        }

        while (!p.is_done()) {
            grow();
            msg.body().data = data;
            msg.body().size = room;
            lowest(in).expires_after(limits::kBodyIdleTimeout);
            auto [ec, n] = co_await http::async_read_some(in, inBuf, p, tok);
            if (ec == http::error::need_buffer)
                ec = {};
            const std::size_t got = room - msg.body().size;
            if (got) {
                capture(data, got);
                if (auto wec = co_await send(data, got)) {
                    result.writeError = wec;
                    co_return result;
                }
                moved += got;
            }
            if (ec) {
                result.readError = ec;
                co_return result;
            }
        }
        if (framing == Framing::chunked) {
            std::string last = "0\r\n";
            if (head)
                for (const auto& [name, value] : trailersOf(*head, msg))
                    if (isForwardableTrailer(name))
                        last += name + ": " + value + "\r\n";
            last += "\r\n";
            lowest(out).expires_after(limits::kBodyIdleTimeout);
            auto [ec, n] = co_await asio::async_write(out, asio::buffer(last), tok);
            result.writeError = ec;
        }
        co_return result;
    }

    // Completes only when the client has gone (closed or reset), and then closes the client and origin
    // sockets so that whatever waits on the origin ends at once. Bytes the client sent meanwhile (a
    // pipelined request, a TLS alert) stay unread; the socket is then only checked for a hang-up now and
    // then.
    template <class Stream> asio::awaitable<void> watchClient(Stream& client, Upstream& up) {
        auto& sock = lowest(client).socket();
        const auto hungUp = [&] {
            pollfd p{sock.native_handle(), POLLRDHUP, 0};
            return ::poll(&p, 1, 0) != 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL));
        };
        bool pending = false;
        for (;;) {
            if (pending) {
                asio::steady_timer timer(co_await asio::this_coro::executor, kHangUpCheckInterval);
                auto [tec] = co_await timer.async_wait(tok);
                if (tec)
                    co_return;
                if (!hungUp())
                    continue;
            } else {
                auto [ec] = co_await sock.async_wait(tcp::socket::wait_read, tok);
                if (ec == asio::error::operation_aborted)
                    co_return;
                if (!ec) {
                    char byte;
                    const auto n = ::recv(sock.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
                    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                        continue;
                    if (n > 0 && !hungUp()) {
                        pending = true;
                        continue;
                    }
                }
            }
            error_code ignored;
            up.lowestLayer().socket().close(ignored);
            sock.close(ignored);
            co_return;
        }
    }

    static constexpr std::chrono::seconds kHangUpCheckInterval{1};

    // The response head, past any interim (1xx) answers, which are the engine's own business with the client.
    template <class S>
    asio::awaitable<error_code> readResponseHead(S& stream, Upstream& up,
                                                 std::optional<http::response_parser<http::buffer_body>>& rp,
                                                 bool headRequest) {
        for (;;) {
            auto [ec, n] = co_await http::async_read_header(stream, up.buffer, *rp, tok);
            const int interim = ec ? 0 : rp->get().result_int();
            if (interim >= 100 && interim < 200 && interim != 101) {
                freshResponseParser(rp, headRequest);
                continue;
            }
            co_return ec;
        }
    }

    static void freshResponseParser(std::optional<http::response_parser<http::buffer_body>>& rp,
                                    bool headRequest) {
        rp.emplace();
        rp->header_limit(static_cast<std::uint32_t>(limits::kHeadBytes));
        rp->body_limit(boost::none);
        if (headRequest)
            rp->skip(true);
    }

    // Copies bytes one way until the source ends; a clean end half-closes the destination.
    template <class From, class To> asio::awaitable<void> pump(From& from, To& to, bool halfClose) {
        std::vector<char> data(16384);
        for (;;) {
            auto [ec, n] = co_await from.async_read_some(asio::buffer(data), tok);
            if (n) {
                auto [wec, wn] = co_await asio::async_write(to, asio::buffer(data.data(), n), tok);
                if (wec) {
                    error_code ignored;
                    lowest(from).socket().close(ignored);
                    co_return;
                }
            }
            if (ec) {
                error_code ignored;
                if (halfClose && ec == asio::error::eof)
                    lowest(to).socket().shutdown(tcp::socket::shutdown_send, ignored);
                else {
                    lowest(to).socket().close(ignored);
                    lowest(from).socket().close(ignored);
                }
                co_return;
            }
        }
    }

    template <class A, class B> asio::awaitable<void> relayBoth(A& a, B& b, bool halfClose) {
        lowest(a).expires_never();
        lowest(b).expires_never();
        co_await (pump(a, b, halfClose) && pump(b, a, halfClose));
    }

    // -- exchanges ---------------------------------------------------------------------------------------

    struct Session {
        std::shared_ptr<ClientConnection> conn;
        std::shared_ptr<AppNameSlot> app = std::make_shared<AppNameSlot>();
        std::string peer;
        std::unique_ptr<Upstream> upstream; // kept alive for the next request of this client
        std::vector<char> scratch = std::vector<char>(64 * 1024);
    };

    void recordFailure(Session& s, EntryRecord& rec, bool& inserted, int status, std::string_view text,
                       std::chrono::steady_clock::time_point started) {
        if (!rec.response) {
            RecordedResponse res;
            res.statusCode = s.conn->stopped ? 0 : status;
            res.statusText = s.conn->stopped ? "Proxy stopped" : std::string(text);
            res.timestamp = nowMs();
            res.body = std::make_shared<const std::string>();
            rec.response = std::move(res);
        }
        rec.durationMs = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                .count());
        publish(s, rec, inserted);
    }

    template <class Stream>
    asio::awaitable<void> serveHttp(Session& s, Stream& client, beast::flat_buffer& buf,
                                    const Tunnel* tunnel) {
        bool first = true;
        for (;;) {
            http::request_parser<http::buffer_body> parser;
            parser.header_limit(static_cast<std::uint32_t>(limits::kHeadBytes));
            parser.body_limit(boost::none);
            lowest(client).expires_after(first ? limits::kClientHeadTimeout : limits::kClientIdleTimeout);
            auto [ec, n] = co_await http::async_read_header(client, buf, parser, tok);
            if (!ec && parser.get().count(http::field::transfer_encoding) &&
                !isRelayableTransferCoding(joinedValues(parser.get(), http::field::transfer_encoding))) {
                co_await writeError(client, 501, errorBody("unsupported transfer coding"), false, nullptr);
                co_return;
            }
            if (ec) {
                if (ec == http::error::header_limit) {
                    co_await writeError(client, 431, errorBody("request head exceeds 65536 bytes"), false,
                                        nullptr);
                } else if (&ec.category() == &http::make_error_code(http::error::bad_target).category() &&
                           ec != http::error::end_of_stream && ec != http::error::partial_message) {
                    log::rateLimited("Proxy", s.peer + "|malformed",
                                     "malformed request from " + s.peer + ": " + ec.message());
                    co_await writeError(client, 400, errorBody("malformed request"), false, nullptr);
                }
                co_return;
            }
            first = false;
            auto& req = parser.get();
            const auto started = std::chrono::steady_clock::now();
            const std::uint64_t receivedAt = nowMs();

            if (req.method() == http::verb::connect) {
                if (tunnel || !std::is_same_v<Stream, TcpStream>) {
                    co_await writeError(client, 400, errorBody("CONNECT inside a tunnel is not supported"),
                                        false, nullptr);
                    co_return;
                }
                if constexpr (std::is_same_v<Stream, TcpStream>)
                    co_await handleConnect(s, client, buf, parser, started, receivedAt);
                co_return;
            }

            Target target;
            if (!resolveTarget(req, tunnel, target)) {
                co_await writeError(client, 400, errorBody("request has no usable host"), false, nullptr);
                co_return;
            }
            if (!tunnel && isSelf(target)) {
                co_await writeError(client, 400, errorBody("this request is addressed to the proxy itself"),
                                    false, nullptr);
                co_return;
            }
            const bool keepGoing =
                co_await exchange(s, client, buf, parser, std::move(target), started, receivedAt);
            if (!keepGoing)
                co_return;
        }
    }

    static bool resolveTarget(const http::request<http::buffer_body>& req, const Tunnel* tunnel, Target& t) {
        const std::string_view raw = req.target();
        const std::string lowered = lower(raw.substr(0, 8));
        const bool http = lowered.starts_with("http://");
        const bool https = lowered.starts_with("https://");
        if (http || https) {
            t.scheme = http ? "http" : "https";
            const auto rest = raw.substr(http ? 7 : 8);
            const auto slash = rest.find_first_of("/?#");
            const auto authority = rest.substr(0, slash);
            auto a = parseAuthority(authority, http ? 80 : 443);
            if (!a.ok)
                return false;
            t.host = a.host;
            t.port = a.port;
            std::string origin(slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash));
            if (auto hash = origin.find('#'); hash != std::string::npos)
                origin.erase(hash);
            if (origin.empty() || origin[0] != '/')
                origin.insert(origin.begin(), '/');
            t.originForm = origin;
            t.url = std::string(raw);
            t.absoluteForm = true;
            t.dialHost = t.host;
            t.dialPort = t.port;
            return true;
        }
        t.scheme = tunnel ? tunnel->scheme : "http";
        const auto hostHeader = req[http::field::host];
        std::string authorityText;
        Authority a;
        if (!hostHeader.empty()) {
            a = parseAuthority(trim(hostHeader), t.scheme == "https" ? 443 : 80);
            authorityText = std::string(trim(hostHeader));
        }
        if (!a.ok) {
            if (!tunnel)
                return false;
            a = tunnel->target;
            authorityText = tunnel->authority;
        }
        t.host = a.host;
        t.port = a.port;
        t.originForm = raw.empty() ? "/" : std::string(raw);
        t.url = t.scheme + "://" + authorityText + t.originForm;
        // Inside a tunnel the client chose the server with CONNECT; its Host header only names the site.
        t.dialHost = tunnel ? tunnel->target.host : t.host;
        t.dialPort = tunnel ? tunnel->target.port : t.port;
        return true;
    }

    template <class Stream>
    asio::awaitable<bool> exchange(Session& s, Stream& client, beast::flat_buffer& buf,
                                   http::request_parser<http::buffer_body>& parser, Target asked,
                                   std::chrono::steady_clock::time_point started, std::uint64_t receivedAt) {
        auto& req = parser.get();
        EntryRecord rec;
        bool inserted = false;
        rec.seq = state.store.nextSeq();
        rec.host = asked.host;
        rec.scheme = asked.scheme;
        rec.request.method = std::string(req.method_string());
        rec.request.url = asked.url;
        rec.request.path = asked.originForm;
        rec.request.version = versionText(req.version());
        rec.request.headers = joinedHeaders(req);
        rec.request.timestamp = receivedAt;
        const bool clientKeepAlive = req.keep_alive();
        const bool clientHttp10 = req.version() == 10;
        const bool headRequest = req.method() == http::verb::head;
        pipeline::ExchangeContext ctx(state.rules->compiled.current(), *s.conn, std::move(asked), req, false);
        ctx.entrySeq = rec.seq;
        ctx.receivedAt = receivedAt;
        ctx.clientSocket = &lowest(client);
        ctx.publishEntry = [&]() -> EntryRecord& {
            syncEntry(rec, ctx);
            publish(s, rec, inserted);
            return rec;
        };

        // Packet loss and block rules, before the entry exists.
        if (const auto verdict = co_await pipeline.admit(ctx); verdict != Verdict::Continue)
            co_return co_await endEarly(s, client, buf, parser, ctx, rec, inserted, verdict, started);

        BodyNeeds needs = bodyNeeds();
        pipeline.addBodyNeeds(ctx, needs);

        const bool websocket = hasToken(req[http::field::upgrade], "websocket") &&
                               hasToken(req[http::field::connection], "upgrade");
        if (iequals(trim(req[http::field::expect]), "100-continue")) {
            req.erase(http::field::expect);
            static constexpr std::string_view cont = "HTTP/1.1 100 Continue\r\n\r\n";
            auto [ec, n] = co_await asio::async_write(client, asio::buffer(cont), tok);
            if (ec)
                co_return false;
        }

        // Request body: read whole when a stage needs it (up to the buffering limit) or when it is already
        // here, else relayed as it arrives once the upstream connection is open.
        const bool hadBody = req.has_content_length() || req.chunked();
        const bool requestChunked = req.chunked();
        std::optional<http::fields> requestHead; // trailers must not join the header section
        if (requestChunked)
            requestHead.emplace(static_cast<const http::fields&>(req));
        std::string body;
        if (!parser.is_done() &&
            (needsWholeBody(needs, MessageSide::request, req[http::field::content_type]) ||
             lengthAlreadyBuffered(parser, buf))) {
            if (auto ec =
                    co_await readBody(client, buf, parser, body, limits::kBufferedBodyBytes, s.scratch)) {
                if (isMalformed(ec)) {
                    log::rateLimited("Proxy", s.peer + "|malformed",
                                     "malformed request body from " + s.peer + ": " + ec.message());
                    co_await writeError(client, 400, errorBody("malformed request body: " + ec.message()),
                                        false, nullptr);
                    co_return false;
                }
                rec.request.body = std::make_shared<const std::string>(std::move(body));
                recordFailure(s, rec, inserted, 0, "Client closed the connection", started);
                co_return false;
            }
            if (requestChunked && parser.is_done())
                static_cast<http::fields&>(req) = *requestHead;
        }
        bool requestBuffered = parser.is_done();
        std::shared_ptr<const std::string> wholeBody;
        if (requestBuffered) {
            wholeBody = std::make_shared<const std::string>(std::move(body));
            rec.request.body = wholeBody;
        }
        publish(s, rec, inserted);
        ctx.setRequestBody(wholeBody);

        // The stages that answer, retarget, edit or pause, up to the latency.
        if (const auto verdict = co_await pipeline.request(ctx); verdict != Verdict::Continue)
            co_return co_await endEarly(s, client, buf, parser, ctx, rec, inserted, verdict, started);
        const Target& target = ctx.target();
        if (ctx.requestChanged()) {
            // The entry shows the request as it goes out, body included when a stage replaced it.
            if (requestBuffered && ctx.sharedRequestBody() != wholeBody)
                rec.request.body = wholeBody = ctx.sharedRequestBody();
            rec.request.url = target.url;
            rec.request.path = target.originForm;
            rec.request.method = std::string(req.method_string());
            rec.request.headers = joinedHeaders(req);
            publish(s, rec, inserted);
        }
        if (ctx.retargeted() && isSelf(target)) {
            RecordedResponse res;
            co_await writeError(client, 400, errorBody("this request is addressed to the proxy itself"), false,
                                &res);
            rec.response = std::move(res);
            recordFailure(s, rec, inserted, 0, "", started);
            co_return false;
        }

        // The outgoing request.
        stripHopByHop(req, websocket);
        req.erase(http::field::proxy_authorization);
        if (websocket) {
            req.set(http::field::connection, "Upgrade");
            req.erase(http::field::sec_websocket_extensions);
        }
        reduceAcceptEncoding(req);
        req.version(11);
        // An absolute-form target names the server; a request without Host (HTTP/1.0) gets one.
        if (target.absoluteForm || req.count(http::field::host) == 0)
            req.set(http::field::host, target.authority());
        const auto sendWholeFraming = [&](const std::string& bytes) {
            if (hadBody || !bytes.empty()) {
                req.erase(http::field::transfer_encoding);
                req.set(http::field::content_length, std::to_string(bytes.size()));
            }
        };
        if (requestBuffered)
            sendWholeFraming(*wholeBody);

        Outgoing out{rec,           inserted,  started,        ctx,      needs,
                     clientKeepAlive, clientHttp10, headRequest, websocket, hadBody,
                     requestChunked, requestBuffered, std::move(wholeBody), std::move(body)};
        if (target.scheme == "https")
            co_return co_await forward<TlsStream>(s, client, buf, parser, out);
        co_return co_await forward<TcpStream>(s, client, buf, parser, out);
    }

    // Where a request goes out: everything the exchange settled before picking the connection.
    struct Outgoing {
        EntryRecord& rec;
        bool& inserted;
        std::chrono::steady_clock::time_point started;
        pipeline::ExchangeContext& ctx;
        BodyNeeds needs;
        bool clientKeepAlive;
        bool clientHttp10;
        bool headRequest;
        bool websocket;
        bool hadBody;
        bool requestChunked;
        bool requestBuffered;
        std::shared_ptr<const std::string> wholeBody;
        std::string body; // what was read of a body not buffered whole
    };

    template <class UpStream> static UpStream& streamOf(Upstream& up) {
        if constexpr (std::is_same_v<UpStream, TlsStream>)
            return *up.tls;
        else
            return *up.tcp;
    }

    // Forwards the request and delivers the response, over an upstream stream of one kind: plain or TLS
    // is decided once, by the target's scheme.
    template <class UpStream, class Stream>
    asio::awaitable<bool> forward(Session& s, Stream& client, beast::flat_buffer& buf,
                                  http::request_parser<http::buffer_body>& parser, Outgoing& o) {
        auto& req = parser.get();
        auto& ctx = o.ctx;
        const Target& target = ctx.target();
        auto& rec = o.rec;
        bool& inserted = o.inserted;
        const auto started = o.started;
        const BodyNeeds& needs = o.needs;
        const bool clientKeepAlive = o.clientKeepAlive;
        const bool clientHttp10 = o.clientHttp10;
        const bool headRequest = o.headRequest;
        const bool websocket = o.websocket;
        const bool hadBody = o.hadBody;
        const bool requestChunked = o.requestChunked;
        bool& requestBuffered = o.requestBuffered;
        auto& wholeBody = o.wholeBody;
        auto& body = o.body;
        const auto sendWholeFraming = [&](const std::string& bytes) {
            if (hadBody || !bytes.empty()) {
                req.erase(http::field::transfer_encoding);
                req.set(http::field::content_length, std::to_string(bytes.size()));
            }
        };

        const bool idempotent = req.method() == http::verb::get || req.method() == http::verb::head ||
                                req.method() == http::verb::options || req.method() == http::verb::put ||
                                req.method() == http::verb::delete_ || req.method() == http::verb::trace;
        auto proxy = state.currentUpstream();
        if (proxy && proxy->bypasses(target.dialHost))
            proxy = nullptr;
        const std::string key =
            UpstreamPool::key(co_await asio::this_coro::executor, target.scheme, target.dialHost, target.dialPort,
                              proxy ? std::optional(state.upstreamGeneration.load()) : std::nullopt);

        std::unique_ptr<Upstream> up;
        bool reused = false;
        std::optional<http::response_parser<http::buffer_body>> rpHolder;
        error_code headError;
        bool clientLeft = false;
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (s.upstream && s.upstream->key == key && attempt == 0)
                up = std::move(s.upstream);
            else {
                if (s.upstream)
                    pool.give(std::move(s.upstream));
                if (attempt == 0)
                    up = pool.take(key);
            }
            reused = up != nullptr;
            if (!up) {
                auto opened = co_await connector.open(*s.conn, target.dialHost, target.dialPort,
                                                    target.scheme == "https", false, key);
                if (auto* failure = std::get_if<ConnectFailure>(&opened)) {
                    if (s.conn->stopped) {
                        recordFailure(s, rec, inserted, 0, "Proxy stopped", started);
                        co_return false;
                    }
                    RecordedResponse res;
                    auto wec = co_await writeError(client, failure->status, failure->text,
                                                   clientKeepAlive && requestBuffered, &res);
                    rec.response = std::move(res);
                    recordFailure(s, rec, inserted, 0, "", started);
                    co_return !wec && clientKeepAlive && requestBuffered;
                }
                up = std::move(std::get<0>(opened));
            }
            StreamRegistration reg(*s.conn, up->lowestLayer());
            auto& upStream = streamOf<UpStream>(*up);

            if (up->absoluteForm) {
                req.target("http://" + target.dialAuthority() + target.originForm);
                if (!up->proxyAuthorization.empty())
                    req.set(http::field::proxy_authorization, up->proxyAuthorization);
            } else {
                req.target(target.originForm);
            }

            error_code wec;
            if (requestBuffered) {
                wec = co_await writeWhole(upStream, req, *wholeBody, false);
            } else {
                const Framing framing = requestChunked ? Framing::chunked : Framing::length;
                std::optional<http::fields> sentHead;
                if (requestChunked)
                    sentHead.emplace(static_cast<const http::fields&>(req));
                const http::fields* head = sentHead ? &*sentHead : nullptr;
                RelayResult result;
                result = co_await relayBody(client, buf, parser, upStream, framing, body, s.scratch, head);
                if (sentHead)
                    static_cast<http::fields&>(req) = *sentHead;
                if (result.readError) {
                    rec.request.body = std::make_shared<const std::string>(std::move(body));
                    if (isMalformed(result.readError)) {
                        // The origin has half a request: that connection is spoilt.
                        up.reset();
                        RecordedResponse res;
                        co_await writeError(
                            client, 400, errorBody("malformed request body: " + result.readError.message()),
                            false, &res);
                        rec.response = std::move(res);
                        recordFailure(s, rec, inserted, 0, "", started);
                        co_return false;
                    }
                    recordFailure(s, rec, inserted, 0, "Client closed the connection", started);
                    co_return false;
                }
                wec = result.writeError;
                if (!wec && body.size() < limits::kCapturedBodyBytes) {
                    // Whole and within the capture: it can be sent again should this connection fail.
                    requestBuffered = true;
                    wholeBody = std::make_shared<const std::string>(std::move(body));
                    rec.request.body = wholeBody;
                    sendWholeFraming(*wholeBody);
                } else {
                    body.shrink_to_fit();
                    rec.request.body = std::make_shared<const std::string>(std::move(body));
                }
            }

            freshResponseParser(rpHolder, headRequest);
            if (!wec) {
                up->lowestLayer().expires_after(limits::kUpstreamResponseTimeout);
                std::variant<error_code, std::monostate> outcome;
                outcome = co_await (readResponseHead(upStream, *up, rpHolder, headRequest) ||
                                    watchClient(client, *up));
                if (outcome.index() == 1) {
                    clientLeft = true;
                    headError = asio::error::connection_aborted;
                } else {
                    headError = std::get<0>(outcome);
                }
            } else {
                headError = wec;
            }
            if (!headError)
                break;
            // A pooled connection the origin had already closed: try once more on a fresh one.
            const bool staleReuse =
                reused && requestBuffered && idempotent && !s.conn->stopped && !clientLeft &&
                (headError == http::error::end_of_stream || headError == asio::error::eof ||
                 headError == asio::error::connection_reset || headError == asio::error::broken_pipe);
            up.reset();
            if (!staleReuse || attempt == 1)
                break;
        }

        if (headError) {
            if (s.conn->stopped) {
                recordFailure(s, rec, inserted, 0, "Proxy stopped", started);
                co_return false;
            }
            if (clientLeft) {
                recordFailure(s, rec, inserted, 0, "Client closed the connection", started);
                co_return false;
            }
            int status = 502;
            std::string text = errorBody("invalid response from " + target.host + ": " + headError.message());
            if (headError == beast::error::timeout) {
                status = 504;
                text = errorBody(target.host + " did not answer in time");
            } else if (headError == http::error::header_limit) {
                text = errorBody("response head from " + target.host + " exceeds 65536 bytes");
            }
            RecordedResponse res;
            auto wec = co_await writeError(client, status, text, false, &res);
            (void)wec;
            rec.response = std::move(res);
            recordFailure(s, rec, inserted, 0, "", started);
            co_return false;
        }

        std::optional<StreamRegistration> reg(std::in_place, *s.conn, up->lowestLayer());
        auto& rp = *rpHolder;
        auto& res = rp.get();
        const int status = res.result_int();
        const bool upstreamKeepAlive = res.keep_alive();
        RecordedResponse recorded;
        recorded.statusCode = status;
        recorded.statusText = std::string(res.reason());
        recorded.headers = joinedHeaders(res);
        recorded.timestamp = nowMs();

        // WebSocket: hand over the 101 and relay both ways.
        if (status == 101 && websocket) {
            stripHopByHop(res, true);
            res.set(http::field::connection, "Upgrade");
            http::serializer<false, http::buffer_body> sr{res};
            auto [wec, wn] = co_await http::async_write_header(client, sr, tok);
            recorded.body = std::make_shared<const std::string>();
            rec.response = std::move(recorded);
            rec.isWebSocket = true;
            publish(s, rec, inserted);
            if (!wec) {
                if (up->buffer.size()) {
                    auto [e1, n1] = co_await asio::async_write(client, up->buffer.data(), tok);
                    up->buffer.consume(up->buffer.size());
                }
                if (buf.size()) {
                    co_await asio::async_write(streamOf<UpStream>(*up), buf.data(), tok);
                    buf.consume(buf.size());
                }
                constexpr bool half = std::is_same_v<Stream, TcpStream> && std::is_same_v<UpStream, TcpStream>;
                co_await relayBoth(client, streamOf<UpStream>(*up), half);
            }
            recordFailure(s, rec, inserted, 0, "", started);
            co_return false;
        }

        bool noBody = headRequest || status == 204 || status == 304 || (status >= 100 && status < 200);
        const bool responseChunked = res.chunked();
        std::optional<http::fields> responseHead;
        if (responseChunked)
            responseHead.emplace(static_cast<const http::fields&>(res));
        std::string responseBody;
        error_code readError;
        // An HTTP/1.0 client cannot read chunks: a chunked body is read whole so that the client gets a
        // length and can keep its connection, unless it is a stream by nature.
        const auto contentType = res[http::field::content_type];
        if (!rp.is_done() && (needsWholeBody(needs, MessageSide::response, contentType) ||
                              lengthAlreadyBuffered(rp, up->buffer) ||
                              (clientHttp10 && responseChunked && !isStreamType(contentType)))) {
            std::variant<error_code, std::monostate> outcome;
            outcome = co_await (readBody(streamOf<UpStream>(*up), up->buffer, rp, responseBody,
                                         limits::kBufferedBodyBytes, s.scratch) ||
                                watchClient(client, *up));
            if (outcome.index() == 1)
                clientLeft = true;
            else
                readError = std::get<0>(outcome);
        }
        if (clientLeft || (readError && s.conn->stopped)) {
            recorded.body = std::make_shared<const std::string>(std::move(responseBody));
            rec.response = std::move(recorded);
            co_return finishAborted(s, rec, inserted, started);
        }
        if (readError) {
            RecordedResponse err;
            auto wec = co_await writeError(
                client, 502,
                errorBody("response from " + target.host + " ended early: " + readError.message()), false,
                &err);
            (void)wec;
            rec.response = std::move(err);
            recordFailure(s, rec, inserted, 0, "", started);
            co_return false;
        }

        const bool buffered = rp.is_done();
        if (buffered && responseChunked)
            static_cast<http::fields&>(res) = *responseHead;
        const bool eofDelimited = !noBody && !res.has_content_length() && !responseChunked;
        if (pipeline.respondsTo(ctx)) {
            if (buffered) {
                // The origin has said all it will: its connection is kept for the next request, or closed,
                // before a stage may wait.
                reg.reset();
                if (upstreamKeepAlive && !eofDelimited)
                    s.upstream = std::move(up);
                else
                    up.reset();
            }
            ctx.setResponse(&res, buffered ? &responseBody : nullptr);
            if (const auto verdict = co_await pipeline.respond(ctx); verdict != Verdict::Continue) {
                if (up) {
                    error_code ignored;
                    up->lowestLayer().socket().close(ignored);
                }
                co_return co_await endEarly(s, client, buf, parser, ctx, rec, inserted, verdict, started, true);
            }
            // A stage may have changed the status, and with it whether a body may follow.
            const int delivered = res.result_int();
            noBody =
                headRequest || delivered == 204 || delivered == 304 || (delivered >= 100 && delivered < 200);
            // The entry shows the response as delivered.
            recorded.statusCode = res.result_int();
            recorded.statusText = std::string(res.reason());
            recorded.headers = joinedHeaders(res);
        }
        stripHopByHop(res, false);
        // Sent as it arrives: with the sender's framing, except that an HTTP/1.0 client cannot read chunks
        // and gets the bytes up to the end of the connection instead.
        Framing framing = Framing::length;
        if (!buffered) {
            if (eofDelimited)
                framing = Framing::untilClose;
            else if (responseChunked)
                framing = clientHttp10 ? Framing::untilClose : Framing::chunked;
            if (framing == Framing::untilClose)
                res.erase(http::field::transfer_encoding);
        }
        const bool keepClient = clientKeepAlive && framing != Framing::untilClose;
        if (clientHttp10)
            res.set(http::field::connection, keepClient ? "keep-alive" : "close");
        else if (!keepClient)
            res.set(http::field::connection, "close");

        error_code deliverError;
        bool upstreamDone = buffered;
        if (buffered) {
            if (!noBody) {
                res.erase(http::field::transfer_encoding);
                res.set(http::field::content_length, std::to_string(responseBody.size()));
            }
            auto shared = std::make_shared<const std::string>(std::move(responseBody));
            recorded.body = shared;
            rec.response = recorded;
            if (co_await writeWhole(client, res, *shared, noBody))
                co_return finishAborted(s, rec, inserted, started);
        } else {
            rec.response = recorded;
            publish(s, rec, inserted);
            // Trailers are what the body adds to the head as sent.
            if (framing == Framing::chunked)
                responseHead.emplace(static_cast<const http::fields&>(res));
            const http::fields* head = framing == Framing::chunked ? &*responseHead : nullptr;
            std::variant<RelayResult, std::monostate> outcome;
            outcome = co_await (
                relayBody(streamOf<UpStream>(*up), up->buffer, rp, client, framing, responseBody, s.scratch, head) ||
                watchClient(client, *up));
            if (responseBody.size() > limits::kCapturedBodyBytes)
                responseBody.resize(limits::kCapturedBodyBytes);
            responseBody.shrink_to_fit();
            rec.response->body = std::make_shared<const std::string>(std::move(responseBody));
            if (outcome.index() == 1)
                co_return finishAborted(s, rec, inserted, started);
            const auto& result = std::get<0>(outcome);
            if (result.writeError || (result.readError && s.conn->stopped))
                co_return finishAborted(s, rec, inserted, started);
            if (result.readError) {
                // The head is already out; all that is left is to cut the client off.
                rec.response->statusText += " (response ended early: " + result.readError.message() + ")";
                deliverError = result.readError;
            }
            upstreamDone = !result.readError;
        }
        rec.durationMs = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                .count());
        publish(s, rec, inserted);

        if (up && !deliverError && upstreamKeepAlive && !eofDelimited && upstreamDone)
            s.upstream = std::move(up);
        co_return !deliverError && keepClient;
    }

    // The exchange ends at a stage's word instead of being forwarded (or delivered as received).
    template <class Stream>
    asio::awaitable<bool> endEarly(Session& s, Stream& client, beast::flat_buffer& buf,
                                   http::request_parser<http::buffer_body>& parser, pipeline::ExchangeContext& ctx,
                                   EntryRecord& rec, bool& inserted, Verdict verdict,
                                   std::chrono::steady_clock::time_point started, bool responded = false) {
        if (verdict == Verdict::Answer && !responded && pipeline.respondsTo(ctx)) {
            verdict = co_await pipeline.respond(ctx);
            if (verdict == Verdict::Continue)
                verdict = Verdict::Answer;
        }
        rec.breakpointUserAbort = ctx.breakpointUserAbort;
        switch (verdict) {
        case Verdict::Continue:
        case Verdict::Drop:
            recordFailure(s, rec, inserted, ctx.dropStatus(), ctx.dropText(), started);
            co_return false;
        case Verdict::Reset:
            resetClient(client);
            if (inserted)
                recordFailure(s, rec, inserted, ctx.dropStatus(), ctx.dropText(), started);
            co_return false;
        case Verdict::Refuse:
            co_return co_await deliverLocal(client, buf, parser, ctx);
        case Verdict::Answer:
            break;
        }
        auto& answer = ctx.answerMessage();
        rec.response = RecordedResponse{static_cast<int>(answer.result_int()),
                                        std::string(answer.reason()),
                                        "HTTP/1.1",
                                        joinedHeaders(answer),
                                        std::make_shared<const std::string>(ctx.answerBody()),
                                        nowMs()};
        rec.mapLocal = ctx.mapLocal;
        const bool keep = co_await deliverLocal(client, buf, parser, ctx);
        rec.durationMs = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                .count());
        publish(s, rec, inserted);
        co_return keep;
    }

    // Writes the context's local answer. A request body still unread must not be taken for the next
    // request: it is read and dropped within the buffering limit, else the connection closes.
    template <class Stream>
    asio::awaitable<bool> deliverLocal(Stream& client, beast::flat_buffer& buf,
                                       http::request_parser<http::buffer_body>& parser,
                                       pipeline::ExchangeContext& ctx) {
        auto& req = parser.get();
        bool keep = req.keep_alive() && !ctx.isConnect();
        if (!parser.is_done()) {
            // A client still waiting for "100 Continue" may or may not send its body now.
            if (req.count(http::field::expect)) {
                keep = false;
            } else {
                std::string discarded;
                std::vector<char> scratch(16 * 1024);
                auto ec = co_await readBody(client, buf, parser, discarded, limits::kBufferedBodyBytes, scratch);
                if (ec || !parser.is_done())
                    keep = false;
            }
        }
        auto& answer = ctx.answerMessage();
        answer.version(11);
        answer.set(http::field::content_length, std::to_string(ctx.answerBody().size()));
        if (req.version() == 10)
            answer.set(http::field::connection, keep ? "keep-alive" : "close");
        else if (!keep)
            answer.set(http::field::connection, "close");
        const bool headOnly = req.method() == http::verb::head;
        if (co_await writeWhole(client, answer, ctx.answerBody(), headOnly))
            co_return false;
        co_return keep;
    }

    // A reset, not a clean close: what a network error looks like to the client.
    template <class Stream> static void resetClient(Stream& client) {
        error_code ec;
        auto& sock = lowest(client).socket();
        sock.set_option(asio::socket_base::linger(true, 0), ec);
        sock.close(ec);
    }

    static constexpr std::string_view kClientLeftSuffix = " (client closed the connection)";

    // The client went away (or the proxy stopped) before the response was complete: the origin connection
    // is dropped with everything it held, and the entry says why it ends where it does.
    bool finishAborted(Session& s, EntryRecord& rec, bool& inserted,
                       std::chrono::steady_clock::time_point started) {
        if (s.conn->stopped) {
            rec.response->statusCode = 0;
            rec.response->statusText = "Proxy stopped";
        } else {
            rec.response->statusText += kClientLeftSuffix;
        }
        rec.durationMs = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                .count());
        publish(s, rec, inserted);
        return false;
    }

    // The entry as the stages have left the exchange so far: the request as it stands and the response
    // once there is one (its body as held, still content-coded).
    static void syncEntry(EntryRecord& rec, const pipeline::ExchangeContext& ctx) {
        if (ctx.requestChanged()) {
            const auto& req = ctx.request();
            if (ctx.sharedRequestBody())
                rec.request.body = ctx.sharedRequestBody();
            rec.request.url = ctx.target().url;
            rec.request.path = ctx.target().originForm;
            rec.request.method = std::string(req.method_string());
            rec.request.headers = joinedHeaders(req);
        }
        if (const auto* res = ctx.response()) {
            RecordedResponse r;
            r.statusCode = res->result_int();
            r.statusText = std::string(res->reason());
            r.version = versionText(res->version());
            r.headers = joinedHeaders(*res);
            r.body =
                std::make_shared<const std::string>(ctx.responseBody() ? *ctx.responseBody() : std::string());
            r.timestamp = rec.response ? rec.response->timestamp : nowMs();
            rec.response = std::move(r);
        }
    }

    BodyNeeds bodyNeeds() const {
        BodyNeeds needs;
        needs.requestHook = state.rules->requestHook.load() != nullptr;
        needs.responseHook = state.rules->responseHook.load() != nullptr;
        return needs;
    }

    // A Content-Length body that is entirely in the read buffer already: nothing to wait for.
    template <bool isRequest>
    static bool lengthAlreadyBuffered(const http::parser<isRequest, http::buffer_body>& p,
                                      const beast::flat_buffer& buf) {
        const auto remaining = p.content_length_remaining();
        return !p.chunked() && remaining && *remaining <= buf.size();
    }

    static bool isMalformed(const error_code& ec) {
        return &ec.category() == &http::make_error_code(http::error::bad_chunk).category() &&
               ec != http::error::end_of_stream && ec != http::error::partial_message &&
               ec != http::error::need_buffer;
    }

    // -- CONNECT -----------------------------------------------------------------------------------------

    asio::awaitable<void> handleConnect(Session& s, TcpStream& client, beast::flat_buffer& buf,
                                        http::request_parser<http::buffer_body>& parser,
                                        std::chrono::steady_clock::time_point started,
                                        std::uint64_t receivedAt) {
        auto& req = parser.get();
        const std::string authorityText(req.target());
        const Authority authority = parseAuthority(authorityText, 443);
        if (!authority.ok) {
            co_await writeError(client, 400, errorBody("CONNECT needs host:port"), false, nullptr);
            co_return;
        }
        EntryRecord rec;
        bool inserted = false;
        rec.seq = state.store.nextSeq();
        rec.host = authority.host;
        rec.scheme = "https";
        rec.request.method = "CONNECT";
        rec.request.url = authorityText;
        rec.request.path = authorityText;
        rec.request.version = versionText(req.version());
        rec.request.headers = joinedHeaders(req);
        rec.request.body = std::make_shared<const std::string>();
        rec.request.timestamp = receivedAt;

        Target self{"https", authority.host, authority.port, "/", "", authority.host, authority.port, false};
        if (isSelf(self)) {
            co_await writeError(client, 400, errorBody("this request is addressed to the proxy itself"),
                                false, nullptr);
            co_return;
        }
        // Packet loss, block rules, latency; a refused CONNECT opens no tunnel.
        pipeline::ExchangeContext ctx(state.rules->compiled.current(), *s.conn, std::move(self), req, true);
        ctx.entrySeq = rec.seq;
        ctx.receivedAt = receivedAt;
        ctx.clientSocket = &client;
        if (const auto verdict = co_await pipeline.connect(ctx); verdict != Verdict::Continue) {
            co_await endEarly(s, client, buf, parser, ctx, rec, inserted, verdict, started, true);
            co_return;
        }

        auto ca = state.currentCa();
        auto rules = state.mitm.get();
        const bool intercept = ca && rules && rules->shouldIntercept(authority.host);
        static constexpr std::string_view established = "HTTP/1.1 200 Connection Established\r\n\r\n";

        if (intercept) {
            client.expires_after(limits::kTlsHandshakeTimeout);
            auto [wec, wn] = co_await asio::async_write(client, asio::buffer(established), tok);
            if (wec)
                co_return;
            // Peek at what the client sends first.
            while (buf.size() == 0) {
                auto [rec2, rn] = co_await client.async_read_some(buf.prepare(16384), tok);
                buf.commit(rn);
                if (rec2 && buf.size() == 0)
                    co_return;
            }
            const auto firstByte = static_cast<unsigned char>(*static_cast<const char*>(buf.data().data()));
            if (firstByte == 0x16) {
                co_await interceptTls(s, client, buf, rec, inserted, authority, authorityText, started);
                co_return;
            }
            if (firstByte >= 'A' && firstByte <= 'Z') {
                Tunnel tunnel{"http", authorityText, authority};
                co_await serveHttp(s, client, buf, &tunnel);
                co_return;
            }
            co_await blindTunnel(s, client, buf, rec, inserted, authority, started, true);
            co_return;
        }
        co_await blindTunnel(s, client, buf, rec, inserted, authority, started, false);
    }

    asio::awaitable<void> blindTunnel(Session& s, TcpStream& client, beast::flat_buffer& buf,
                                      EntryRecord& rec, bool& inserted, const Authority& authority,
                                      std::chrono::steady_clock::time_point started, bool alreadyAnswered) {
        auto opened = co_await connector.open(*s.conn, authority.host, authority.port, false, true, {});
        if (auto* failure = std::get_if<ConnectFailure>(&opened)) {
            if (s.conn->stopped) {
                recordFailure(s, rec, inserted, 0, "Proxy stopped", started);
                co_return;
            }
            RecordedResponse res;
            if (!alreadyAnswered)
                co_await writeError(client, failure->status, failure->text, false, &res);
            else {
                res.statusCode = failure->status;
                res.statusText = std::string(codec::reasonPhrase(failure->status));
                res.body = std::make_shared<const std::string>(failure->text);
                res.timestamp = nowMs();
            }
            rec.response = std::move(res);
            recordFailure(s, rec, inserted, 0, "", started);
            co_return;
        }
        auto up = std::move(std::get<0>(opened));
        StreamRegistration reg(*s.conn, *up->tcp);
        if (!alreadyAnswered) {
            static constexpr std::string_view established = "HTTP/1.1 200 Connection Established\r\n\r\n";
            auto [wec, wn] = co_await asio::async_write(client, asio::buffer(established), tok);
            if (wec)
                co_return;
        }
        rec.response = RecordedResponse{
            200, "Connection Established", "HTTP/1.1", {}, std::make_shared<const std::string>(), nowMs()};
        publish(s, rec, inserted);
        if (up->buffer.size()) {
            auto [e1, n1] = co_await asio::async_write(client, up->buffer.data(), tok);
            up->buffer.consume(up->buffer.size());
        }
        if (buf.size()) {
            auto [e2, n2] = co_await asio::async_write(*up->tcp, buf.data(), tok);
            buf.consume(buf.size());
        }
        co_await relayBoth(client, *up->tcp, true);
        recordFailure(s, rec, inserted, 0, "", started);
    }

    asio::awaitable<void> interceptTls(Session& s, TcpStream& client, beast::flat_buffer& buf,
                                       EntryRecord& rec, bool& inserted, const Authority& authority,
                                       const std::string& authorityText,
                                       std::chrono::steady_clock::time_point started) {
        // The whole first record, for the server name.
        for (;;) {
            const auto data = static_cast<const char*>(buf.data().data());
            if (buf.size() >= 5) {
                const std::size_t need =
                    5 + (static_cast<unsigned char>(data[3]) << 8 | static_cast<unsigned char>(data[4]));
                if (buf.size() >= need)
                    break;
            }
            auto [ec, n] = co_await client.async_read_some(buf.prepare(16384), tok);
            buf.commit(n);
            if (ec)
                co_return;
        }
        std::string sni =
            sniFromClientHello(std::string_view(static_cast<const char*>(buf.data().data()), buf.size()));
        const std::string leafHost = sni.empty() ? bareHost(authority.host) : sni;
        auto ca = state.currentCa();
        auto ctx = co_await asio::co_spawn(*state.pool, mintLeaf(ca, leafHost), asio::use_awaitable);
        if (!ctx) {
            co_await blindTunnel(s, client, buf, rec, inserted, authority, started, true);
            co_return;
        }
        TlsStream tls(std::move(client), *ctx);
        StreamRegistration reg(*s.conn, tls.next_layer());
        tls.next_layer().expires_after(limits::kTlsHandshakeTimeout);
        auto [ec, used] = co_await tls.async_handshake(ssl::stream_base::server, buf.data(), tok);
        if (ec) {
            rec.response =
                RecordedResponse{0,
                                 "SSL handshake failed: " + describeTlsFailure(tls.native_handle(), ec),
                                 "HTTP/1.1",
                                 {},
                                 std::make_shared<const std::string>(),
                                 nowMs()};
            if (s.conn->stopped)
                rec.response->statusText = "Proxy stopped";
            recordFailure(s, rec, inserted, 0, "", started);
            co_return;
        }
        buf.consume(used);
        beast::flat_buffer inner;
        if (buf.size()) {
            // Bytes past the handshake that the TLS engine did not take belong to no one we can serve.
            buf.consume(buf.size());
        }
        Tunnel tunnel{"https", authorityText, authority};
        co_await serveHttp(s, tls, inner, &tunnel);
        error_code ignored;
        tls.next_layer().expires_after(std::chrono::seconds(1));
        auto [sec] = co_await tls.async_shutdown(tok);
        (void)sec;
    }

    // -- accept loop -------------------------------------------------------------------------------------

    asio::awaitable<void> handleClient(tcp::socket socket) {
        auto self = shared_from_this();
        auto conn = std::make_shared<ClientConnection>(socket.get_executor());
        {
            std::lock_guard lock(connectionsMutex);
            connections[conn.get()] = conn;
        }
        Session s;
        s.conn = conn;
        error_code ec;
        auto remote = socket.remote_endpoint(ec);
        s.peer = ec ? "unknown" : remote.address().to_string();
        if (!ec)
            lookUpAppName(s.app, remote);
        else
            s.app->done = true;
        socket.set_option(tcp::no_delay(true), ec);
        TcpStream stream(std::move(socket));
        {
            StreamRegistration reg(*conn, stream);
            beast::flat_buffer buf;
            try {
                co_await serveHttp(s, stream, buf, nullptr);
            } catch (const std::exception& e) {
                log::rateLimited("Proxy", s.peer + "|exception",
                                 "connection from " + s.peer + " failed: " + e.what());
            }
            if (s.upstream)
                pool.give(std::move(s.upstream));
            stream.socket().close(ec);
        }
        std::lock_guard lock(connectionsMutex);
        connections.erase(conn.get());
    }

};

void ProxyServer::Impl::publish(Session& s, EntryRecord& rec, bool& inserted) {
    // Under the slot's lock, so a name arriving now either is in this version or patches it afterwards.
    std::lock_guard lock(s.app->mutex);
    if (!rec.appName && s.app->name)
        rec.appName = s.app->name;
    auto v = makeVersion(rec);
    if (!inserted) {
        state.store.insert(std::move(v));
        inserted = true;
        if (!s.app->done)
            s.app->waiting.push_back(rec.seq);
    } else {
        state.store.update(std::move(v));
    }
}

// ---------------------------------------------------------------------------------------------------------

ProxyServer::ProxyServer(EngineState& state) : impl_(std::make_shared<Impl>(state)) {}

ProxyServer::~ProxyServer() {
    stop();
}

std::optional<std::string> ProxyServer::listen(const std::string& bindAddress, std::uint16_t port) {
    if (auto error = impl_->listener.open(bindAddress, port))
        return error;
    impl_->listener.start([impl = impl_](tcp::socket socket) {
        auto ex = socket.get_executor();
        asio::co_spawn(ex, impl->handleClient(std::move(socket)), asio::detached);
    });
    return std::nullopt;
}

void ProxyServer::stop() {
    auto impl = impl_;
    if (!impl->listener.close())
        return;

    std::vector<std::shared_ptr<ClientConnection>> live;
    {
        std::lock_guard lock(impl->connectionsMutex);
        for (auto& [raw, weak] : impl->connections)
            if (auto c = weak.lock())
                live.push_back(std::move(c));
    }
    for (auto& c : live)
        asio::post(c->executor, [c] { c->closeAll(); });

    impl->pool.close();
}

std::uint16_t ProxyServer::boundPort() const {
    return impl_->listener.port();
}

bool ProxyServer::running() const {
    return impl_->listener.running();
}

} // namespace ostrevo::core
