#include "relay/BodyRelay.h"

#include "base/Limits.h"
#include "pipeline/BodyPolicy.h"
#include "relay/CaptureBlocks.h"
#include "relay/ChunkedRead.h"
#include "relay/RelayBuffer.h"
#include "relay/SocketSplice.h"
#include "rulematch/Text.h"

#include <boost/asio.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/http.hpp>

#include <sys/mman.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>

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
std::vector<std::pair<std::string, std::string>> trailersOf(const HeaderFields& before,
                                                            const HeaderFields& after) {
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

// Body bytes read straight from the socket: up to the announced length, or up to the end of the connection.
template <class In> struct RawReader {
    // Straight from a plain socket: the rest can be spliced to a plain socket once the capture is full.
    static constexpr bool kPlainSocket = std::is_same_v<In, TcpStream>;

    In& in;
    std::uint64_t remaining;
    bool untilEof;

    bool done() const { return remaining == 0; }
    auto read(char* data, std::size_t room) {
        lowest(in).expires_after(limits::kBodyIdleTimeout);
        return in.async_read_some(
            asio::buffer(data, static_cast<std::size_t>(std::min<std::uint64_t>(room, remaining))),
            asio::deferred);
    }
    // The body bytes a read of n bytes brought, and the error it ended with, if any.
    std::size_t got(std::size_t n) const { return n; }
    error_code after(error_code ec, std::size_t got) {
        remaining -= got;
        if (ec && untilEof && (ec == asio::error::eof || ec == ssl::error::stream_truncated)) {
            remaining = 0;
            return {};
        }
        return ec;
    }
};

// Body bytes of a chunked message, through the parser (which strips the framing and keeps the trailers).
template <bool isRequest, class In> struct ChunkedReader {
    static constexpr bool kPlainSocket = false;

    In& in;
    beast::flat_buffer& buf;
    HttpParser<isRequest, http::buffer_body>& p;
    std::size_t room = 0;

    bool done() const { return p.is_done(); }
    auto read(char* data, std::size_t size) {
        p.get().body().data = data;
        p.get().body().size = size;
        room = size;
        lowest(in).expires_after(limits::kBodyIdleTimeout);
        return asyncReadChunked(in, buf, p, asio::deferred);
    }
    std::size_t got(std::size_t) const { return room - p.get().body().size; }
    error_code after(error_code ec, std::size_t) const {
        return ec == http::error::need_buffer ? error_code{} : ec;
    }
};

// Hands the socket as much of a piece as it takes in one call; asio's default offers 64 KiB at a time, each
// a send that wakes the receiver and a round through the scheduler.
std::size_t wholePiece(const error_code& ec, std::size_t) {
    return ec ? 0 : std::numeric_limits<std::size_t>::max();
}

struct Step {
    error_code readError;
    std::size_t read = 0;
    error_code writeError;
};

// A read and a write at once, both to their end: the origin fills one buffer while the client drains the
// other.
template <class ReadOp, class WriteOp> asio::awaitable<Step> alongside(ReadOp read, WriteOp write) {
    auto [order, rec, n, wec, written] =
        co_await asio::experimental::make_parallel_group(std::move(read), std::move(write))
            .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
    co_return Step{rec, n, wec};
}

// Moves a body to out, keeping its first kCapturedBodyBytes in captured. A small body goes through the
// session's scratch, one read then one write; once it proves large, the next piece is read while the last one
// is written, into two buffers taken in turn, or straight into the capture when a prepared block holds it.
template <class Out> class BodyPump : public SocketSplice::Capture {
public:
    BodyPump(Out& out, Framing framing, std::string& captured, ScratchBuffer& scratch,
             const RelayProgress* progress, bool endsConnection)
        : out_(out), framing_(framing), captured_(captured), scratch_(scratch), kept_(captured.size()),
          moved_(captured.size()), seen_(captured.size()),
          progress_(progress && progress->grown ? progress : nullptr), endsConnection_(endsConnection) {
        if (progress_)
            nextProgress_ = std::chrono::steady_clock::now() +
                            (progress_->fromFirstBytes ? std::chrono::milliseconds(0) : progress_->interval);
    }
    // A block holds the capture at its full size: cut back to what was kept.
    ~BodyPump() override {
        if (inBlock_)
            captured_.resize(kept_);
    }
    BodyPump(const BodyPump&) = delete;
    BodyPump& operator=(const BodyPump&) = delete;

    // Body bytes read in all, whether kept or not.
    std::uint64_t seen() const { return seen_; }
    void count(std::size_t n) { seen_ += n; }

    void capture(const char* data, std::size_t size) {
        if (kept_ >= limits::kCapturedBodyBytes)
            return;
        const auto n = std::min(size, limits::kCapturedBodyBytes - kept_);
        if (inBlock_)
            std::memcpy(captured_.data() + kept_, data, n);
        else
            captured_.append(data, n);
        kept_ += n;
    }

    // A body still arriving after the interval is shown as it stands, then once per interval.
    void reportProgress() {
        if (!progress_ || kept_ == reported_)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (now < nextProgress_)
            return;
        nextProgress_ = now + progress_->interval;
        reported_ = kept_;
        progress_->grown(captured_.data(), kept_);
    }

    // last: the body's final bytes. Unless chunks follow them (the last chunk is sent on its own), the
    // closing alert of a connection this message ends goes in the same socket write.
    asio::awaitable<error_code> send(const char* data, std::size_t size, bool last = false) {
        if (size == 0)
            co_return error_code{};
        if constexpr (std::is_same_v<Out, TlsStream>) {
            if (last && endsConnection_ && framing_ != Framing::chunked)
                out_.closeAfterNext(size);
        }
        lowest(out_).expires_after(limits::kBodyIdleTimeout);
        auto [ec, n] = co_await asio::async_write(out_, framed(data, size), wholePiece, tok);
        co_return ec;
    }

    // length: the whole body's, when announced.
    template <class Reader>
    asio::awaitable<RelayResult> run(Reader& reader, std::optional<std::uint64_t> length) {
        RelayResult result;
        // A body announced as large takes the large path from its first byte.
        const bool announcedLarge = length && *length >= limits::kRelayBufferBytes;
        while (!reader.done() && moved_ < limits::kRelayBufferBytes && !announcedLarge) {
            auto [ec, n] = co_await reader.read(scratch_.data(), scratch_.size())(tok);
            const auto got = reader.got(n);
            ec = reader.after(ec, got);
            seen_ += got;
            if (got) {
                capture(scratch_.data(), got);
                if (auto wec = co_await send(scratch_.data(), got, !ec && reader.done())) {
                    result.writeError = wec;
                    co_return result;
                }
                moved_ += got;
                reportProgress();
            }
            if (ec) {
                result.readError = ec;
                co_return result;
            }
        }
        if (reader.done())
            co_return result;

        RelayBuffer first(0);
        RelayBuffer second(0);
        first.useLarge();
        second.useLarge();
        // A body that fills the capture is kept in a block prepared off this thread; until one is ready (and
        // for a smaller body) the capture is sized for what it will hold: no copies as it grows.
        wantBlock_ = !length || *length >= limits::kCapturedBodyBytes;
        if (kept_ < limits::kCapturedBodyBytes) {
            captured_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(
                length.value_or(limits::kCapturedBodyBytes), limits::kCapturedBodyBytes)));
            adviseLargeCapture(captured_);
        }
        if constexpr (Reader::kPlainSocket && std::is_same_v<Out, TcpStream>) {
            // Plain socket to plain socket: the bytes need not come up here, but for one copy into the
            // capture.
            if (framing_ != Framing::chunked) {
                SocketSplice splice;
                if (splice.usable()) {
                    landing_ = first.data();
                    const auto spliced = co_await splice.run(
                        reader.in.socket(), out_.socket(), reader.remaining, reader.untilEof,
                        kept_ < limits::kCapturedBodyBytes ? this : nullptr);
                    reader.remaining = 0;
                    seen_ += spliced.bytesIn;
                    result.readError = spliced.readError;
                    result.writeError = spliced.writeError;
                    co_return result;
                }
            }
        }
        const char* pending = nullptr;
        std::size_t pendingSize = 0;
        for (;;) {
            if (reader.done()) {
                result.writeError = co_await send(pending, pendingSize, true);
                co_return result;
            }
            takeBlockIfReady();
            const bool direct = inBlock_ && kept_ < limits::kCapturedBodyBytes;
            char* into = direct                    ? captured_.data() + kept_
                         : pending == first.data() ? second.data()
                                                   : first.data();
            const std::size_t room =
                direct ? std::min(limits::kRelayBufferBytes, limits::kCapturedBodyBytes - kept_)
                       : limits::kRelayBufferBytes;
            Step step;
            if (pendingSize) {
                lowest(out_).expires_after(limits::kBodyIdleTimeout);
                step = co_await alongside(
                    reader.read(into, room),
                    asio::async_write(out_, framed(pending, pendingSize), wholePiece, asio::deferred));
            } else {
                auto [ec, n] = co_await reader.read(into, room)(tok);
                step.readError = ec;
                step.read = n;
            }
            const auto got = reader.got(step.read);
            const auto readError = reader.after(step.readError, got);
            seen_ += got;
            if (direct)
                kept_ += got;
            else
                capture(into, got);
            moved_ += got;
            reportProgress();
            if (step.writeError) {
                result.writeError = step.writeError;
                co_return result;
            }
            pending = into;
            pendingSize = got;
            if (readError) {
                // What came with the error goes on before the relay gives up.
                result.writeError = co_await send(pending, pendingSize);
                result.readError = readError;
                co_return result;
            }
        }
    }

    std::span<char> room() override {
        if (kept_ >= limits::kCapturedBodyBytes)
            return {};
        takeBlockIfReady();
        landed_ = !inBlock_;
        const auto left = limits::kCapturedBodyBytes - kept_;
        if (inBlock_)
            return {captured_.data() + kept_, left};
        return {landing_, std::min(limits::kRelayBufferBytes, left)};
    }

    void took(std::size_t n) override {
        if (landed_)
            capture(landing_, n);
        else
            kept_ += n;
        reportProgress();
    }

private:
    std::array<asio::const_buffer, 3> framed(const char* data, std::size_t size) {
        if (framing_ != Framing::chunked)
            return {asio::buffer(data, size), asio::const_buffer(), asio::const_buffer()};
        const int len = std::snprintf(sizeLine_, sizeof sizeLine_, "%zx\r\n", size);
        return {asio::buffer(sizeLine_, static_cast<std::size_t>(len)), asio::buffer(data, size),
                asio::buffer("\r\n", 2)};
    }

    void takeBlockIfReady() {
        if (!wantBlock_ || inBlock_ || kept_ >= limits::kCapturedBodyBytes)
            return;
        std::string block = CaptureBlocks::take();
        if (block.empty())
            return;
        std::memcpy(block.data(), captured_.data(), kept_);
        captured_.swap(block);
        inBlock_ = true;
    }

    Out& out_;
    Framing framing_;
    std::string& captured_;
    ScratchBuffer& scratch_;
    std::size_t kept_;
    std::size_t moved_;
    std::uint64_t seen_;
    const RelayProgress* progress_;
    bool endsConnection_;
    std::chrono::steady_clock::time_point nextProgress_;
    std::size_t reported_ = 0;
    bool wantBlock_ = false;
    bool inBlock_ = false;
    // Where spliced bytes for the capture land while no block holds it.
    char* landing_ = nullptr;
    bool landed_ = false;
    char sizeLine_[24];
};

} // namespace

template <bool isRequest, class In, class Out>
asio::awaitable<RelayResult>
relayBody(In& in, beast::flat_buffer& inBuf, HttpParser<isRequest, http::buffer_body>& p, Out& out,
          Framing framing, std::string& captured, ScratchBuffer& scratch, const HeaderFields* head,
          const RelayProgress* progress, bool endsConnection) {
    RelayResult result;
    auto& msg = p.get();
    {
        HttpSerializer<isRequest, http::buffer_body> sr{msg};
        msg.body().data = nullptr;
        msg.body().more = true;
        lowest(out).expires_after(limits::kBodyIdleTimeout);
        auto [ec, n] = co_await http::async_write_header(out, sr, tok);
        if (ec) {
            result.writeError = ec;
            co_return result;
        }
    }
    BodyPump<Out> pump(out, framing, captured, scratch, progress, endsConnection);
    if (auto ec = co_await pump.send(captured.data(), captured.size())) {
        result.writeError = ec;
        co_return result;
    }

    if (!p.chunked()) {
        // Raw bytes with a known length (or up to the end of the connection): no parser in the way.
        const bool untilEof = !p.content_length();
        std::uint64_t remaining =
            untilEof ? std::numeric_limits<std::uint64_t>::max() : p.content_length_remaining().value_or(0);
        if (inBuf.size() && remaining) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(inBuf.size(), remaining));
            const auto* bytes = static_cast<const char*>(inBuf.data().data());
            pump.count(n);
            pump.capture(bytes, n);
            if (auto ec = co_await pump.send(bytes, n, !untilEof && n == remaining)) {
                result.writeError = ec;
                co_return result;
            }
            inBuf.consume(n);
            remaining -= n;
        }
        RawReader<In> reader{in, remaining, untilEof};
        std::optional<std::uint64_t> length;
        if (!untilEof)
            length = *p.content_length();
        result = co_await pump.run(reader, length);
        result.bodyBytes = pump.seen();
        co_return result;
    }

    ChunkedReader<isRequest, In> reader{in, inBuf, p};
    result = co_await pump.run(reader, std::nullopt);
    result.bodyBytes = pump.seen();
    if (result.readError || result.writeError)
        co_return result;
    if (framing == Framing::chunked) {
        std::string last = "0\r\n";
        if (head)
            for (const auto& [name, value] : trailersOf(*head, msg))
                if (isForwardableTrailer(name))
                    last += name + ": " + value + "\r\n";
        last += "\r\n";
        if constexpr (std::is_same_v<Out, TlsStream>) {
            if (endsConnection)
                out.closeAfterNext(last.size());
        }
        lowest(out).expires_after(limits::kBodyIdleTimeout);
        auto [ec, n] = co_await asio::async_write(out, asio::buffer(last), tok);
        result.writeError = ec;
    }
    co_return result;
}

template asio::awaitable<RelayResult> relayBody(TcpStream&, beast::flat_buffer&, RequestParser&, TcpStream&,
                                                Framing, std::string&, ScratchBuffer&, const HeaderFields*,
                                                const RelayProgress*, bool);
template asio::awaitable<RelayResult> relayBody(TcpStream&, beast::flat_buffer&, RequestParser&, TlsStream&,
                                                Framing, std::string&, ScratchBuffer&, const HeaderFields*,
                                                const RelayProgress*, bool);
template asio::awaitable<RelayResult> relayBody(TlsStream&, beast::flat_buffer&, RequestParser&, TcpStream&,
                                                Framing, std::string&, ScratchBuffer&, const HeaderFields*,
                                                const RelayProgress*, bool);
template asio::awaitable<RelayResult> relayBody(TlsStream&, beast::flat_buffer&, RequestParser&, TlsStream&,
                                                Framing, std::string&, ScratchBuffer&, const HeaderFields*,
                                                const RelayProgress*, bool);
template asio::awaitable<RelayResult> relayBody(TcpStream&, beast::flat_buffer&, ResponseParser&, TcpStream&,
                                                Framing, std::string&, ScratchBuffer&, const HeaderFields*,
                                                const RelayProgress*, bool);
template asio::awaitable<RelayResult> relayBody(TcpStream&, beast::flat_buffer&, ResponseParser&, TlsStream&,
                                                Framing, std::string&, ScratchBuffer&, const HeaderFields*,
                                                const RelayProgress*, bool);
template asio::awaitable<RelayResult> relayBody(TlsStream&, beast::flat_buffer&, ResponseParser&, TcpStream&,
                                                Framing, std::string&, ScratchBuffer&, const HeaderFields*,
                                                const RelayProgress*, bool);
template asio::awaitable<RelayResult> relayBody(TlsStream&, beast::flat_buffer&, ResponseParser&, TlsStream&,
                                                Framing, std::string&, ScratchBuffer&, const HeaderFields*,
                                                const RelayProgress*, bool);

} // namespace ostrevo::core
