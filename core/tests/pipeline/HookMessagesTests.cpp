#include "pipeline/HookMessages.h"

#include "pipeline/MessageBody.h"

#include "codec/tests/Fixtures.h"

#include <boost/beast/http.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <sstream>

namespace {

namespace http = boost::beast::http;
using namespace ostrevo::core::pipeline;
using ostrevo::core::HttpRequest;
using ostrevo::core::HttpResponse;
using json = nlohmann::json;
using namespace std::string_literals;

const std::string kPng =
    fixtures::bytes({0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0xff, 0xfe});

// What a script does: read the argument, change some of it, answer the whole object.
std::string scriptAnswer(const std::string& argument, const std::function<void(json&)>& change) {
    json j = json::parse(argument);
    change(j);
    return j.dump();
}

struct Request {
    std::string url = "http://api.example.test/items?x=1";
    std::string method = "POST";
    HttpRequest<http::empty_body> head{http::verb::post, "/items?x=1", 11};
    std::string raw;

    std::string onWire(const MessageBody& body) const {
        std::ostringstream out;
        auto copy = head;
        copy.method_string(method);
        out << copy.base() << body.bytes();
        return out.str();
    }
};

Request gzipJsonRequest() {
    Request r;
    r.head.set(http::field::host, "api.example.test");
    r.head.insert("Cookie", "a=1");
    r.head.insert("X-Multi", "one");
    r.head.insert("x-multi", "two");
    r.head.set(http::field::content_encoding, "gzip");
    r.raw = fixtures::gzip(R"({"n":1})");
    r.head.set(http::field::content_length, std::to_string(r.raw.size()));
    return r;
}

TEST(HookMessages, RequestArgumentShowsOneValuePerNameAndTheDecodedBody) {
    Request r = gzipJsonRequest();
    MessageBody body(r.head, r.raw);
    const HookMessage m = requestHookMessage(r.url, r.method, r.head, body);
    EXPECT_EQ(
        m.json,
        R"({"url":"http://api.example.test/items?x=1","method":"POST","headers":{"Host":"api.example.test",)"
        R"("Cookie":"a=1","X-Multi":"one, two","Content-Encoding":"gzip","Content-Length":")" +
            std::to_string(r.raw.size()) + R"("},"body":"{\"n\":1}"})");
}

TEST(HookMessages, BodyStringsAreValidUtf8) {
    struct Case {
        const char* name;
        const char* encoding;
        std::string raw;
        std::string sent; // the body string the hook receives
    };
    const Case cases[] = {
        {"utf-8 kept", "", "caf\xc3\xa9 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xf0\x9f\x98\x80"},
        {"lone high byte", "",
         "a\xff"
         "b",
         "a\xef\xbf\xbd"
         "b"},
        {"cut sequence is one replacement", "",
         "a\xe2\x82"
         "b",
         "a\xef\xbf\xbd"
         "b"},
        {"surrogate half", "", "\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"overlong slash", "", "\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},
        {"past U+10FFFF", "", "\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"NUL travels", "", "a\0b"s, "a\0b"s},
        {"decoded before reading", "br", fixtures::brotli("caf\xc3\xa9"), "caf\xc3\xa9"},
        {"undecodable: the raw bytes as text", "gzip", "not\xffgzip", "not\xef\xbf\xbdgzip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpResponse<http::empty_body> res{http::status::ok, 11};
        if (*c.encoding)
            res.set(http::field::content_encoding, c.encoding);
        MessageBody body(res, c.raw);
        const HookMessage m = responseHookMessage(200, res, body);
        EXPECT_EQ(m.body, c.sent);
        EXPECT_EQ(json::parse(m.json).at("body").get<std::string>(), c.sent);
    }
}

TEST(HookMessages, RequestAnswersChangeOnlyWhatTheyValidlyChange) {
    const Request base = gzipJsonRequest();
    const std::string untouched = base.onWire(MessageBody(base.head, base.raw));
    const std::string head = "POST /items?x=1 HTTP/1.1\r\nHost: api.example.test\r\n";
    struct Case {
        const char* name;
        std::function<void(json&)> change;
        std::string url;  // expected; "" = unchanged
        std::string wire; // expected; "" = unchanged
    };
    const Case cases[] = {
        {"echo keeps every line and the gzip bytes", [](json&) {}, "", ""},
        {"new url", [](json& j) { j["url"] = "https://other.test:8443/p"; }, "https://other.test:8443/p", ""},
        {"url not absolute http", [](json& j) { j["url"] = "ftp://other.test/"; }, "", ""},
        {"url with a line break", [](json& j) { j["url"] = "http://other.test/\r\nX: 1"; }, "", ""},
        {"url of the wrong type", [](json& j) { j["url"] = 5; }, "", ""},
        {"method", [](json& j) { j["method"] = "PUT"; }, "", "PUT" + untouched.substr(4)},
        {"method not a token", [](json& j) { j["method"] = "GET /x HTTP/1.1\r\n"; }, "", ""},
        {"headers not an object", [](json& j) { j["headers"] = "x"; }, "", ""},
        {"a header value not a string",
         [](json& j) {
             j["headers"]["Cookie"] = 1;
             j["headers"]["X-New"] = "n";
         },
         "", ""},
        {"body of the wrong type", [](json& j) { j["body"] = json::array(); }, "", ""},
        {"missing keys keep everything",
         [](json& j) {
             j = json::object();
             j["headers"] = json::parse(
                 R"({"Host":"api.example.test","Cookie":"a=1","X-Multi":"one, two","Content-Encoding":"gzip"})");
         },
         "", ""},
        {"changed header replaces its lines; a new one is added; a missing one removed",
         [](json& j) {
             j["headers"]["X-Multi"] = "three";
             j["headers"]["X-New"] = "n";
             j["headers"].erase("Cookie");
         },
         "",
         head + "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(base.raw.size()) +
             "\r\nX-Multi: three\r\nX-New: n\r\n\r\n" + base.raw},
        {"a header that would split the message is dropped, the old one kept",
         [](json& j) {
             j["headers"]["Cookie"] = "a=1\r\nX-Injected: 1";
             j["headers"]["Bad Name"] = "v";
             j["headers"]["X-Nul"] = "a\0b"s;
         },
         "", ""},
        {"framing stays the engine's",
         [](json& j) {
             j["headers"]["Content-Length"] = "1";
             j["headers"]["Transfer-Encoding"] = "chunked";
         },
         "", ""},
        {"new body goes out plain with its length", [](json& j) { j["body"] = R"({"n":2})"; }, "",
         head + "Cookie: a=1\r\nX-Multi: one\r\nx-multi: two\r\nContent-Length: 7\r\n\r\n{\"n\":2}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Request r = base;
        MessageBody body(r.head, r.raw);
        const HookMessage sent = requestHookMessage(r.url, r.method, r.head, body);
        const std::string answer = scriptAnswer(sent.json, c.change);
        EXPECT_TRUE(applyRequestHookResult(answer, sent, r.url, r.method, r.head, body));
        EXPECT_EQ(r.url, c.url.empty() ? base.url : c.url);
        EXPECT_EQ(r.onWire(body), c.wire.empty() ? untouched : c.wire);
    }
}

TEST(HookMessages, AnEchoedUrlKeepsBytesThatWereNotUtf8) {
    Request r = gzipJsonRequest();
    r.url = "http://api.example.test/caf\xe9";
    MessageBody body(r.head, r.raw);
    const HookMessage sent = requestHookMessage(r.url, r.method, r.head, body);
    EXPECT_EQ(json::parse(sent.json).at("url"), "http://api.example.test/caf\xef\xbf\xbd");
    ASSERT_TRUE(applyRequestHookResult(sent.json, sent, r.url, r.method, r.head, body));
    EXPECT_EQ(r.url, "http://api.example.test/caf\xe9");
}

TEST(HookMessages, UnreadableAnswersChangeNothing) {
    for (std::string answer :
         {"", "not json", "[]", "\"text\"", "{\"url\":", "null", "{\"body\":\"\xff\"}"}) {
        SCOPED_TRACE(answer);
        Request r = gzipJsonRequest();
        const Request before = r;
        MessageBody body(r.head, r.raw);
        const HookMessage sent = requestHookMessage(r.url, r.method, r.head, body);
        EXPECT_FALSE(applyRequestHookResult(answer, sent, r.url, r.method, r.head, body));
        EXPECT_EQ(r.onWire(body), before.onWire(MessageBody(before.head, before.raw)));
    }
}

std::string responseOnWire(const StatusLine& status, HttpResponse<http::empty_body> res,
                           const MessageBody& body) {
    res.result(static_cast<unsigned>(status.code));
    res.reason(status.reason);
    std::ostringstream out;
    out << res.base() << body.bytes();
    return out.str();
}

TEST(HookMessages, ResponseAnswers) {
    HttpResponse<http::empty_body> base{http::status::ok, 11};
    base.set(http::field::content_type, "image/png");
    base.insert("Set-Cookie", "a=1; Path=/");
    base.insert("Set-Cookie", "b=2");
    base.set(http::field::content_length, std::to_string(kPng.size()));
    const std::string pngHead =
        "Content-Type: image/png\r\nSet-Cookie: a=1; Path=/\r\nSet-Cookie: b=2\r\nContent-Length: 14\r\n\r\n";
    struct Case {
        const char* name;
        std::function<void(json&)> change;
        std::string wire;
    };
    const Case cases[] = {
        {"echo: PNG bytes and both Set-Cookie lines kept", [](json&) {},
         "HTTP/1.1 200 OK\r\n" + pngHead + kPng},
        {"status with its standard reason", [](json& j) { j["statusCode"] = 201; },
         "HTTP/1.1 201 Created\r\n" + pngHead + kPng},
        {"1xx keeps the original", [](json& j) { j["statusCode"] = 101; },
         "HTTP/1.1 200 OK\r\n" + pngHead + kPng},
        {"past 999 keeps the original", [](json& j) { j["statusCode"] = 1000; },
         "HTTP/1.1 200 OK\r\n" + pngHead + kPng},
        {"huge keeps the original", [](json& j) { j["statusCode"] = 18446744073709551615ULL; },
         "HTTP/1.1 200 OK\r\n" + pngHead + kPng},
        {"text keeps the original", [](json& j) { j["statusCode"] = "201"; },
         "HTTP/1.1 200 OK\r\n" + pngHead + kPng},
        {"fraction keeps the original", [](json& j) { j["statusCode"] = 201.5; },
         "HTTP/1.1 200 OK\r\n" + pngHead + kPng},
        {"changed cookies become one line each",
         [](json& j) { j["headers"]["Set-Cookie"] = "a=1; Path=/\nc=3"; },
         "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 14\r\nSet-Cookie: a=1; "
         "Path=/\r\nSet-Cookie: c=3\r\n\r\n" +
             kPng},
        {"new text body", [](json& j) { j["body"] = "hi"; },
         "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nSet-Cookie: a=1; Path=/\r\nSet-Cookie: "
         "b=2\r\nContent-Length: 2\r\n\r\nhi"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto res = base;
        StatusLine status{200, "OK"};
        MessageBody body(res, kPng);
        const HookMessage sent = responseHookMessage(status.code, res, body);
        EXPECT_EQ(json::parse(sent.json).at("headers").at("Set-Cookie"), "a=1; Path=/\nb=2");
        EXPECT_TRUE(applyResponseHookResult(scriptAnswer(sent.json, c.change), sent, status, res, body));
        EXPECT_EQ(responseOnWire(status, res, body), c.wire);
    }
}

TEST(HookMessages, GzipBodyReturnedUnchangedKeepsItsBytesAndCoding) {
    HttpResponse<http::empty_body> res{http::status::ok, 11};
    res.set(http::field::content_encoding, "gzip");
    res.set(http::field::transfer_encoding, "chunked");
    const std::string gz = fixtures::gzip("{\"compressed\":true}");
    MessageBody body(res, gz);
    StatusLine status{200, "OK"};
    const HookMessage sent = responseHookMessage(200, res, body);
    EXPECT_EQ(sent.body, "{\"compressed\":true}");
    ASSERT_TRUE(applyResponseHookResult(sent.json, sent, status, res, body));
    EXPECT_EQ(responseOnWire(status, res, body),
              "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n" + gz);
}

} // namespace
