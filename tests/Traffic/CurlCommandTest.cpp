#include "Traffic/CurlCommand.h"

#include "TestSupport.h"

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <utility>

namespace {

using Headers = std::initializer_list<std::pair<const char*, const char*>>;

HttpRequest makeRequest(const QString& method, const QString& url, const QString& path, Headers headers = {},
                        const QByteArray& body = QByteArray()) {
    HttpRequest request;
    request.method = method;
    request.url = url;
    request.path = path;
    request.version = QStringLiteral("HTTP/1.1");
    for (const auto& [name, value] : headers) {
        request.headers.insert(QString::fromUtf8(name), QString::fromUtf8(value));
    }
    request.body = body;
    return request;
}

QList<HeaderPair> pairs(Headers headers) {
    QList<HeaderPair> list;
    for (const auto& [name, value] : headers) {
        list.append({QString::fromUtf8(name), QString::fromUtf8(value)});
    }
    return list;
}

TEST(FullURLTest, UrlWhenPresentElseSchemeHostAndPath) {
    const struct {
        const char* url;
        const char* path;
        const char* expected;
    } cases[] = {
        {"", "v1/items", "https://api.example.com:8443/v1/items"},
        {"", "/v1/items", "https://api.example.com:8443/v1/items"},
        {"", "", "https://api.example.com:8443/"},
        {" http://other.example/x ", "/ignored", " http://other.example/x "},
    };
    for (const auto& c : cases) {
        const HttpRequest request =
            makeRequest(QStringLiteral("GET"), QString::fromUtf8(c.url), QString::fromUtf8(c.path));
        EXPECT_EQ(fullURL(request, QStringLiteral("api.example.com:8443"), QStringLiteral("https")),
                  QString::fromUtf8(c.expected))
            << "url '" << c.url << "' path '" << c.path << "'";
    }
}

TEST(CurlHeadersTest, HostFirstUnlessCarriedThenSortedOnePairPerName) {
    const struct {
        const char* name;
        Headers headers;
        const char* host;
        QList<HeaderPair> expected;
    } cases[] = {
        {"synthetic host first, rest sorted case-insensitively",
         {{"X-B", "2"}, {"accept", "*/*"}, {"Content-Type", "text/plain"}},
         "example.com",
         pairs({{"Host", "example.com"}, {"accept", "*/*"}, {"Content-Type", "text/plain"}, {"X-B", "2"}})},
        {"own host header stays at its sorted place in its own case",
         {{"Zed", "z"}, {"HOST", "own.example"}, {"Accept", "x"}},
         "example.com",
         pairs({{"Accept", "x"}, {"HOST", "own.example"}, {"Zed", "z"}})},
        {"names equal but for case give one pair",
         {{"X-Token", "a"}, {"x-token", "b"}},
         "example.com",
         pairs({{"Host", "example.com"}, {"X-Token", "a"}})},
        {"empty host still gets its pair", {}, "", pairs({{"Host", ""}})},
    };
    for (const auto& c : cases) {
        const HttpRequest request =
            makeRequest(QStringLiteral("GET"), QString(), QStringLiteral("/"), c.headers);
        EXPECT_EQ(curlHeaders(request, QString::fromUtf8(c.host)), c.expected) << c.name;
    }
}

TEST(CurlCommandTest, GoldenTextWithQuotingAndExcludedHeaders) {
    const HttpRequest request =
        makeRequest(QStringLiteral("post"), QStringLiteral("https://api.example.com/v1/items?q=1"),
                    QStringLiteral("/v1/items?q=1"),
                    {{"Content-Type", "application/json"},
                     {"X-Note", "it's"},
                     {"Content-Length", "21"},
                     {"CONNECTION", "keep-alive"},
                     {"transfer-encoding", "chunked"},
                     {"Upgrade", "h2c"},
                     {"Proxy-Connection", "keep-alive"},
                     {"TE", "trailers"},
                     {"Accept", "application/json"}},
                    QByteArray("{\"name\":\"O'Brien\"}"));

    EXPECT_EQ(curlCommand(request, QStringLiteral("api.example.com"), QStringLiteral("https")),
              QStringLiteral("curl -X 'POST' 'https://api.example.com/v1/items?q=1' \\\n"
                             "  -H 'Host: api.example.com' \\\n"
                             "  -H 'Accept: application/json' \\\n"
                             "  -H 'Content-Type: application/json' \\\n"
                             "  -H 'X-Note: it'\\''s' \\\n"
                             "  --data-raw '{\"name\":\"O'\\''Brien\"}'"));
}

TEST(CurlCommandTest, GetWithoutBodyHasNoBodyLine) {
    const HttpRequest request = makeRequest(QStringLiteral("GET"), QString(), QStringLiteral("status"));
    EXPECT_EQ(curlCommand(request, QStringLiteral("example.com:8080"), QStringLiteral("http")),
              QStringLiteral("curl -X 'GET' 'http://example.com:8080/status' \\\n"
                             "  -H 'Host: example.com:8080'"));
}

QString lastLines(const QString& command, int count) {
    const QStringList lines = command.split(QStringLiteral(" \\\n"));
    return lines.mid(lines.size() - count).join(QLatin1Char('|'));
}

TEST(CurlCommandTest, BodyInlineUpToTheCharacterLimitElseCommentLines) {
    const QString tooLarge =
        QStringLiteral("  # Body too large for inline (%1 bytes); open Body tab and pipe, e.g.:|"
                       "  # curl ... --data-binary @- < body.json");
    const QByteArray combiningE = QByteArray("e\xCC\x81"); // one character, two code points, three bytes
    const struct {
        const char* name;
        QByteArray body;
        QString expectedTail; // the last two lines, joined by '|'
    } cases[] = {
        {"65,536 characters inline", QByteArray(65536, 'a'),
         QStringLiteral("  -H 'Host: h'|  --data-raw '") + QString(65536, QLatin1Char('a')) +
             QLatin1Char('\'')},
        {"one more gives the comment", QByteArray(65537, 'a'), tooLarge.arg(65537)},
        {"65,536 two-byte characters inline", QByteArray("\xC3\xA9").repeated(65536),
         QStringLiteral("  -H 'Host: h'|  --data-raw '") + QString(65536, QChar(0xE9)) + QLatin1Char('\'')},
        {"65,537 two-byte characters", QByteArray("\xC3\xA9").repeated(65537), tooLarge.arg(131074)},
        {"characters, not code points, count", combiningE.repeated(65536),
         QStringLiteral("  -H 'Host: h'|  --data-raw '") + QString::fromUtf8(combiningE.repeated(65536)) +
             QLatin1Char('\'')},
        {"invalid UTF-8", QByteArray("\xFF\xFE\xFD", 3),
         QStringLiteral("  -H 'Host: h'|  # Binary body (3 bytes); use --data-binary @file")},
        {"text that decodes empty", QByteArray("\xEF\xBB\xBF"),
         QStringLiteral("  -H 'Host: h'|  # Binary body (3 bytes); use --data-binary @file")},
        {"NUL cannot travel in a shell word", QByteArray("a\0b", 3),
         QStringLiteral("  -H 'Host: h'|  # Binary body (3 bytes); use --data-binary @file")},
    };
    for (const auto& c : cases) {
        const HttpRequest request = makeRequest(QStringLiteral("PUT"), QStringLiteral("http://h/u"),
                                                QStringLiteral("/u"), {}, c.body);
        EXPECT_TRUE(lastLines(curlCommand(request, QStringLiteral("h"), QStringLiteral("http")), 2) ==
                    c.expectedTail)
            << c.name;
    }
}

// ---- The command really sends the captured request ----

struct ReceivedRequest {
    QByteArray method;
    QByteArray target;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    std::optional<QByteArray> header(const QByteArray& name) const {
        for (const auto& [n, v] : headers) {
            if (n.compare(name, Qt::CaseInsensitive) == 0) {
                return v;
            }
        }
        return std::nullopt;
    }
};

// Records the first request it receives on 127.0.0.1 and answers it with an empty 200.
class RecordingServer : public QObject {
public:
    RecordingServer() {
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
            }
        });
    }
    bool listen() { return server_.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return server_.serverPort(); }
    const std::optional<ReceivedRequest>& received() const { return received_; }

private:
    void onData(QTcpSocket* socket) {
        buffer_ += socket->readAll();
        const qsizetype headEnd = buffer_.indexOf("\r\n\r\n");
        if (headEnd < 0 || received_) {
            return;
        }
        ReceivedRequest request;
        const QList<QByteArray> lines = buffer_.left(headEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0) {
                request.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
            }
        }
        const qsizetype length = request.header("Content-Length").value_or("0").toLongLong();
        if (buffer_.size() - headEnd - 4 < length) {
            return; // wait for the rest of the body
        }
        request.body = buffer_.mid(headEnd + 4, length);
        received_ = request;
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    QByteArray buffer_;
    std::optional<ReceivedRequest> received_;
};

class RealCurlTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QFile::exists(QStringLiteral("/usr/bin/curl")) || !QFile::exists(QStringLiteral("/bin/sh"))) {
            GTEST_SKIP() << "/usr/bin/curl is not installed";
        }
        ASSERT_TRUE(server_.listen());
        ASSERT_TRUE(home_.isValid());
    }

    // Runs the command text as a user pasting it into a shell would, with no proxy and no curl config.
    int runInShell(const QString& command) {
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        env.insert(QStringLiteral("HOME"), home_.path());
        env.insert(QStringLiteral("CURL_HOME"), home_.path());
        env.insert(QStringLiteral("NO_PROXY"), QStringLiteral("*"));
        env.insert(QStringLiteral("no_proxy"), QStringLiteral("*"));
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
        EXPECT_TRUE(waitUntil([&] { return process.state() == QProcess::NotRunning; }, 60000))
            << "curl did not finish";
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
        return process.exitCode();
    }

    RecordingServer server_;
    TempFolder home_;
};

TEST_F(RealCurlTest, SendsTheCapturedMethodHeadersAndBody) {
    const QString hostPort = QStringLiteral("127.0.0.1:%1").arg(server_.port());
    const QByteArray body =
        QByteArray("{\"name\":\"O'Brien\",\"mark\":\"\xE2\x9C\x93\",\"path\":\"$HOME `id`\"}");
    const HttpRequest request =
        makeRequest(QStringLiteral("put"), QStringLiteral("http://%1/echo?x=1&y=2").arg(hostPort),
                    QStringLiteral("/echo?x=1&y=2"),
                    {{"Content-Type", "application/json"},
                     {"X-Quote", "it's \"quoted\" $HOME"},
                     {"User-Agent", "OstrevoTest/1.0"},
                     {"Accept", "application/json"},
                     {"Content-Length", "9999"},
                     {"Connection", "keep-alive"}},
                    body);

    const QString command = curlCommand(request, hostPort, QStringLiteral("http"));
    ASSERT_EQ(runInShell(command), 0) << command.toStdString();
    ASSERT_TRUE(waitUntil([&] { return server_.received().has_value(); }, 30000));

    const ReceivedRequest& received = *server_.received();
    EXPECT_EQ(received.method, "PUT");
    EXPECT_EQ(received.target, "/echo?x=1&y=2");
    EXPECT_EQ(received.body, body);
    EXPECT_EQ(received.header("Content-Length"), QByteArray::number(body.size()));
    for (const HeaderPair& pair : curlHeaders(request, hostPort)) {
        const QString lower = pair.first.toLower();
        if (lower == QLatin1String("content-length") || lower == QLatin1String("connection")) {
            continue;
        }
        EXPECT_EQ(received.header(pair.first.toUtf8()), pair.second.toUtf8()) << pair.first.toStdString();
    }
}

TEST_F(RealCurlTest, GetWithoutBodySendsNoBody) {
    const QString hostPort = QStringLiteral("127.0.0.1:%1").arg(server_.port());
    const HttpRequest request = makeRequest(QStringLiteral("GET"), QString(), QStringLiteral("/status"),
                                            {{"Authorization", "Bearer a'b"}});

    ASSERT_EQ(runInShell(curlCommand(request, hostPort, QStringLiteral("http"))), 0);
    ASSERT_TRUE(waitUntil([&] { return server_.received().has_value(); }, 30000));

    const ReceivedRequest& received = *server_.received();
    EXPECT_EQ(received.method, "GET");
    EXPECT_EQ(received.target, "/status");
    EXPECT_EQ(received.header("Host"), hostPort.toUtf8());
    EXPECT_EQ(received.header("Authorization"), QByteArray("Bearer a'b"));
    EXPECT_TRUE(received.body.isEmpty());
}

} // namespace
