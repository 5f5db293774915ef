#include "http/HeaderSafety.h"

#include <boost/beast/http.hpp>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

namespace http = boost::beast::http;
using namespace ostrevo::core::wire;
using ostrevo::core::HttpResponse;
using namespace std::string_literals;

std::string headOnWire(const HttpResponse<http::empty_body>& res) {
    std::ostringstream out;
    out << res.base();
    return out.str();
}

TEST(HeaderSafety, OnlySafeHeadersReachTheWire) {
    struct Case {
        std::string name;
        std::string value;
        bool kept;
    };
    const Case cases[] = {
        {"X-Ok", "plain value", true},
        {"X-Tokens!#$%&'*+-.^_`|~", "v", true},
        {"X-Empty", "", true},
        {"X-Utf8", "caf\xc3\xa9", true},
        {"X-Split", "a\r\nInjected: yes", false},
        {"X-Lf", "a\nb", false},
        {"X-Cr", "a\rb", false},
        {"X-Nul", "a\0b"s, false},
        {"Bad Name", "v", false},
        {"Bad:Name", "v", false},
        {"", "v", false},
        {"X-Name\r\nInjected", "v", false},
        {"X-(paren)", "v", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpResponse<http::empty_body> res{http::status::ok, 11};
        EXPECT_EQ(setHeaderSafely(res, c.name, c.value), c.kept);
        EXPECT_EQ(addHeaderSafely(res, c.name, c.value), c.kept);
        const std::string wire = headOnWire(res);
        if (c.kept) {
            EXPECT_EQ(std::distance(res.find(c.name), res.end()), 2);
        } else {
            EXPECT_EQ(wire, "HTTP/1.1 200 OK\r\n\r\n");
        }
    }
}

TEST(HeaderSafety, SetReplacesEveryLineOfTheNameAddKeepsThem) {
    HttpResponse<http::empty_body> res{http::status::ok, 11};
    res.insert("Set-Cookie", "a=1");
    res.insert("set-cookie", "b=2");
    addHeaderSafely(res, "SET-COOKIE", "c=3");
    EXPECT_EQ(headOnWire(res),
              "HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nset-cookie: b=2\r\nSET-COOKIE: c=3\r\n\r\n");
    setHeaderSafely(res, "Set-Cookie", "only=1");
    EXPECT_EQ(headOnWire(res), "HTTP/1.1 200 OK\r\nSet-Cookie: only=1\r\n\r\n");
}

TEST(HeaderSafety, MethodsAndUrls) {
    EXPECT_TRUE(isMethodToken("GET"));
    EXPECT_TRUE(isMethodToken("PROPFIND"));
    EXPECT_FALSE(isMethodToken(""));
    EXPECT_FALSE(isMethodToken("GET /evil HTTP/1.1\r\nX:"));
    EXPECT_FALSE(isMethodToken("PO ST"));

    struct Case {
        std::string url;
        bool ok;
    };
    const Case cases[] = {
        {"http://example.test/", true},
        {"https://example.test", true},
        {"HTTPS://Example.test:8443/p?q=1#f", true},
        {"http://[::1]:8080/x", true},
        {"http://user@example.test/", true},
        {"ftp://example.test/", false},
        {"example.test/path", false},
        {"/relative", false},
        {"http://", false},
        {"http:///path", false},
        {"http://example.test:0/", false},
        {"http://example.test:65536/", false},
        {"http://example.test:x/", false},
        {"http://example.test/a b", false},
        {"http://example.test/\r\nX: y", false},
        {"http://exa\0mple.test/"s, false},
        {"http://::1/", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isAbsoluteHttpUrl(c.url), c.ok) << c.url;
}

TEST(HeaderSafety, ReasonPhrasesNeverSplitTheStatusLine) {
    EXPECT_EQ(safeReason(404, "Nope"), "Nope");
    EXPECT_EQ(safeReason(404, ""), "");
    EXPECT_EQ(safeReason(404, "Nope\r\nX-Injected: 1"), "Not Found");
    EXPECT_EQ(safeReason(201, "a\nb"), "Created");
    EXPECT_EQ(safeReason(200, "a\0b"s), "OK");
}

TEST(HeaderSafety, StatusFallbacksPerSource) {
    struct Case {
        std::int64_t requested;
        int rewrite;  // 0: ignored
        int hook;     // original 202 kept when out of range
        int executed; // paused 504 kept when out of range
    };
    const Case cases[] = {
        {200, 200, 200, 200}, {418, 418, 418, 418},        {999, 999, 999, 999}, {199, 0, 202, 504},
        {101, 0, 202, 504},   {100, 0, 202, 504},          {1000, 0, 202, 504},  {0, 0, 202, 504},
        {-200, 0, 202, 504},  {4294967496LL, 0, 202, 504}, // 200 + 2^32 must not wrap into range
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested);
        EXPECT_EQ(rewriteStatusOverride(c.requested), c.rewrite);
        EXPECT_EQ(hookStatus(c.requested, 202), c.hook);
        EXPECT_EQ(executedStatus(c.requested, 504), c.executed);
    }
}

TEST(HeaderSafety, MapLocalStatusNamesABadCode) {
    const auto ok = mapLocalStatus(201);
    EXPECT_EQ(ok.status, 201);
    EXPECT_EQ(ok.reason, "Created");
    for (std::int64_t bad : {70000LL, 100LL, 101LL, 0LL, -1LL}) {
        const auto r = mapLocalStatus(bad);
        EXPECT_EQ(r.status, 500);
        EXPECT_EQ(r.reason, "Invalid status code " + std::to_string(bad) + " in Map Local rule");
    }
}

} // namespace
