// One request and its response on a client connection: read, the request stages, forwarded unless a stage
// answered, the response stages, delivered; with the entry that shows it all.
#pragma once

#include "exchange/ConnectionClientSide.h"
#include "exchange/EntryRecorder.h"
#include "http/Heads.h"
#include "pipeline/BodyPolicy.h"
#include "pipeline/ExchangeContext.h"
#include "pipeline/Stage.h"
#include "relay/BodyRelay.h"
#include "relay/Streams.h"
#include "store/Entry.h"

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ostrevo::core {

class ExchangeSession;
struct StreamRegistration;
struct Upstream;
class UpstreamConnector;
class UpstreamPool;
class UpstreamSource;
namespace wire {
struct HeadFields;
}

namespace pipeline {
class Pipeline;
}
namespace ws {
class FrameStore;
}

template <class Stream> class HttpExchange {
public:
    HttpExchange(ExchangeSession& session, Stream& client, boost::beast::flat_buffer& buf,
                 RequestParser& parser, const wire::HeadFields& head, pipeline::ExchangeTarget&& asked,
                 std::chrono::steady_clock::time_point started, std::uint64_t receivedAt);
    ~HttpExchange();
    HttpExchange(const HttpExchange&) = delete;
    HttpExchange& operator=(const HttpExchange&) = delete;

    // True when the client connection can serve another request.
    boost::asio::awaitable<bool> run();
    // Answers 400 with text instead, reaching no origin; the entry shows the request and that answer.
    boost::asio::awaitable<void> refuse(std::string_view text);

private:
    // Each step answers false when the exchange (and the connection) ends there.
    boost::asio::awaitable<bool> answerContinue();
    bool requestBodySettled();
    void settleRequestBody();
    boost::asio::awaitable<bool> readRequestBody();
    void recordRequestAsForwarded();
    boost::asio::awaitable<bool> refuseLoop();
    void prepareOutgoing();
    void sendWholeFraming(const std::string& bytes);

    // Plain or TLS to the origin is decided once, by the target's scheme.
    template <class Up> boost::asio::awaitable<bool> forward();
    // Sends the request (again once on a stale pooled connection) and reads the response head; a value
    // when the exchange ended there instead.
    template <class Up> boost::asio::awaitable<std::optional<bool>> sendRequest();
    template <class Up> boost::asio::awaitable<bool> relayUpgrade();
    template <class Up> boost::asio::awaitable<bool> deliverResponse(std::optional<StreamRegistration>& reg);
    // The less usual steps, apart so that the usual ones keep small coroutine frames.
    boost::asio::awaitable<std::optional<bool>> openUpstream(const std::string& key);
    // Whether a request that failed with error on a kept connection, before any answer, may go again.
    bool mayResend(const boost::system::error_code& error, bool interim, bool heldBeforeSending,
                   bool idempotent) const;
    template <class Up>
    boost::asio::awaitable<std::optional<boost::system::error_code>> relayRequestBody(Up& upStream);
    boost::asio::awaitable<bool> answerNoResponse(boost::system::error_code headError, bool clientLeft);
    boost::asio::awaitable<boost::system::error_code> answerError(int status, std::string text,
                                                                  bool keepAlive, std::string reason = {});
    template <class Up>
    boost::asio::awaitable<bool> readWholeResponseBody(std::string& body,
                                                       boost::system::error_code& readError);
    template <class Up>
    boost::asio::awaitable<std::optional<boost::system::error_code>>
    relayResponseBody(Framing framing, const HeaderFields* head, std::string& body, bool endsConnection);

    boost::asio::awaitable<bool> endEarly(pipeline::Verdict verdict, bool responded = false);
    RecordedResponse recordedHead();

    ExchangeSession& session_;
    Stream& client_;
    boost::beast::flat_buffer& buf_;
    RequestParser& parser_;
    // What the exchange reads of its listener's parts.
    const pipeline::Pipeline& pipeline_;
    const UpstreamSource& upstream_;
    UpstreamPool& pool_;
    UpstreamConnector& connector_;
    ws::FrameStore& frames_;

    EntryRecorder entry_;
    EntryRecord& rec_ = entry_.record();
    ConnectionClientSide clientSide_;
    pipeline::ExchangeContext ctx_;
    BodyNeeds needs_;

    bool continueExpected_ = false;
    bool clientKeepAlive_ = false;
    bool clientHttp10_ = false;
    bool headRequest_ = false;
    bool websocket_ = false;
    bool hadBody_ = false;
    bool requestChunked_ = false;
    bool requestBuffered_ = false;
    bool bodyConsumed_ = false; // body bytes were read from the client as they were sent
    std::shared_ptr<const std::string> wholeBody_;
    std::string body_; // what was read of a body not buffered whole

    std::unique_ptr<Upstream> up_;
    std::optional<ResponseParser> rp_;
};

extern template class HttpExchange<TcpStream>;
extern template class HttpExchange<TlsStream>;

} // namespace ostrevo::core
