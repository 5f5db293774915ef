#include "exchange/BodyRelay.h"

#include "engine/Limits.h"
#include "exchange/RelayBuffer.h"
#include "pipeline/BodyPolicy.h"
#include "rulematch/Text.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/http.hpp>

#include <sys/mman.h>

#include <array>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>

namespace ostrevo::core {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using error_code = boost::system::error_code;
using text::lowered;

namespace {

constexpr auto tok = asio::as_tuple(asio::use_awaitable);

// A large capture is filled in huge pages: faulting in 4 KiB pages one by one costs more than the copy.
void adviseLargeCapture(std::string& captured) {
    constexpr std::uintptr_t huge = 2 * 1024 * 1024;
    if (captured.capacity() < 2 * huge)
        return;
    const auto begin = reinterpret_cast<std::uintptr_t>(captured.data());
    const auto first = (begin + huge - 1) & ~(huge - 1);
    const auto last = (begin + captured.capacity()) & ~(huge - 1);
    if (last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

// Trailer fields a chunked body brought along: the lines after holds beyond those of before.
std::vector<std::pair<std::string, std::string>> trailersOf(const http::fields& before,
                                                            const http::fields& after) {
    std::map<std::pair<std::string, std::string>, int> seen;
    for (const auto& f : before)
        ++seen[{lowered(f.name_string()), std::string(f.value())}];
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& f : after) {
        auto& n = seen[{lowered(f.name_string()), std::string(f.value())}];
        if (n > 0)
            --n;
        else
            out.emplace_back(f.name_string(), f.value());
    }
    return out;
}

} // namespace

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
    RelayBuffer large(0);
    char* data = scratch.data();
    std::size_t room = scratch.size();
    // Once the body proves large, the capture is sized for what it will hold: no copies as it grows.
    const auto grow = [&] {
        if (!large.isLarge() && moved >= limits::kRelayBufferBytes) {
            large.useLarge();
            data = large.data();
            room = large.size();
            if (const auto length = p.content_length();
                length && captured.size() < limits::kCapturedBodyBytes) {
                captured.reserve(
                    static_cast<std::size_t>(std::min<std::uint64_t>(*length, limits::kCapturedBodyBytes)));
                adviseLargeCapture(captured);
            }
        }
    };

    if (!p.chunked()) {
        // Raw bytes with a known length (or up to the end of the connection): no parser in the way.
        const bool untilEof = !p.content_length();
        std::uint64_t remaining =
            untilEof ? std::numeric_limits<std::uint64_t>::max() : p.content_length_remaining().value_or(0);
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
                asio::buffer(data, static_cast<std::size_t>(std::min<std::uint64_t>(room, remaining))), tok);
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

template asio::awaitable<RelayResult> relayBody(TcpStream&, beast::flat_buffer&, RequestParser&, TcpStream&,
                                                Framing, std::string&, std::vector<char>&,
                                                const http::fields*);
template asio::awaitable<RelayResult> relayBody(TcpStream&, beast::flat_buffer&, RequestParser&, TlsStream&,
                                                Framing, std::string&, std::vector<char>&,
                                                const http::fields*);
template asio::awaitable<RelayResult> relayBody(TlsStream&, beast::flat_buffer&, RequestParser&, TcpStream&,
                                                Framing, std::string&, std::vector<char>&,
                                                const http::fields*);
template asio::awaitable<RelayResult> relayBody(TlsStream&, beast::flat_buffer&, RequestParser&, TlsStream&,
                                                Framing, std::string&, std::vector<char>&,
                                                const http::fields*);
template asio::awaitable<RelayResult> relayBody(TcpStream&, beast::flat_buffer&, ResponseParser&, TcpStream&,
                                                Framing, std::string&, std::vector<char>&,
                                                const http::fields*);
template asio::awaitable<RelayResult> relayBody(TcpStream&, beast::flat_buffer&, ResponseParser&, TlsStream&,
                                                Framing, std::string&, std::vector<char>&,
                                                const http::fields*);
template asio::awaitable<RelayResult> relayBody(TlsStream&, beast::flat_buffer&, ResponseParser&, TcpStream&,
                                                Framing, std::string&, std::vector<char>&,
                                                const http::fields*);
template asio::awaitable<RelayResult> relayBody(TlsStream&, beast::flat_buffer&, ResponseParser&, TlsStream&,
                                                Framing, std::string&, std::vector<char>&,
                                                const http::fields*);

} // namespace ostrevo::core
