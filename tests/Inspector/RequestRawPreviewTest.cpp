#include "InspectorTestSupport.h"

#include "Inspector/RawPreviewText.h"
#include "Inspector/Views/RequestRawPreviewView.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(LineNumbers, LargeRawRequestHasOneGutterForAllItsLines) {
    HttpRequest request;
    request.method = QStringLiteral("POST");
    request.path = QStringLiteral("/upload");
    request.version = QStringLiteral("HTTP/1.1");
    QByteArray body;
    for (int i = 0; body.size() < 10 * 1024 * 1024; ++i) {
        body += "line " + QByteArray::number(i) + " of a large text body\n";
    }
    request.body = body;
    RequestRawPreviewView view(request, QStringLiteral("h"));
    view.resize(800, 600);
    view.show();
    QTRY_VERIFY_WITH_TIMEOUT(view.isComplete(), 120000);
    EXPECT_EQ(view.lineCount(), lineNumberCount(requestRawText(request, QStringLiteral("h"))));
    // The numbers are painted by one gutter, not laid out as one widget per line.
    EXPECT_LT(view.findChildren<QWidget*>().size(), 20);
}

HttpRequest uploadOf(const QByteArray& body) {
    HttpRequest request;
    request.method = QStringLiteral("POST");
    request.path = QStringLiteral("/upload");
    request.version = QStringLiteral("HTTP/1.1");
    request.headers = {{QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
    request.body = body;
    return request;
}

TEST(RequestRawTab, LargeBodyShowsTheHeadAtOnceThenTheWholeText) {
    QByteArray json = "[";
    for (int i = 0; json.size() < 600 * 1024; ++i) {
        json += (i ? "," : "") + QByteArray(R"({"id":)") + QByteArray::number(i) +
                R"(,"name":"caf\u00e9 \ud83d\ude00"})";
    }
    json += "]";
    // One line of characters outside the basic plane: pieces must never cut one in half.
    const QByteArray emojiLine = QString(QStringLiteral("\U0001F600")).repeated(300 * 1024).toUtf8();
    const QString host = QStringLiteral("api.test");
    for (const QByteArray& body : {json, emojiLine}) {
        SCOPED_TRACE(body.left(20).toStdString());
        const HttpRequest request = uploadOf(body);
        RequestRawPreviewView view(request, host);
        view.resize(800, 600);
        view.show();
        // The request line and headers show before any of the body's text has been built.
        EXPECT_FALSE(view.isComplete());
        EXPECT_EQ(view.toPlainText(), requestRawText(uploadOf({}), host));
        QTRY_VERIFY_WITH_TIMEOUT(view.isComplete(), 60000);
        EXPECT_EQ(view.toPlainText(), requestRawText(request, host));
        EXPECT_EQ(view.lineCount(), lineNumberCount(requestRawText(request, host)));
    }
}

TEST(RequestRawTab, ANewRequestReplacesOneStillBeingBuilt) {
    const QString host = QStringLiteral("api.test");
    const HttpRequest first = uploadOf(QByteArray(400 * 1024, 'a'));
    const HttpRequest second = uploadOf(QByteArray(300 * 1024, 'b'));
    RequestRawPreviewView view(first, host);
    view.setRequest(second, host);
    QTRY_VERIFY_WITH_TIMEOUT(view.isComplete(), 60000);
    QTest::qWait(50);
    EXPECT_EQ(view.toPlainText(), requestRawText(second, host));

    const HttpRequest small = uploadOf(R"({"edited":true})");
    view.setRequest(first, host);
    view.setRequest(small, host);
    EXPECT_TRUE(view.isComplete());
    EXPECT_EQ(view.toPlainText(), requestRawText(small, host));
    QTest::qWait(200);
    EXPECT_EQ(view.toPlainText(), requestRawText(small, host));
}

} // namespace
