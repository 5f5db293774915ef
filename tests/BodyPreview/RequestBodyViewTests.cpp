#include "BodyPreview/RequestBodyPresentation.h"
#include "BodyPreview/Views/RequestBodyViewInline.h"

#include "Platform/Scheduler.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

using B = RequestBodyBranch;

HttpRequest request(QByteArray body, QMap<QString, QString> headers = {}) {
    HttpRequest r;
    r.method = "POST";
    r.body = std::move(body);
    r.headers = std::move(headers);
    return r;
}

TEST(RequestBodyRules, PrettyPrintingAndTheJsonTest) {
    EXPECT_EQ(prettyPrintedJSONString(R"({"b":"a/b","a":[1,2]})"),
              QStringLiteral("{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": \"a/b\"\n}"));
    EXPECT_EQ(prettyPrintedJSONString("  {\"a\":"), QStringLiteral("  {\"a\":"));
    EXPECT_EQ(prettyPrintedJSONString("42"), QStringLiteral("42"));
    EXPECT_TRUE(RequestBodyRules::isJsonBody("x", {{"content-type", "application/json"}}));
    EXPECT_FALSE(RequestBodyRules::isJsonBody("x", {{"Content-Type", "application/json"}}));
    EXPECT_FALSE(RequestBodyRules::isJsonBody("\n{", {}));
    EXPECT_TRUE(RequestBodyRules::isJsonBody(" \t[", {}));
}

TEST(RequestBodyRules, HexPreviewStopsAt512Bytes) {
    const QString hex512 = RequestBodyRules::hexPreview(QByteArray(512, '\xab'));
    EXPECT_EQ(hex512.size(), 512 * 3 - 1);
    EXPECT_FALSE(hex512.contains(QChar(0x2026)));
    const QString hex513 = RequestBodyRules::hexPreview(QByteArray(513, '\x01'));
    EXPECT_TRUE(
        hex513.endsWith(QStringLiteral("01\n\u2026 (1 more bytes \u2014 use Raw tab for full content)")));
}

TEST(RequestBodyView, ChoosesJsonTextLargeTextAndBinary) {
    struct Case {
        const char* name;
        HttpRequest req;
        B branch;
        QString subtitle;
    } cases[] = {
        {"json array", request("[1, 2]"), B::Json, {}},
        {"50,000 characters", request(QByteArray(50000, 'a')), B::Text, {}},
        {"50,001 characters", request(QByteArray(50001, 'a')), B::LargeText,
         "~48 KB \u00b7 too large to render inline"},
        {"empty", request({}), B::Empty, {}},
    };
    for (const Case& c : cases) {
        RequestBodyViewInline view(c.req, Platform::Scheduler::standard());
        ASSERT_TRUE(waitUntil([&] { return view.isSettled(); })) << c.name;
        EXPECT_EQ(int(view.presentation().branch), int(c.branch)) << c.name;
        EXPECT_EQ(view.presentation().cardSubtitle, c.subtitle) << c.name;
    }
}

TEST(RequestBodyView, RevealFlagsResetWhenTheBodySizeChanges) {
    RequestBodyViewInline view(request(QByteArray(513, '\x80')), Platform::Scheduler::standard());
    ASSERT_TRUE(waitUntil([&] { return view.isSettled(); }));
    ASSERT_EQ(int(view.presentation().branch), int(B::Binary));
    EXPECT_TRUE(view.hexText().isEmpty());
    view.revealHex();
    EXPECT_TRUE(view.hexVisible());
    EXPECT_TRUE(view.hexText().contains(QStringLiteral("(1 more bytes")));
    view.setRequest(request(QByteArray(600, '\x80')));
    EXPECT_FALSE(view.hexVisible());

    RequestBodyViewInline text(request(QByteArray(60000, 'a')), Platform::Scheduler::standard());
    ASSERT_TRUE(waitUntil([&] { return text.isSettled(); }));
    text.revealLargeText();
    EXPECT_EQ(int(text.presentation().branch), int(B::Text));
    text.setRequest(request(QByteArray(60001, 'a')));
    ASSERT_TRUE(waitUntil([&] { return text.isSettled(); }));
    EXPECT_FALSE(text.largeTextVisible());
    EXPECT_EQ(int(text.presentation().branch), int(B::LargeText));
}

} // namespace
