// Intercepted TLS connections over their life: sessions resumed on reconnecting, records of odd sizes both
// ways, and how the engine ends a connection its last exchange closes.
#include "EngineTestFixture.h"

#include <boost/asio/ssl.hpp>
#include <openssl/ssl.h>

using namespace ostrevo::test;

namespace {

// A TLS origin that closes each connection after one answer and notes whether each handshake resumed.
class ClosingTlsOrigin {
public:
    ClosingTlsOrigin()
        : context_(boost::asio::ssl::context::tls_server),
          acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
        const auto& pki = TestPki::shared();
        context_.use_certificate_chain(boost::asio::buffer(pki.leafCertPem));
        context_.use_private_key(boost::asio::buffer(pki.leafKeyPem), boost::asio::ssl::context::pem);
        thread_ = std::thread([this] { serve(); });
    }
    ~ClosingTlsOrigin() {
        boost::system::error_code ec;
        ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
        thread_.join();
    }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
    std::vector<bool> resumed() const {
        std::lock_guard lock(mutex_);
        return resumed_;
    }

private:
    // Each connection on a thread of its own: the engine may hold one open that it has not used yet.
    void serve() {
        for (;;) {
            auto socket = std::make_shared<boost::asio::ip::tcp::socket>(io_);
            boost::system::error_code ec;
            acceptor_.accept(*socket, ec);
            if (ec)
                break;
            const timeval tv{10, 0};
            ::setsockopt(socket->native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            connections_.emplace_back([this, socket] { answer(*socket); });
        }
        for (auto& t : connections_)
            t.join();
    }

    void answer(boost::asio::ip::tcp::socket& socket) {
        boost::system::error_code ec;
        boost::asio::ssl::stream<boost::asio::ip::tcp::socket&> tls(socket, context_);
        tls.handshake(boost::asio::ssl::stream_base::server, ec);
        if (ec)
            return;
        {
            std::lock_guard lock(mutex_);
            resumed_.push_back(SSL_session_reused(tls.native_handle()) == 1);
        }
        std::string head;
        boost::asio::read_until(tls, boost::asio::dynamic_buffer(head), "\r\n\r\n", ec);
        boost::asio::write(tls,
                           boost::asio::buffer(std::string_view(
                               "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok")),
                           ec);
        tls.shutdown(ec);
    }

    boost::asio::io_context io_;
    boost::asio::ssl::context context_;
    boost::asio::ip::tcp::acceptor acceptor_;
    mutable std::mutex mutex_;
    std::vector<bool> resumed_;
    std::vector<std::thread> connections_; // touched by the accepting thread only
    std::thread thread_;
};

// A client trusting the engine's CA, held to one TLS version when given one.
boost::asio::ssl::context interceptedClientContext(const std::string& caPem, int version = 0) {
    boost::asio::ssl::context context(boost::asio::ssl::context::tls_client);
    context.add_certificate_authority(boost::asio::buffer(caPem));
    context.set_verify_mode(boost::asio::ssl::verify_peer);
    if (version) {
        SSL_CTX_set_min_proto_version(context.native_handle(), version);
        SSL_CTX_set_max_proto_version(context.native_handle(), version);
    }
    return context;
}

// A connection through a CONNECT tunnel of the engine to authority, its answer read; failure says why not.
boost::asio::ip::tcp::socket openTunnel(boost::asio::io_context& io, std::uint16_t enginePort,
                                        const std::string& authority, std::string& failure) {
    auto socket = connectTo(io, enginePort);
    const timeval tv{30, 0};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    boost::asio::write(socket,
                       boost::asio::buffer("CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n"));
    std::string answer;
    if (!readUntil(socket, answer, "\r\n\r\n") || answer.rfind("HTTP/1.1 200 ", 0) != 0)
        failure = "tunnel not opened: " + answer;
    return socket;
}

// A TLS client on an intercepted tunnel to authority (a localhost one), its handshake done, offering session
// when given one; failure() says what went wrong, or nothing.
class InterceptedTlsClient {
public:
    InterceptedTlsClient(std::uint16_t enginePort, const std::string& authority,
                         boost::asio::ssl::context& context, SSL_SESSION* session = nullptr)
        : socket_(openTunnel(io_, enginePort, authority, failure_)), tls_(socket_, context) {
        if (!failure_.empty())
            return;
        SSL_set_tlsext_host_name(tls_.native_handle(), "localhost");
        if (session)
            SSL_set_session(tls_.native_handle(), session);
        boost::system::error_code ec;
        tls_.handshake(boost::asio::ssl::stream_base::client, ec);
        if (ec)
            failure_ = "handshake failed: " + ec.message();
    }
    const std::string& failure() const { return failure_; }
    boost::asio::ssl::stream<boost::asio::ip::tcp::socket&>& tls() { return tls_; }
    // A GET that asks to close, and what came back up to the origin's "ok" body: read whole before the end,
    // so the tickets sent after the handshake are taken in.
    std::string getAndClose(const std::string& path, const std::string& authority) {
        boost::asio::write(tls_, boost::asio::buffer("GET " + path + " HTTP/1.1\r\nHost: " + authority +
                                                     "\r\nConnection: close\r\n\r\n"));
        std::string response;
        boost::system::error_code ec;
        boost::asio::read_until(tls_, boost::asio::dynamic_buffer(response), "\r\n\r\nok", ec);
        return response;
    }

private:
    boost::asio::io_context io_;
    std::string failure_;
    boost::asio::ip::tcp::socket socket_;
    boost::asio::ssl::stream<boost::asio::ip::tcp::socket&> tls_;
};

// TLS on a tunnel's socket through memory buffers, so that a test sees what each read from the socket brought:
// the answer's bytes it decrypted, and whether the closing alert came with them.
class SocketReadsTlsClient {
public:
    SocketReadsTlsClient(boost::asio::ip::tcp::socket& socket, boost::asio::ssl::context& context)
        : socket_(socket), ssl_(SSL_new(context.native_handle())), in_(BIO_new(BIO_s_mem())),
          out_(BIO_new(BIO_s_mem())) {
        SSL_set_bio(ssl_, in_, out_);
        SSL_set_tlsext_host_name(ssl_, "localhost");
        SSL_set_connect_state(ssl_);
    }
    ~SocketReadsTlsClient() { SSL_free(ssl_); }
    SocketReadsTlsClient(const SocketReadsTlsClient&) = delete;
    SocketReadsTlsClient& operator=(const SocketReadsTlsClient&) = delete;

    bool handshake() {
        for (;;) {
            const int r = SSL_do_handshake(ssl_);
            flush();
            if (r == 1)
                return true;
            if (SSL_get_error(ssl_, r) != SSL_ERROR_WANT_READ || readSocket() <= 0)
                return false;
        }
    }
    void write(const std::string& data) {
        SSL_write(ssl_, data.data(), static_cast<int>(data.size()));
        flush();
    }
    // One read from the socket, all it brought decrypted into plain; the bytes read (0 at its end).
    long readSocket(std::string* plain = nullptr) {
        std::vector<char> raw(1 << 20);
        const auto n = ::recv(socket_.native_handle(), raw.data(), raw.size(), 0);
        if (n > 0)
            BIO_write(in_, raw.data(), static_cast<int>(n));
        if (plain) {
            char piece[16384];
            int r;
            while ((r = SSL_read(ssl_, piece, sizeof piece)) > 0)
                plain->append(piece, static_cast<std::size_t>(r));
            flush();
        }
        return n;
    }
    bool alertReceived() const { return (SSL_get_shutdown(ssl_) & SSL_RECEIVED_SHUTDOWN) != 0; }

private:
    void flush() {
        char chunk[16384];
        int n;
        while ((n = BIO_read(out_, chunk, sizeof chunk)) > 0)
            boost::asio::write(socket_, boost::asio::buffer(chunk, static_cast<std::size_t>(n)));
    }

    boost::asio::ip::tcp::socket& socket_;
    SSL* ssl_;
    BIO* in_;
    BIO* out_;
};

// Whether text holds a whole answer: its head, and its body up to its Content-Length, its last chunk, or
// (with neither, ending with the connection) untilClose bytes.
bool wholeAnswer(const std::string& text, std::size_t untilClose = 0) {
    const auto bodyAt = text.find("\r\n\r\n");
    if (bodyAt == std::string::npos)
        return false;
    const std::string head = text.substr(0, bodyAt + 2);
    if (head.find("\r\nTransfer-Encoding: chunked\r\n") != std::string::npos)
        return text.size() >= bodyAt + 9 && text.ends_with("\r\n0\r\n\r\n");
    std::size_t length = untilClose;
    const auto at = head.find("\r\nContent-Length: ");
    if (at != std::string::npos)
        length = std::stoul(head.substr(at + 18));
    return text.size() >= bodyAt + 4 + length;
}

// An answer's body as its reader takes it: chunks joined, or as it came.
std::string answerBody(const std::string& answer) {
    const auto bodyAt = answer.find("\r\n\r\n");
    std::string rest = answer.substr(bodyAt + 4);
    if (answer.substr(0, bodyAt + 2).find("\r\nTransfer-Encoding: chunked\r\n") == std::string::npos)
        return rest;
    std::string body;
    std::size_t at = 0;
    for (;;) {
        const auto line = rest.find("\r\n", at);
        const auto size = std::stoul(rest.substr(at, line - at), nullptr, 16);
        if (size == 0)
            return body;
        body += rest.substr(line + 2, size);
        at = line + 2 + size + 2;
    }
}

} // namespace

// A client that reconnects to an intercepted host offers the session it was given and pays no full handshake
// again; the engine's new connection to the origin, which closed the first, resumes its own session likewise.
TEST_F(EngineTest, AReconnectingClientResumesItsSessionAndSoDoesTheUpstreamConnection) {
    ASSERT_EQ(engine->setMitmRules(R"({"mode":"include_only","patterns":["localhost"]})"), OSTREVO_OK);
    ClosingTlsOrigin origin;
    const std::string authority = "localhost:" + std::to_string(origin.port());
    auto context = interceptedClientContext(*engine->caCertificate());
    SSL_SESSION* session = nullptr;
    std::vector<bool> clientResumed;
    for (int round = 0; round < 2; ++round) {
        InterceptedTlsClient client(engine->port(), authority, context, session);
        ASSERT_EQ(client.failure(), "");
        auto& tls = client.tls();
        // The session is kept before an end without a closing alert would mark it unusable.
        const std::string response = client.getAndClose("/once", authority);
        EXPECT_NE(response.find("\r\n\r\nok"), std::string::npos) << response;
        clientResumed.push_back(SSL_session_reused(tls.native_handle()) == 1);
        // A copy, as a client's session cache keeps it: the library marks the connection's own session
        // unusable when the connection ends without a closing alert.
        if (session)
            SSL_SESSION_free(session);
        session = SSL_SESSION_dup(SSL_get0_session(tls.native_handle()));
    }
    if (session)
        SSL_SESSION_free(session);
    EXPECT_EQ(origin.resumed(), (std::vector<bool>{false, true}))
        << "the engine's handshakes with the origin";
}

// A client reconnecting again and again resumes each time with the session its last connection left it, and
// that session arrives no later than the answer it read: a TLS 1.3 client gets a fresh ticket on every
// connection, resumed or not (each ticket is meant for one use); a TLS 1.2 client keeps the one it was given.
TEST_F(EngineTest, EachReconnectionResumesWithTheSessionTheLastConnectionLeft) {
    ASSERT_EQ(engine->setMitmRules(R"({"mode":"include_only","patterns":["localhost"]})"), OSTREVO_OK);
    ClosingTlsOrigin origin;
    const std::string authority = "localhost:" + std::to_string(origin.port());
    const struct {
        int version;
        bool freshTicketEachTime;
    } cases[] = {{TLS1_3_VERSION, true}, {TLS1_2_VERSION, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version == TLS1_3_VERSION ? "TLS 1.3" : "TLS 1.2");
        auto context = interceptedClientContext(*engine->caCertificate(), c.version);
        SSL_SESSION* session = nullptr;
        std::vector<bool> resumed;
        std::vector<std::string> tickets;
        for (int round = 0; round < 3; ++round) {
            InterceptedTlsClient client(engine->port(), authority, context, session);
            ASSERT_EQ(client.failure(), "");
            auto& tls = client.tls();
            const std::string response = client.getAndClose("/again", authority);
            EXPECT_NE(response.find("\r\n\r\nok"), std::string::npos) << response;
            resumed.push_back(SSL_session_reused(tls.native_handle()) == 1);
            if (session)
                SSL_SESSION_free(session);
            session = SSL_SESSION_dup(SSL_get0_session(tls.native_handle()));
            ASSERT_TRUE(session);
            const unsigned char* ticket = nullptr;
            std::size_t length = 0;
            SSL_SESSION_get0_ticket(session, &ticket, &length);
            tickets.emplace_back(reinterpret_cast<const char*>(ticket), length);
            EXPECT_FALSE(tickets.back().empty()) << "round " << round;
        }
        if (session)
            SSL_SESSION_free(session);
        EXPECT_EQ(resumed, (std::vector<bool>{false, true, true}));
        if (c.freshTicketEachTime) {
            EXPECT_NE(tickets[1], tickets[0]);
            EXPECT_NE(tickets[2], tickets[1]);
        }
    }
}

// Messages whose head and body fill records to odd lengths, both ways through one intercepted connection kept
// alive: around a record's size (joined with their head or not), and past what one write encrypts. The client
// reads the bytes the origin sent, and the origin echoes the bytes the client sent.
TEST_F(EngineTest, InterceptedMessagesAroundRecordSizesArriveWholeBothWays) {
    ASSERT_EQ(engine->setMitmRules(R"({"mode":"include_only","patterns":["localhost"]})"), OSTREVO_OK);
    OriginServer origin(true);
    const std::string authority = "localhost:" + std::to_string(origin.port());
    ProxyClient client(engine->port());
    std::string error;
    ASSERT_TRUE(client.connectTls("localhost", origin.port(), *engine->caCertificate(), &error)) << error;
    for (const std::size_t size : {std::size_t{1}, std::size_t{16200}, std::size_t{16300}, std::size_t{16384},
                                   std::size_t{16385}, std::size_t{65536}, std::size_t{70001}}) {
        SCOPED_TRACE(size);
        const auto down = client.requestInTunnel("GET", "/bytes/" + std::to_string(size), authority);
        ASSERT_TRUE(down.ok) << down.error;
        EXPECT_EQ(down.status, 200);
        EXPECT_TRUE(down.body == deterministicBytes(size)) << down.body.size() << " bytes";

        const std::string sent = deterministicBytes(size);
        const auto up = client.rawRequest("POST /echo HTTP/1.1\r\nHost: " + authority +
                                          "\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n" + sent);
        ASSERT_TRUE(up.ok) << up.error;
        EXPECT_EQ(up.status, 200);
        EXPECT_TRUE(up.body == sent) << up.body.size() << " bytes";
    }
    EXPECT_EQ(origin.connectionsAccepted(), 1) << "every exchange on the one origin connection";
}

// An intercepted connection's buffers are kept for later connections on its I/O thread: bytes one left unread
// when its last exchange closed it never reach another, whose origin sees only that client's own request.
TEST_F(EngineTest, BytesAClosedInterceptedConnectionLeftUnreadNeverReachALaterOne) {
    ASSERT_EQ(engine->setMitmRules(R"({"mode":"include_only","patterns":["localhost"]})"), OSTREVO_OK);
    OriginServer origin(true);
    const std::string authority = "localhost:" + std::to_string(origin.port());
    const std::string host = "Host: " + authority + "\r\n";
    auto context = interceptedClientContext(*engine->caCertificate());
    const auto exchange = [&](const std::string& bytes) {
        InterceptedTlsClient client(engine->port(), authority, context);
        EXPECT_EQ(client.failure(), "");
        if (!client.failure().empty())
            return std::string();
        boost::system::error_code ec;
        boost::asio::write(client.tls(), boost::asio::buffer(bytes), ec);
        std::string all;
        boost::asio::read(client.tls(), boost::asio::dynamic_buffer(all), ec);
        return all;
    };
    // The left-over request or its answer; not any "418", which an origin's port in a Host header can hold.
    const auto holdsTheLeftOver = [](const std::string& text) {
        return text.find("/status/418") != std::string::npos || text.find("HTTP/1.1 418") != std::string::npos;
    };
    const std::string first = exchange("GET /hello HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n" +
                                       "GET /status/418 HTTP/1.1\r\n" + host + "\r\n");
    EXPECT_EQ(first.rfind("HTTP/1.1 200 ", 0), 0u) << first.substr(0, 200);
    EXPECT_FALSE(holdsTheLeftOver(first)) << first;
    // Enough connections that some land on the first one's thread.
    for (int i = 0; i < 32; ++i) {
        const std::string path = "/head?n=" + std::to_string(i);
        const std::string got = exchange("GET " + path + " HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n");
        EXPECT_EQ(got.rfind("HTTP/1.1 200 ", 0), 0u) << got.substr(0, 200);
        const auto body = got.find("\r\n\r\n");
        ASSERT_NE(body, std::string::npos) << got;
        EXPECT_EQ(got.substr(body + 4).rfind("GET " + path + " HTTP/1.1\r\n", 0), 0u) << got;
        EXPECT_FALSE(holdsTheLeftOver(got)) << got;
    }
}

// A client still sending inside an intercepted tunnel when the engine refuses its request and ends the
// connection sends on to its end and then reads the answer: the connection is not reset under it.
TEST_F(EngineTest, AClientStillSendingInsideAnInterceptedTunnelWhenRefusedReadsTheAnswer) {
    ASSERT_EQ(engine->setMitmRules(R"({"mode":"include_only","patterns":["localhost"]})"), OSTREVO_OK);
    OriginServer origin(true);
    const std::string authority = "localhost:" + std::to_string(origin.port());
    auto context = interceptedClientContext(*engine->caCertificate());
    // Far more than the two sockets' buffers hold: the client is still sending when the answer is written.
    const std::string lots(4 << 20, 'a');
    InterceptedTlsClient client(engine->port(), authority, context);
    ASSERT_EQ(client.failure(), "");
    boost::system::error_code ec;
    boost::asio::write(client.tls(),
                       boost::asio::buffer("POST /up HTTP/1.1\r\nHost: " + authority +
                                           "\r\nHost: localhost:2\r\nContent-Length: " +
                                           std::to_string(lots.size()) + "\r\n\r\n" + lots),
                       ec);
    EXPECT_FALSE(ec) << "the connection was reset while the client sent: " << ec.message();
    std::string answer;
    boost::asio::read(client.tls(), boost::asio::dynamic_buffer(answer), ec);
    EXPECT_EQ(answer.rfind("HTTP/1.1 400 ", 0), 0u) << answer.substr(0, 200);
}

// An intercepted connection that its last exchange closes ends with the engine's closing alert after the whole
// answer, whether or not the client sent more after its request: the client reads every byte and an orderly end,
// never a reset.
TEST_F(EngineTest, AClosedInterceptedConnectionEndsWithTheAlertAfterTheWholeAnswer) {
    ASSERT_EQ(engine->setMitmRules(R"({"mode":"include_only","patterns":["localhost"]})"), OSTREVO_OK);
    OriginServer origin(true);
    const std::string authority = "localhost:" + std::to_string(origin.port());
    const std::string request = "GET /bytes/70001 HTTP/1.1\r\nHost: " + authority + "\r\nConnection: close\r\n\r\n";
    auto context = interceptedClientContext(*engine->caCertificate());
    const struct {
        const char* name;
        std::string after; // sent with the request
    } cases[] = {
        {"nothing after the request", ""},
        {"another request after it", "GET /bytes/5 HTTP/1.1\r\nHost: " + authority + "\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InterceptedTlsClient client(engine->port(), authority, context);
        ASSERT_EQ(client.failure(), "");
        auto& tls = client.tls();
        boost::system::error_code ec;
        boost::asio::write(tls, boost::asio::buffer(request + c.after), ec);
        ASSERT_FALSE(ec) << ec.message();
        std::string all;
        boost::asio::read(tls, boost::asio::dynamic_buffer(all), ec);
        EXPECT_EQ(ec, boost::asio::error::eof) << "not an orderly end: " << ec.message();
        const auto bodyAt = all.find("\r\n\r\n");
        ASSERT_NE(bodyAt, std::string::npos) << all.substr(0, 200);
        EXPECT_EQ(all.rfind("HTTP/1.1 200 ", 0), 0u) << all.substr(0, 200);
        EXPECT_TRUE(all.substr(bodyAt + 4) == deterministicBytes(70001)) << all.size() - bodyAt - 4 << " bytes";
        // The client's own alert goes out and the engine's is already in: its shutdown completes.
        tls.shutdown(ec);
        EXPECT_TRUE(!ec || ec == boost::asio::error::eof) << ec.message();
    }
}

// The last answer on an intercepted connection carries the engine's closing alert in the same socket write as
// its final bytes: the read from the socket that completes the answer also brings the alert, and then the
// connection ends. Answers the engine writes whole: one joined with its head, one without a body, and its own
// error answer; and answers relayed as they arrive: a body longer than one read from the origin, one past the
// relay's buffer, a chunked one (its last chunk carries the alert), and chunks passed to an HTTP/1.0 client
// up to the end.
TEST_F(EngineTest, TheLastAnswerOnAnInterceptedConnectionArrivesWithTheClosingAlert) {
    ASSERT_EQ(engine->setMitmRules(R"({"mode":"include_only","patterns":["localhost"]})"), OSTREVO_OK);
    OriginServer origin(true);
    const std::string authority = "localhost:" + std::to_string(origin.port());
    auto context = interceptedClientContext(*engine->caCertificate());
    const struct {
        const char* path;
        const char* version;
        const char* status;
        std::string body;
    } cases[] = {
        {"/bytes/700", "HTTP/1.1", "HTTP/1.1 200 ", deterministicBytes(700)},
        {"/status/204", "HTTP/1.1", "HTTP/1.1 204 ", ""},
        {"/garbage", "HTTP/1.1", "HTTP/1.1 502 ", ""},
        {"/bytes/70001", "HTTP/1.1", "HTTP/1.1 200 ", deterministicBytes(70001)},
        {"/bytes/1500000", "HTTP/1.1", "HTTP/1.1 200 ", deterministicBytes(1500000)},
        {"/chunked", "HTTP/1.1", "HTTP/1.1 200 ", "chunk-one;chunk-two;chunk-three"},
        {"/chunked", "HTTP/1.0", "HTTP/1.1 200 ", "chunk-one;chunk-two;chunk-three"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " " + c.path);
        boost::asio::io_context io;
        std::string failure;
        auto socket = openTunnel(io, engine->port(), authority, failure);
        ASSERT_EQ(failure, "");
        SocketReadsTlsClient client(socket, context);
        ASSERT_TRUE(client.handshake());
        client.write(std::string("GET ") + c.path + " " + c.version + "\r\nHost: " + authority +
                     "\r\nConnection: close\r\n\r\n");
        std::string answer;
        while (!wholeAnswer(answer, c.body.size()))
            ASSERT_GT(client.readSocket(&answer), 0)
                << "ended before the whole answer: " << answer.substr(0, 200);
        EXPECT_TRUE(client.alertReceived()) << "the answer's final bytes came without the closing alert";
        EXPECT_EQ(answer.rfind(c.status, 0), 0u) << answer.substr(0, 200);
        if (!c.body.empty())
            EXPECT_TRUE(answerBody(answer) == c.body) << answer.substr(0, 200);
        std::string after;
        long got;
        while ((got = client.readSocket(&after)) > 0) {
        }
        EXPECT_EQ(got, 0) << "not an orderly end";
        EXPECT_EQ(after, "") << "nothing follows the alert";
    }
}
