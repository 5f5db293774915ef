#include "pipeline/RewriteEdits.h"

#include "pipeline/BodyPolicy.h"
#include "pipeline/MessageBody.h"
#include "rules/CompiledRules.h"
#include "rules/RuleMatches.h"

#include "codec/tests/Fixtures.h"

#include <boost/beast/http.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace {

namespace http = boost::beast::http;
using namespace ostrevo::core;
using pipeline::MessageBody;
using pipeline::StatusLine;

const rules::RequestView kRequest{
    "GET", "http://api.example.test/v1/items?x=1", "api.example.test", "/v1/items?x=1", "http", 80};

// A rule with one side's edit; the other side left empty.
std::string rule(const std::string& side, const std::string& edit, const std::string& extra = "") {
    const std::string empty = R"({"add_headers":[],"replace_headers":[],"remove_headers":[]})";
    return R"({"id":"r","name":"r","is_enabled":true,"url_pattern":"api.example.test")" + extra +
           R"(,"request":)" + (side == "request" ? edit : empty) + R"(,"response":)" +
           (side == "response" ? edit : empty) + "}";
}

std::shared_ptr<const std::vector<rules::RewriteRule>> readRules(const std::string& array) {
    auto read = rules::readRewriteRules(array.c_str());
    EXPECT_TRUE(read.has_value()) << array;
    return std::make_shared<const std::vector<rules::RewriteRule>>(
        read.value_or(std::vector<rules::RewriteRule>{}));
}

rules::CompiledRules compiled(const std::string& array) {
    rules::CompiledRules c;
    c.rewrite = readRules(array);
    return c;
}

// The response as a client would read it after every matching rule ran.
std::string deliveredResponse(const std::string& rulesArray, HttpResponse<http::string_body> res,
                              bool buffered = true) {
    const auto rules = compiled(rulesArray);
    StatusLine status{static_cast<int>(res.result_int()), std::string(res.reason())};
    MessageBody body(res, res.body());
    rules::forEachRewriteRule(rules, kRequest, [&](const rules::RewriteRule& r) {
        pipeline::applyResponseEdits(r, status, res, buffered ? &body : nullptr);
    });
    res.result(static_cast<unsigned>(status.code));
    res.reason(status.reason);
    std::ostringstream out;
    out << res.base() << body.bytes();
    return out.str();
}

HttpResponse<http::string_body> response(std::initializer_list<std::pair<const char*, const char*>> headers,
                                         std::string body) {
    HttpResponse<http::string_body> res{http::status::ok, 11};
    for (const auto& [name, value] : headers)
        res.insert(name, value);
    res.body() = std::move(body);
    return res;
}

TEST(RewriteEdits, ResponseEditsInOrderAsTheClientReadsThem) {
    struct Case {
        const char* name;
        std::string rules;
        HttpResponse<http::string_body> in;
        std::string wire;
    };
    const Case cases[] = {
        {"remove drops every line of the name, any case",
         "[" +
             rule("response", R"({"add_headers":[],"replace_headers":[],"remove_headers":["set-COOKIE"]})") +
             "]",
         response({{"Set-Cookie", "a=1"}, {"X-Other", "1"}, {"set-cookie", "b=2"}}, ""),
         "HTTP/1.1 200 OK\r\nX-Other: 1\r\n\r\n"},
        {"replace leaves one line in the rule's spelling",
         "[" +
             rule(
                 "response",
                 R"({"add_headers":[],"replace_headers":[{"name":"Cache-Control","value":"no-store"}],"remove_headers":[]})") +
             "]",
         response({{"cache-control", "max-age=60"}, {"CACHE-CONTROL", "public"}}, ""),
         "HTTP/1.1 200 OK\r\nCache-Control: no-store\r\n\r\n"},
        {"replace adds the header when missing",
         "[" +
             rule(
                 "response",
                 R"({"add_headers":[],"replace_headers":[{"name":"X-New","value":"v"}],"remove_headers":[]})") +
             "]",
         response({}, ""), "HTTP/1.1 200 OK\r\nX-New: v\r\n\r\n"},
        {"add skipped when a line of that name exists",
         "[" +
             rule(
                 "response",
                 R"({"add_headers":[{"name":"x-tag","value":"rule"},{"name":"X-Fresh","value":"f"}],"replace_headers":[],"remove_headers":[]})") +
             "]",
         response({{"X-Tag", "origin"}}, ""), "HTTP/1.1 200 OK\r\nX-Tag: origin\r\nX-Fresh: f\r\n\r\n"},
        {"remove runs before add, so add then applies",
         "[" +
             rule(
                 "response",
                 R"({"add_headers":[{"name":"X-Tag","value":"rule"}],"replace_headers":[],"remove_headers":["x-tag"]})") +
             "]",
         response({{"X-Tag", "origin"}}, ""), "HTTP/1.1 200 OK\r\nX-Tag: rule\r\n\r\n"},
        {"status override with the standard reason",
         "[" +
             rule("response",
                  R"({"add_headers":[],"replace_headers":[],"remove_headers":[],"status_code":418})") +
             "]",
         response({}, ""), "HTTP/1.1 418 I'm a teapot\r\n\r\n"},
        {"status override out of range ignored",
         "[" +
             rule("response",
                  R"({"add_headers":[],"replace_headers":[],"remove_headers":[],"status_code":101})") +
             "]",
         response({}, ""), "HTTP/1.1 200 OK\r\n\r\n"},
        {"rules run in list order, each seeing the previous change",
         "[" +
             rule(
                 "response",
                 R"({"add_headers":[],"replace_headers":[{"name":"X-Step","value":"one"}],"remove_headers":[],"body":{"mode":"append","replace_with":"1"}})") +
             "," +
             rule(
                 "response",
                 R"({"add_headers":[{"name":"X-Step","value":"ignored"}],"replace_headers":[],"remove_headers":[],"body":{"mode":"append","replace_with":"2"}})") +
             "]",
         response({{"Content-Length", "4"}}, "body"),
         "HTTP/1.1 200 OK\r\nX-Step: one\r\nContent-Length: 6\r\n\r\nbody12"},
        {"a rule for another host does nothing",
         R"([{"id":"r","name":"r","is_enabled":true,"url_pattern":"other.test","request":{"add_headers":[],"replace_headers":[],"remove_headers":[]},"response":{"add_headers":[{"name":"X","value":"1"}],"replace_headers":[],"remove_headers":[],"status_code":500}}])",
         response({}, ""), "HTTP/1.1 200 OK\r\n\r\n"},
        {"a disabled rule does nothing",
         R"([{"id":"r","name":"r","is_enabled":false,"url_pattern":"api.example.test","request":{"add_headers":[],"replace_headers":[],"remove_headers":[]},"response":{"add_headers":[{"name":"X","value":"1"}],"replace_headers":[],"remove_headers":[]}}])",
         response({}, ""), "HTTP/1.1 200 OK\r\n\r\n"},
        {"a rule for another method does nothing",
         "[" +
             rule("response",
                  R"({"add_headers":[{"name":"X","value":"1"}],"replace_headers":[],"remove_headers":[]})",
                  R"(,"method":"post")") +
             "]",
         response({}, ""), "HTTP/1.1 200 OK\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(deliveredResponse(c.rules, c.in), c.wire);
    }
}

TEST(RewriteEdits, BodyModesOnTheDecodedBody) {
    auto bodyRule = [](const std::string& bodyJson) {
        return "[" +
               rule("response", R"({"add_headers":[],"replace_headers":[],"remove_headers":[],"body":)" +
                                    bodyJson + "}") +
               "]";
    };
    struct Case {
        const char* name;
        std::string body;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"replace", R"({"mode":"replace","replace_with":"new"})", "old body", "new"},
        {"prepend", R"({"mode":"prepend","replace_with":">>"})", "body", ">>body"},
        {"append", R"({"mode":"append","replace_with":"<<"})", "body", "body<<"},
        {"every occurrence", R"({"mode":"findAndReplace","find":"a","replace_with":"xy"})", "banana",
         "bxynxynxy"},
        {"non-overlapping, left to right", R"({"mode":"findAndReplace","find":"aa","replace_with":"b"})",
         "aaaaa", "bba"},
        {"replacement not searched again", R"({"mode":"findAndReplace","find":"a","replace_with":"aa"})",
         "aXa", "aaXaa"},
        {"case-sensitive", R"({"mode":"findAndReplace","find":"Hello","replace_with":"Bye"})", "hello Hello",
         "hello Bye"},
        {"bytes past a NUL", R"({"mode":"findAndReplace","find":"b","replace_with":"c"})",
         std::string("a\0b", 3), std::string("a\0c", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string wire = deliveredResponse(
            bodyRule(c.body),
            response({{"Content-Encoding", "gzip"}, {"Content-Type", "text/plain"}}, fixtures::gzip(c.in)));
        EXPECT_EQ(wire, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                            std::to_string(c.out.size()) + "\r\n\r\n" + c.out);
    }
}

TEST(RewriteEdits, BodiesLeftAsReceivedWhenNoEditApplies) {
    const std::string gz = fixtures::gzip("nothing to find here");
    const std::string findRule =
        "[" +
        rule(
            "response",
            R"({"add_headers":[{"name":"X-Seen","value":"1"}],"replace_headers":[],"remove_headers":[],"body":{"mode":"findAndReplace","find":"absent","replace_with":"x"}})") +
        "]";
    const std::string replaceRule =
        "[" +
        rule(
            "response",
            R"({"add_headers":[{"name":"X-Seen","value":"1"}],"replace_headers":[],"remove_headers":[],"body":{"mode":"replace","replace_with":"x"}})") +
        "]";
    struct Case {
        const char* name;
        std::string rules;
        HttpResponse<http::string_body> in;
        bool buffered;
        std::string wire;
    };
    const Case cases[] = {
        {"find without a match keeps bytes and coding", findRule,
         response({{"Content-Encoding", "gzip"}}, gz), true,
         "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nX-Seen: 1\r\n\r\n" + gz},
        {"undecodable: body edit skipped, headers still edited", replaceRule,
         response({{"Content-Encoding", "gzip"}}, "not gzip"), true,
         "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nX-Seen: 1\r\n\r\nnot gzip"},
        {"streamed: body edit skipped, headers still edited", replaceRule,
         response({{"Content-Encoding", "gzip"}, {"Transfer-Encoding", "chunked"}}, gz), false,
         "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nTransfer-Encoding: chunked\r\nX-Seen: 1\r\n\r\n" + gz},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(deliveredResponse(c.rules, c.in, c.buffered), c.wire);
    }
}

TEST(RewriteEdits, RequestSideEditsHeadersAndBody) {
    const auto rules = compiled(
        "[" +
        rule(
            "request",
            R"({"add_headers":[{"name":"X-Added","value":"1"}],"replace_headers":[{"name":"authorization","value":"Bearer t"}],"remove_headers":["cookie"],"body":{"mode":"findAndReplace","find":"\"n\":1","replace_with":"\"n\":2"}})",
            R"(,"response":{"add_headers":[{"name":"X-Response-Only","value":"1"}],"replace_headers":[],"remove_headers":[]})") +
        "]");
    HttpRequest<http::string_body> req{http::verb::post, "/v1/items?x=1", 11};
    req.set(http::field::host, "api.example.test");
    req.insert("Cookie", "a=1");
    req.insert("Authorization", "Basic old");
    req.set(http::field::content_encoding, "br");
    req.set(http::field::content_length, "99");
    MessageBody body(req, fixtures::brotli(R"({"n":1})"));
    rules::forEachRewriteRule(
        rules, kRequest, [&](const rules::RewriteRule& r) { pipeline::applyRequestEdits(r, req, &body); });
    std::ostringstream out;
    out << req.base() << body.bytes();
    EXPECT_EQ(out.str(), "POST /v1/items?x=1 HTTP/1.1\r\nHost: api.example.test\r\nauthorization: Bearer "
                         "t\r\nX-Added: 1\r\nContent-Length: 7\r\n\r\n{\"n\":2}");
}

TEST(RewriteEdits, BodyEditsDecideWhatIsHeldWhole) {
    const std::string both =
        "[" +
        rule(
            "request",
            R"({"add_headers":[],"replace_headers":[],"remove_headers":[],"body":{"mode":"append","replace_with":"x"}})") +
        "]";
    const std::string headersOnly =
        "[" +
        rule("response",
             R"({"add_headers":[{"name":"X","value":"1"}],"replace_headers":[],"remove_headers":[]})") +
        "]";
    const std::string emptyFind =
        "[" +
        rule(
            "response",
            R"({"add_headers":[],"replace_headers":[],"remove_headers":[],"body":{"mode":"findAndReplace","find":"","replace_with":"x"}})") +
        "]";
    const std::string responseBody =
        "[" +
        rule(
            "response",
            R"({"add_headers":[],"replace_headers":[],"remove_headers":[],"body":{"mode":"prepend","replace_with":"x"}})") +
        "]";
    const std::string elsewhere =
        R"([{"id":"r","name":"r","is_enabled":true,"url_pattern":"other.test","request":{"add_headers":[],"replace_headers":[],"remove_headers":[],"body":{"mode":"replace","replace_with":"x"}},"response":{"add_headers":[],"replace_headers":[],"remove_headers":[],"body":{"mode":"replace","replace_with":"x"}}}])";
    struct Case {
        const char* name;
        std::string rules;
        bool request;
        bool response;
    };
    const Case cases[] = {
        {"request body edit", both, true, false},
        {"response body edit", responseBody, false, true},
        {"header edits only", headersOnly, false, false},
        {"empty find edits nothing", emptyFind, false, false},
        {"rule for another host", elsewhere, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rules = compiled(c.rules);
        BodyNeeds needs;
        const auto matching = rules::findRuleMatches(rules, kRequest).rewrite;
        needs.requestBodyEdit = pipeline::rewritesBody(matching, MessageSide::request);
        needs.responseBodyEdit = pipeline::rewritesBody(matching, MessageSide::response);
        EXPECT_EQ(needsWholeBody(needs, MessageSide::request, "application/json"), c.request);
        EXPECT_EQ(needsWholeBody(needs, MessageSide::response, "application/json"), c.response);
        // Streams by nature are relayed as they arrive whatever the rules want.
        EXPECT_FALSE(needsWholeBody(needs, MessageSide::response, "text/event-stream"));
    }
}

} // namespace
