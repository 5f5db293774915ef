#include "BodyPreview/BodyFormatter.h"

#include "TestSupport.h"
#include "codec/tests/Fixtures.h"

#include <QCoreApplication>
#include <QObject>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

QByteArray qbytes(const std::string& s) {
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

using Headers = QMap<QString, QString>;

const std::string kJson = "{\"z\":\"ü\",\"a\":[1]}";
const QString kPretty = QString::fromUtf8("{\n  \"a\": [\n    1\n  ],\n  \"z\": \"ü\"\n}");

TEST(BodyFormatter, ReadsHeadersInAnyLetterCase) {
    struct Case {
        const char* name;
        Headers headers;
        QByteArray body;
        std::optional<int> status;
        QString text;
        bool isJson;
        bool isBinary;
    } cases[] = {
        {"canonical case",
         {{"Content-Encoding", "gzip"}, {"Content-Type", "application/json"}},
         qbytes(fixtures::gzip(kJson)),
         200,
         kPretty,
         true,
         false},
        {"upper case br",
         {{"CONTENT-ENCODING", "br"}},
         qbytes(fixtures::brotli(kJson)),
         200,
         kPretty,
         true,
         false},
        {"zlib-wrapped deflate",
         {{"Content-Encoding", "deflate"}},
         qbytes(fixtures::zlibWrapped("plain words")),
         200,
         "plain words",
         false,
         false},
        {"chunked declared in mixed case",
         {{"Transfer-ENCODING", "Chunked"}},
         QByteArray("4;x=y\r\nWiki\r\n5\r\npedia\r\n0\r\nTrailer: 1\r\n\r\n"),
         200,
         "Wikipedia",
         false,
         false},
        {"Latin-1 declared",
         {{"Content-Type", "text/plain; charset=iso-8859-1"}},
         QByteArray("na\xefve"),
         200,
         QString::fromUtf8("naïve"),
         false,
         false},
        {"Shift_JIS declared",
         {{"Content-Type", "text/plain; charset=Shift_JIS"}},
         QByteArray("\x93\xfa\x96\x7b\x8c\xea"),
         200,
         QString::fromUtf8("日本語"),
         false,
         false},
        {"UTF-16 with BOM", {}, QByteArray("\xfe\xff\x00h\x00i", 6), 200, "hi", false, false},
        {"Greek prose stays text",
         {},
         QByteArray("Καλημέρα κόσμε"),
         200,
         QString::fromUtf8("Καλημέρα κόσμε"),
         false,
         false},
        {"status note",
         {},
         QByteArray("xyz"),
         304,
         "[No body expected for 304 Not Modified; server sent 3 bytes]",
         false,
         false},
        {"no status, no note", {}, QByteArray("xyz"), std::nullopt, "xyz", false, false},
        {"lower-case key wins over another case",
         {{"content-type", "image/png"}, {"Content-Type", "text/plain"}},
         QByteArray("\x00\x01\x02\x03", 4),
         200,
         "[Image — 4 bytes]\n\n0000  00 01 02 03" + QString(37, QLatin1Char(' ')) + "  ....",
         false,
         true},
    };
    for (const auto& c : cases) {
        const FormattedBody f = formatBodyForDisplay(c.body, c.headers, c.status);
        EXPECT_EQ(f.text, c.text) << c.name;
        EXPECT_EQ(f.isJson, c.isJson) << c.name;
        EXPECT_EQ(f.isBinary, c.isBinary) << c.name;
    }
}

TEST(BodyFormatter, BuildingBlocksOverBytes) {
    EXPECT_EQ(hexDump("Hi"), "0000  48 69" + QString(43, QLatin1Char(' ')) + "  Hi");
    EXPECT_EQ(gunzipBody(qbytes(fixtures::gzip("abc"))), QByteArray("abc"));
    EXPECT_EQ(inflateBody(qbytes(fixtures::rawDeflate("abc"))), QByteArray("abc"));
    EXPECT_EQ(inflateBody(qbytes(fixtures::zlibWrapped("abc"))), QByteArray("abc"));
    EXPECT_FALSE(gunzipBody("abc").has_value());
    EXPECT_TRUE(looksChunked("5\r\nhello\r\n0\r\n\r\n"));
    EXPECT_EQ(decodeChunkedBody("5\r\nhello\r\n0\r\n\r\n"), QByteArray("hello"));
    EXPECT_EQ(dumpProtobufWireFormat(QByteArray("\x08\x96\x01")), QString("1: 150"));
}

TEST(BodyFormatter, AsyncFormattingAnswersOnTheMainThread) {
    auto context = std::make_unique<QObject>();
    bool delivered = false;
    FormattedBody result;
    QThread* answeredOn = nullptr;
    formatBodyForDisplayAsync(qbytes(fixtures::gzip(kJson)), {{"content-encoding", "gzip"}}, 200,
                              context.get(), [&](const FormattedBody& f) {
                                  result = f;
                                  answeredOn = QThread::currentThread();
                                  delivered = true;
                              });
    EXPECT_FALSE(delivered); // never synchronously, so a redraw never waits for decompression
    QTRY_VERIFY_WITH_TIMEOUT(delivered, 30000);
    EXPECT_EQ(result.text, kPretty);
    EXPECT_TRUE(result.isJson);
    EXPECT_EQ(answeredOn, QCoreApplication::instance()->thread());
}

TEST(BodyFormatter, AsyncFormattingSkipsAGoneReceiver) {
    auto context = std::make_unique<QObject>();
    std::atomic<bool> delivered = false;
    formatBodyForDisplayAsync("plain", {}, 200, context.get(),
                              [&](const FormattedBody&) { delivered = true; });
    context.reset();
    waitForBackgroundWork();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(delivered);
}

} // namespace
