// Each pasted command of the table is also run by the real curl (through a shell, as a user would) against
// a loopback origin; the tab the parser fills must describe the request the origin saw.
#include "ApiClient/ImportExport/CurlImportParser.h"
#include "ApiClient/Model/PostmanTabState.h"

#include "ApiClientTestSupport.h"
#include "LoopbackOrigin.h"

#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

using CurlImportParser::parse;

struct Seen {
    QString method;
    QString path;
    QList<KVPair> query;
    QList<KVPair> headers;
    QString body;
};

// Query pairs percent-decoded, "+" left as it is (the parser keeps it too).
QList<KVPair> decodedPairs(const QString& query) {
    QList<KVPair> out;
    for (const QString& piece : query.split('&', Qt::SkipEmptyParts)) {
        const qsizetype eq = piece.indexOf('=');
        out.append({QUrl::fromPercentEncoding(piece.left(eq < 0 ? piece.size() : eq).toUtf8()),
                    eq < 0 ? QString() : QUrl::fromPercentEncoding(piece.mid(eq + 1).toUtf8())});
    }
    return out;
}

Seen seen(const LoopbackOrigin::Received& r) {
    Seen s;
    const QStringList lines = QString::fromStdString(r.head).split("\r\n");
    const QStringList requestLine = lines.value(0).split(' ');
    s.method = requestLine.value(0);
    const QString target = requestLine.value(1);
    const qsizetype q = target.indexOf('?');
    s.path = q < 0 ? target : target.left(q);
    if (q >= 0)
        s.query = decodedPairs(target.mid(q + 1));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            s.headers.append({lines[i].left(colon), lines[i].mid(colon + 1).trimmed()});
    }
    s.body = QString::fromStdString(r.body);
    return s;
}

TEST(CurlImportAgainstRealCurl, ParsedTabMatchesWhatTheOriginSaw) {
    const QString bash = QStandardPaths::findExecutable("bash");
    if (QStandardPaths::findExecutable("curl").isEmpty() || bash.isEmpty())
        GTEST_SKIP() << "curl or bash not installed; real curl check skipped";
    LoopbackOrigin origin([](const LoopbackOrigin::Received&) {
        return LoopbackOrigin::Reply{LoopbackOrigin::response(200, "OK", {}, "")};
    });
    const QString base = QString::fromStdString(origin.url(""));

    // ORIGIN stands for the loopback origin's scheme, host and port.
    const QStringList commands = {
        "curl ORIGIN/plain",
        "$ curl 'ORIGIN/single?x=1&y=two%20words' -H \"X-Double: a b\"",
        "curl -X PUT ORIGIN/put \\\n  -H 'Content-Type: application/json' \\\n  --data-raw '{\"a\":[1,2]}'",
        "curl ORIGIN/form -d a=1 -d 'b=2'",
        "curl ORIGIN/binary --data-binary 'line1\nline2'",
        "curl -G ORIGIN/get?z=0 -d a=1 -d b=2",
        "curl --url ORIGIN/given -H 'Accept: text/plain'",
        "curl -I ORIGIN/head",
        "curl ORIGIN/cookies -b 'sid=abc; theme=dark' -H 'X-Trace: 1'",
        "curl ORIGIN/compressed --compressed -H 'Accept-Encoding: gzip'",
        "curl ORIGIN/encoded --data-urlencode 'name=J\u00fcrgen & co/1+1~x' --data-urlencode '=only value' "
        "--data-urlencode plain",
        "curl -G ORIGIN/search --data-urlencode 'q=a b'",
        "curl -u 'ann:s3:cret' ORIGIN/login",
        // Escaped quotes only: the parser reads \t and \n in double quotes as a tab and a line feed,
        // where a shell keeps them.
        "curl -X PATCH \"ORIGIN/esc\" -H \"X-Quote: say \\\"hi\\\"\" --data \"{\\\"k\\\": 1}\"",
        // A browser's "Copy as cURL".
        "curl 'ORIGIN/api/items?page=2&sort=-date' \\\n"
        "  -H 'authority: shop.test' \\\n  -H 'accept: application/json, text/plain, */*' \\\n"
        "  -H 'accept-language: en-GB,en;q=0.9' \\\n  -H 'cache-control: no-cache' \\\n"
        "  -H 'origin: https://shop.test' \\\n  -H 'pragma: no-cache' \\\n  -H 'referer: https://shop.test/' "
        "\\\n"
        "  -H 'sec-fetch-mode: cors' \\\n"
        "  -H 'user-agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko)' \\\n"
        "  --compressed",
    };

    for (const QString& pattern : commands) {
        const QString command = QString(pattern).replace("ORIGIN", base);
        const size_t before = origin.received().size();
        QString shellCommand = command;
        if (shellCommand.startsWith("$ "))
            shellCommand = shellCommand.mid(2);
        QProcess curl;
        curl.start(bash, {"-c", shellCommand + " -s -o /dev/null --max-time 20"});
        ASSERT_TRUE(curl.waitForFinished(30000)) << command.toStdString();
        ASSERT_EQ(curl.exitCode(), 0) << command.toStdString() << "\n"
                                      << curl.readAllStandardError().toStdString();
        const auto received = origin.received();
        ASSERT_EQ(received.size(), before + 1) << command.toStdString();
        const Seen s = seen(received.back());

        const auto parsed = parse(command);
        const QUrl url(parsed.url);
        SCOPED_TRACE(command.toStdString());
        EXPECT_EQ(parsed.method, s.method);
        EXPECT_EQ(url.path(QUrl::FullyEncoded), s.path);
        EXPECT_EQ(QString::number(url.port()), QString::number(origin.port()));
        QList<KVPair> query = rowPairs(parsed.query);
        ASSERT_EQ(query.takeLast(), KVPair("", ""));
        EXPECT_EQ(query, s.query);
        EXPECT_EQ(parsed.body, s.body);
        for (const KVPair& header : rowPairs(parsed.headers)) {
            const bool found = std::any_of(s.headers.begin(), s.headers.end(), [&header](const KVPair& h) {
                return h.first.compare(header.first, Qt::CaseInsensitive) == 0 && h.second == header.second;
            });
            EXPECT_TRUE(found) << header.first.toStdString() << ": " << header.second.toStdString();
        }
        if (parsed.basicAuth) {
            const QString credential = parsed.basicAuth->first + ':' + parsed.basicAuth->second;
            EXPECT_TRUE(s.headers.contains(
                KVPair("Authorization", "Basic " + QString::fromLatin1(credential.toUtf8().toBase64()))));
        }
    }
}

TEST(CurlImportAgainstRealCurl, UrlEncodedDataAndUserBecomeWhatCurlSends) {
    const auto parsed =
        parse("curl https://a.test --data-urlencode 'n=a b&c' --data-urlencode @file.txt -u ann:pw");
    EXPECT_EQ(parsed.body, "n=a+b%26c&%40file.txt");
    ASSERT_TRUE(parsed.basicAuth);
    EXPECT_EQ(*parsed.basicAuth, KVPair("ann", "pw"));
    EXPECT_EQ(*parse("curl https://a.test --user ann").basicAuth, KVPair("ann", ""));
    EXPECT_FALSE(parse("curl https://a.test -u").basicAuth);

    const PostmanTabRef tab = PostmanTabState::create();
    tab->setAuthType(AuthType::bearerToken);
    tab->setAuthConfig({{"token", "keep"}});
    tab->applyCurlCommand("curl https://a.test -u 'ann:p w'");
    EXPECT_EQ(tab->authType(), AuthType::basicAuth);
    EXPECT_EQ(tab->authConfig(),
              (AuthConfigMap{{"password", "p w"}, {"token", "keep"}, {"username", "ann"}}));
    tab->applyCurlCommand("curl https://a.test");
    EXPECT_EQ(tab->authType(), AuthType::basicAuth);
}

} // namespace
