#include "ApiClient/Execution/CurlRequestRunner.h"

#include "ApiClientTestSupport.h"
#include "LoopbackOrigin.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// Points the runner's temporary files at a folder of the test's own, so leftovers can be seen.
class CurlRunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        saved_ = qgetenv("TMPDIR");
        qputenv("TMPDIR", tmp_.path().toUtf8());
    }
    void TearDown() override {
        EXPECT_TRUE(
            QDir(tmp_.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).isEmpty())
            << "temporary files left behind";
        if (saved_.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", saved_);
    }

    static HttpRequest request(const QString& method, const QString& url, HeaderMap headers = {},
                               QByteArray body = {}) {
        HttpRequest r;
        r.method = method;
        r.url = url;
        r.headers = std::move(headers);
        r.body = std::move(body);
        return r;
    }

    // A runner whose process seam records the arguments and the folder's contents while curl runs.
    CurlRequestRunner recordingRunner() {
        return CurlRequestRunner([this](const QString& program, const QStringList& arguments) {
            launches_.append(arguments);
            for (const QString& entry :
                 QDir(tmp_.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries)) {
                const QFileInfo info(QDir(tmp_.path()).filePath(entry));
                directoryPermissions_ = info.permissions();
                for (const QString& file : QDir(info.filePath()).entryList(QDir::Files))
                    filesDuringRun_.append(file);
            }
            return CurlRequestRunner::launchProcess(program, arguments, 60000);
        });
    }

    QTemporaryDir tmp_;
    QByteArray saved_;
    QList<QStringList> launches_;
    QStringList filesDuringRun_;
    QFileDevice::Permissions directoryPermissions_;
};

std::string bodyOf(const RequestResult& result) {
    const auto* response = std::get_if<HttpResponse>(&result);
    return response ? response->body.toStdString() : std::string("<error>");
}

QString errorOf(const RequestResult& result) {
    const auto* error = std::get_if<RequestError>(&result);
    return error ? error->errorDescription() : QStringLiteral("<response>");
}

TEST_F(CurlRunnerTest, ArgumentsFollowTheFixedOrderWithTheSafetyFlagsAndTheUrlLast) {
    LoopbackOrigin origin(
        [](const auto&) { return LoopbackOrigin::Reply{LoopbackOrigin::response(200, "OK", {}, "hi")}; });
    CurlRequestRunner runner = recordingRunner();
    const QString url = QString::fromStdString(origin.url("/a?x=[1]"));
    const auto result = runner.runCurl(
        request("post", url,
                {{"X-Trace", "1"}, {"accept", "*/*"}, {"Host", "evil"}, {"Content-Type", "text/plain"}},
                "payload"),
        0);
    ASSERT_EQ(bodyOf(result), "hi");
    ASSERT_EQ(launches_.size(), 1);
    QStringList args = launches_.first();
    ASSERT_GE(args.size(), 20);
    const QString head = args[7];
    const QString bodyFile = args[9];
    EXPECT_TRUE(QFileInfo(head).fileName().startsWith("os-curl-h-")) << head.toStdString();
    EXPECT_TRUE(QFileInfo(bodyFile).fileName().startsWith("os-curl-b-"));
    const QString input = args[args.indexOf("--data-binary") + 1];
    EXPECT_TRUE(QFileInfo(input.mid(1)).fileName().startsWith("os-curl-in-"));
    const QStringList expected{"-q",
                               "-sS",
                               "--compressed",
                               "--globoff",
                               "--max-time",
                               "1",
                               "-D",
                               head,
                               "-o",
                               bodyFile,
                               "-w",
                               "%{http_code}",
                               "--proto",
                               "=http,https",
                               "--proto-redir",
                               "=http,https",
                               "-X",
                               "post",
                               "-H",
                               "accept: */*",
                               "-H",
                               "Content-Type: text/plain",
                               "-H",
                               "X-Trace: 1",
                               "--data-binary",
                               input,
                               "--",
                               url};
    EXPECT_EQ(args, expected);
    // The files live in a folder only this user can enter, and nothing outlives the call.
    EXPECT_EQ(directoryPermissions_ & (QFileDevice::ReadOther | QFileDevice::ReadGroup |
                                       QFileDevice::ExeOther | QFileDevice::ExeGroup),
              QFileDevice::Permissions());
    EXPECT_TRUE(filesDuringRun_.contains(QFileInfo(input.mid(1)).fileName()));
    EXPECT_FALSE(QFileInfo::exists(head));
    ASSERT_EQ(origin.received().size(), 1u);
    EXPECT_EQ(origin.received()[0].body, "payload");
    EXPECT_EQ(origin.received()[0].head.find("Host: evil"), std::string::npos);
}

TEST_F(CurlRunnerTest, HeaderArgumentsAreFilteredReducedAndSorted) {
    struct Case {
        HeaderMap headers;
        QStringList expected;
    } cases[] = {
        {{{"Accept-Encoding", "br, GZIP , deflate;q=0.5"}}, {"-H", "Accept-Encoding: gzip"}},
        {{{"Accept-Encoding", "br"}}, {}},
        {{{"Accept-Encoding", "gzip,deflate,gzip"}}, {"-H", "Accept-Encoding: gzip, deflate, gzip"}},
        {{{"Host", "a"}, {"CONTENT-LENGTH", "3"}}, {}},
        {{{"X-Trace", "1"}, {"accept", "a"}, {"Content-Type", "c"}},
         {"-H", "accept: a", "-H", "Content-Type: c", "-H", "X-Trace: 1"}},
        // An empty value still goes out.
        {{{"X-Empty", ""}}, {"-H", "X-Empty;"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CurlRequestRunner::headerArguments(c.headers), c.expected)
            << c.expected.join(' ').toStdString();
}

TEST_F(CurlRunnerTest, HeaderBlocksParse) {
    struct Case {
        QString text;
        ParsedHeaderBlock expected;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nA: 1\r\n\r\n", {"HTTP/1.1", 200, "OK", {{"A", "1"}}}},
        {"HTTP/2 404\r\n\r\n", {"HTTP/2", 404, "OK", {}}},
        {"HTTP/1.1 503 Service   Unavailable\r\n", {"HTTP/1.1", 503, "Service Unavailable", {}}},
        {"", {"HTTP/1.1", 0, "Unknown", {}}},
        {"HTTP/1.1\r\n", {"HTTP/1.1", 0, "OK", {}}},
        {"HTTP/1.1 abc Bad\r\n", {"HTTP/1.1", 0, "Bad", {}}},
        {"HTTP/1.1 200 OK\nSet-Cookie: a=1\nSet-Cookie: b=2\nX-A: 1\nX-A: 2\nset-cookie: c=3\n\n",
         {"HTTP/1.1", 200, "OK", {{"Set-Cookie", "a=1\nb=2"}, {"X-A", "2"}, {"set-cookie", "c=3"}}}},
        {"HTTP/1.1 200 OK\r\nno colon\r\n: empty\r\n  Spaced  :  v  \r\n\r\nX-After: 1\r\n",
         {"HTTP/1.1", 200, "OK", {{"Spaced", "v"}}}},
        // Interim heads and a proxy's tunnel answer are passed over: the final response counts.
        {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nX-Final: 1\r\n\r\n",
         {"HTTP/1.1", 201, "Created", {{"X-Final", "1"}}}},
        {"HTTP/1.1 200 Connection established\r\n\r\nHTTP/2 204\r\nX-Z: z\r\n\r\n",
         {"HTTP/2", 204, "OK", {{"X-Z", "z"}}}},
        {"HTTP/1.1 100 Continue\r\n\r\n", {"HTTP/1.1", 100, "Continue", {}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CurlRequestRunner::parseHeaderBlock(c.text), c.expected) << c.text.toStdString();
}

TEST_F(CurlRunnerTest, RefusalsNeverRunCurl) {
    CurlRequestRunner runner = recordingRunner();
    struct Case {
        HttpRequest request;
        QString error;
    } cases[] = {
        {request("POST", "http://127.0.0.1:1/", {}, QByteArray(10485761, 'x')),
         "Body too large: 10485761 bytes (max: 10485760 bytes)"},
        {request("GET", "-Kcurlrc"), "Invalid URL: -Kcurlrc"},
        {request("GET", "file:///etc/passwd"), "Invalid URL: file:///etc/passwd"},
        {request("GET", "http://127.0.0.1:1/\r\nX: y"), "Invalid URL: http://127.0.0.1:1/\r\nX: y"},
        {request("GET", "http://127.0.0.1:1/", {{"@/etc/passwd", "x"}}),
         "Execution error: Invalid header name: @/etc/passwd"},
        {request("GET", "http://127.0.0.1:1/", {{"X-A", "a\r\nX-B: b"}}),
         "Execution error: Invalid header value for X-A"},
        {request("GET\r\n", "http://127.0.0.1:1/"), "Execution error: Invalid method"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorOf(runner.runCurl(c.request, 5)), c.error) << c.error.toStdString();
    EXPECT_TRUE(launches_.isEmpty());
}

TEST_F(CurlRunnerTest, LargeBodyGetsTheFinalStatusAfterAnInterimContinue) {
    LoopbackOrigin origin([](const LoopbackOrigin::Received& r) {
        return LoopbackOrigin::Reply{
            LoopbackOrigin::response(200, "OK", {{"X-Size", std::to_string(r.body.size())}}, "done")};
    });
    CurlRequestRunner runner;
    const QByteArray body(2 * 1024 * 1024, 'b');
    const auto result = runner.runCurl(request("PUT", QString::fromStdString(origin.url()), {}, body), 20);
    const auto* response = std::get_if<HttpResponse>(&result);
    ASSERT_NE(response, nullptr) << errorOf(result).toStdString();
    EXPECT_EQ(response->statusCode, 200);
    EXPECT_EQ(response->statusText, "OK");
    EXPECT_EQ(response->headers.value("X-Size"), QString::number(body.size()));
    ASSERT_EQ(origin.received().size(), 1u);
    EXPECT_NE(origin.received()[0].head.find("Expect: 100-continue"), std::string::npos);
}

TEST_F(CurlRunnerTest, ExchangesWithTheOrigin) {
    LoopbackOrigin origin([](const LoopbackOrigin::Received& r) {
        if (r.head.rfind("GET /slow", 0) == 0)
            return LoopbackOrigin::Reply{LoopbackOrigin::response(200, "OK", {}, "late"), 3000};
        if (r.head.rfind("GET /cookies", 0) == 0)
            return LoopbackOrigin::Reply{LoopbackOrigin::response(
                200, "OK", {{"Set-Cookie", "a=1; Path=/"}, {"Set-Cookie", "b=2"}}, "")};
        if (r.head.rfind("HEAD", 0) == 0)
            return LoopbackOrigin::Reply{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"};
        return LoopbackOrigin::Reply{LoopbackOrigin::response(404, "Not Found", {}, "missing")};
    });
    CurlRequestRunner runner;
    const QString base = QString::fromStdString(origin.url(""));

    const auto missing = runner.runCurl(request("GET", base + "/nothing", {}, "ignored"), 5);
    ASSERT_TRUE(std::holds_alternative<HttpResponse>(missing)) << errorOf(missing).toStdString();
    EXPECT_EQ(std::get<HttpResponse>(missing).statusCode, 404);
    EXPECT_EQ(bodyOf(missing), "missing");
    EXPECT_EQ(origin.received().back().body, "") << "a GET sends no body";

    const auto cookies = runner.runCurl(request("GET", base + "/cookies"), 5);
    ASSERT_TRUE(std::holds_alternative<HttpResponse>(cookies));
    EXPECT_EQ(std::get<HttpResponse>(cookies).headers.value("Set-Cookie"), "a=1; Path=/\nb=2");

    const auto head = runner.runCurl(request("HEAD", base + "/h"), 5);
    ASSERT_TRUE(std::holds_alternative<HttpResponse>(head)) << errorOf(head).toStdString();
    EXPECT_EQ(bodyOf(head), "");

    EXPECT_EQ(errorOf(runner.runCurl(request("GET", base + "/slow"), 1)), "Request timeout");

    // A port nobody listens on: curl's own message.
    int closedPort = 0;
    {
        LoopbackOrigin probe([](const auto&) { return LoopbackOrigin::Reply{}; });
        closedPort = probe.port();
    }
    const QString refused =
        errorOf(runner.runCurl(request("GET", QString("http://127.0.0.1:%1/").arg(closedPort)), 5));
    EXPECT_TRUE(refused.startsWith("Network error: curl: (7)")) << refused.toStdString();
}

// curl's message is shown only where the app has no words of its own for the failure.
TEST(CurlRunnerFailure, TlsFailuresAreSaidInTheAppsWords) {
    const struct {
        int status;
        const char* standardError;
        const char* shown;
    } cases[] = {
        {60, "curl: (60) SSL certificate problem: unable to get local issuer certificate",
         "SSL error: The server's certificate is not trusted. If it comes from a certificate authority of "
         "your "
         "own (a company or mkcert CA), add that authority in Setup \u2192 Custom Certificates."},
        {60, "curl: (60) SSL: no alternative certificate subject name matches target host name 'a.test'",
         "SSL error: The server's certificate is not made out for this host."},
        {35, "curl: (35) OpenSSL/3.0.19: error:0A00010B:SSL routines::wrong version number",
         "SSL error: The secure connection to the server could not be set up."},
        {7, "curl: (7) Failed to connect to 127.0.0.1 port 9: Connection refused",
         "Network error: curl: (7) Failed to connect to 127.0.0.1 port 9: Connection refused"},
        {6, "", "Network error: curl exited with status 6"},
    };
    for (const auto& c : cases) {
        CurlRequestRunner::ProcessOutcome outcome;
        outcome.launched = true;
        outcome.exitStatus = c.status;
        outcome.standardError = c.standardError;
        EXPECT_EQ(CurlRequestRunner::failure(outcome).errorDescription(), QString::fromUtf8(c.shown))
            << c.status;
    }
}

TEST_F(CurlRunnerTest, ExecuteDeliversOnTheMainThreadAndDropsAfterTheContextIsGone) {
    LoopbackOrigin origin(
        [](const auto&) { return LoopbackOrigin::Reply{LoopbackOrigin::response(200, "OK", {}, "x")}; });
    CurlRequestRunner runner;
    QObject context;
    std::optional<RequestResult> result;
    bool onMain = false;
    runner.execute(request("GET", QString::fromStdString(origin.url())), 5, &context, [&](RequestResult r) {
        onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
        result = std::move(r);
    });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 20000));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(bodyOf(*result), "x");

    bool called = false;
    auto gone = std::make_unique<QObject>();
    runner.execute(request("GET", QString::fromStdString(origin.url())), 5, gone.get(),
                   [&](RequestResult) { called = true; });
    gone.reset();
    ASSERT_TRUE(waitUntil([&] { return origin.received().size() == 2; }, 20000));
    waitUntil([] { return false; }, 300);
    EXPECT_FALSE(called);
}

} // namespace
