#include "http/Wire.h"

#include <boost/beast/http.hpp>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

namespace http = boost::beast::http;
using namespace ostrevo::core;

// What Beast's own serializer sends for the same head: the bytes the engine sent before it wrote heads
// itself.
template <bool isRequest> std::string serializedByBeast(const HttpHeader<isRequest>& head) {
    std::ostringstream out;
    out << head;
    return out.str();
}

template <bool isRequest> std::string appended(const HttpHeader<isRequest>& head) {
    std::string out = "kept|";
    wire::appendHead(out, head);
    return out;
}

TEST(WireHead, RequestHeadsMatchBeastByteForByte) {
    struct Case {
        const char* method;
        const char* target;
        unsigned version;
        std::vector<std::pair<std::string, std::string>> fields;
    };
    const Case cases[] = {
        {"GET", "/item", 11, {{"Host", "127.0.0.1:8080"}}},
        {"POST", "http://example.test/a?b=c", 10, {{"Host", "example.test"}, {"Content-Length", "3"}}},
        {"PURGE", "/cache", 11, {{"X-Custom", "v"}, {"x-lower", ""}, {"Accept", "a"}, {"Accept", "b"}}},
        {"OPTIONS", "*", 11, {}},
        {"GET", "", 11, {{"Host", "h"}}},
    };
    for (const auto& c : cases) {
        HttpRequestHeader req;
        req.method_string(c.method);
        req.target(c.target);
        req.version(c.version);
        for (const auto& [name, value] : c.fields)
            req.insert(name, value);
        EXPECT_EQ(appended(req), "kept|" + serializedByBeast(req)) << c.method << " " << c.target;
    }
}

TEST(WireHead, ResponseHeadsMatchBeastByteForByte) {
    struct Case {
        unsigned status;
        const char* reason;
        unsigned version;
    };
    const Case cases[] = {
        {200, "OK", 11}, {404, "", 11}, {599, "", 11}, {201, "Made It", 10}, {101, "", 11}, {999, "", 11},
    };
    for (const auto& c : cases) {
        HttpResponseHeader res;
        res.result(c.status);
        res.reason(c.reason);
        res.version(c.version);
        res.insert(http::field::content_type, "text/plain");
        res.insert("Set-Cookie", "a=1");
        res.insert("Set-Cookie", "b=2");
        res.insert(http::field::content_length, "0");
        EXPECT_EQ(appended(res), "kept|" + serializedByBeast(res)) << c.status << " " << c.reason;
    }
}

using Fields = std::vector<std::pair<std::string, std::string>>;

template <bool isRequest> void insertAll(HttpHeader<isRequest>& head, const Fields& fields) {
    for (const auto& [name, value] : fields)
        head.insert(name, value);
}

// A whole body's length written with the head is what setting it on the head and writing that sent.
TEST(WireHead, ALengthTakesThePlaceOfTheFramingFieldsAsSettingItWould) {
    struct Case {
        Fields fields;
        std::size_t length;
        std::string fieldLines; // what follows the start line
    };
    const Case cases[] = {
        {{}, 0, "Content-Length: 0\r\n\r\n"},
        {{{"Server", "s"}, {"Content-Length", "99"}, {"Date", "d"}},
         5,
         "Server: s\r\nDate: d\r\nContent-Length: 5\r\n\r\n"},
        {{{"transfer-encoding", "gzip, chunked"}, {"X-A", "1"}, {"content-length", "7"}},
         123456,
         "X-A: 1\r\nContent-Length: 123456\r\n\r\n"},
        {{{"Set-Cookie", "a"}, {"Transfer-Encoding", "chunked"}, {"Set-Cookie", "b"}, {"Trailer", "X"}},
         3,
         "Set-Cookie: a\r\nSet-Cookie: b\r\nTrailer: X\r\nContent-Length: 3\r\n\r\n"},
        {{{"Content-Length-Extra", "x"}, {"X-Transfer-Encoding", "y"}},
         1,
         "Content-Length-Extra: x\r\nX-Transfer-Encoding: y\r\nContent-Length: 1\r\n\r\n"},
    };
    for (const auto& c : cases) {
        HttpResponseHeader res;
        res.result(200);
        res.reason("OK");
        insertAll(res, c.fields);
        auto set = res;
        set.erase(http::field::transfer_encoding);
        set.set(http::field::content_length, std::to_string(c.length));
        std::string out = "kept|";
        wire::appendHead(out, res, c.length);
        EXPECT_EQ(out, appended(set)) << c.fieldLines;
        EXPECT_EQ(out, "kept|HTTP/1.1 200 OK\r\n" + c.fieldLines);

        HttpRequestHeader req;
        req.method_string("POST");
        req.target("/up");
        insertAll(req, c.fields);
        auto setReq = req;
        setReq.erase(http::field::transfer_encoding);
        setReq.set(http::field::content_length, std::to_string(c.length));
        out = "kept|";
        wire::appendHead(out, req, c.length);
        EXPECT_EQ(out, appended(setReq)) << c.fieldLines;
    }
}

// What one walk over the fields finds is what Beast's lookups answer for the same head.
TEST(WireHead, OneWalkFindsWhatBeastsLookupsFind) {
    const Fields heads[] = {
        {},
        {{"Connection", "close"}},
        {{"Connection", "keep-alive"}},
        {{"connection", "Upgrade, Keep-Alive"}},
        {{"Connection", "closed"}},
        {{"Connection", "x-a"}, {"Content-Type", "text/html"}, {"Connection", "close"}},
        {{"Content-Type", "a/b"}, {"content-type", "c/d"}, {"Content-Length", "3"}},
        {{"content-length", "0"}, {"Proxy-Connection", "close"}, {"Content-Type", ""}},
        {{"Upgrade", "websocket"}, {"Connection", "Upgrade"}, {"upgrade", "h2c"}, {"Expect", "100-continue"}},
        {{"expect", " 100-Continue "}, {"Expect", "other"}, {"Upgrade", ""}},
        // Lists written loosely or wrongly.
        {{"Connection", " CLOSE ,x"}},
        {{"Connection", ",\tKeep-Alive,"}},
        {{"Connection", "close;x=1"}},
        {{"Connection", "keep-alive x"}},
        {{"Connection", "\"close\""}},
        {{"Connection", "x, ,close"}},
        {{"Host", "a"}, {"Transfer-Encoding", "gzip"}, {"host", "b"}, {"transfer-encoding", "chunked"}},
    };
    for (const auto& fields : heads) {
        for (const unsigned version : {10u, 11u}) {
            HttpResponse<http::empty_body> res;
            res.version(version);
            insertAll(res.base(), fields);
            const auto found = wire::headFields(res);
            std::string text;
            for (const auto& [name, value] : fields)
                text += name + ": " + value + "; ";
            EXPECT_EQ(wire::keepsAlive(found, version), res.keep_alive()) << version << " " << text;
            EXPECT_EQ(found.contentLength, res.has_content_length()) << text;
            EXPECT_EQ(found.contentType, res[http::field::content_type]) << text;
            EXPECT_EQ(found.upgrade, res[http::field::upgrade]) << text;
            EXPECT_EQ(found.expect, res[http::field::expect]) << text;
            EXPECT_EQ(found.hostLines, res.count(http::field::host)) << text;
            EXPECT_EQ(found.transferEncodingLines, res.count(http::field::transfer_encoding)) << text;
        }
    }
}

// The fields a Connection header names go with it, however many it names; Upgrade stays for WebSocket.
TEST(WireHopByHop, NamedAndHopByHopFieldsGo) {
    std::string manyNames;
    for (int i = 0; i < 20; ++i)
        manyNames += (i ? ", X-N" : "X-N") + std::to_string(i);
    const auto message = [&] {
        HttpRequestHeader req;
        req.insert("Connection", "keep-alive, X-A, Upgrade, connection");
        req.insert("Connection", "X-B");
        req.insert("Connection", manyNames);
        req.insert("X-A", "1");
        req.insert("X-B", "2");
        for (int i = 0; i < 20; ++i)
            req.insert("X-N" + std::to_string(i), "n");
        req.insert("Upgrade", "websocket");
        req.insert("Keep-Alive", "timeout=5");
        req.insert("Proxy-Connection", "keep-alive");
        req.insert("TE", "trailers");
        req.insert("X-Kept", "3");
        return req;
    };
    struct Case {
        bool keepUpgrade;
        std::string left;
    };
    const Case cases[] = {
        {false, "X-Kept: 3\r\n"},
        {true, "Upgrade: websocket\r\nX-Kept: 3\r\n"},
    };
    for (const auto& c : cases) {
        auto req = message();
        wire::stripHopByHop(req, c.keepUpgrade);
        std::string left;
        for (const auto& f : req)
            left += std::string(f.name_string()) + ": " + std::string(f.value()) + "\r\n";
        EXPECT_EQ(left, c.left) << "keepUpgrade " << c.keepUpgrade;
    }
}

// Each field goes or stays by its own name, in the order the others came; a message without any of these is
// left as it is, and Proxy-Authorization goes only when asked or named.
TEST(WireHopByHop, OnlyTheFieldsThatGoLeaveInOrder) {
    using Fields = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* name;
        Fields fields;
        bool keepUpgrade;
        bool dropProxyAuthorization;
        std::string left;
    };
    const Case cases[] = {
        {"none",
         {{"Host", "h"}, {"X-A", "1"}, {"Proxy-Authorization", "p"}},
         false,
         false,
         "Host: h\r\nX-A: 1\r\nProxy-Authorization: p\r\n"},
        {"credentials asked to go",
         {{"Host", "h"}, {"Proxy-Authorization", "p"}, {"X-A", "1"}},
         false,
         true,
         "Host: h\r\nX-A: 1\r\n"},
        {"credentials named",
         {{"Proxy-Authorization", "p"}, {"Connection", "proxy-authorization"}, {"X-A", "1"}},
         false,
         false,
         "X-A: 1\r\n"},
        {"named field before its Connection",
         {{"x-late", "1"}, {"Host", "h"}, {"Connection", "close, X-Late"}, {"X-Late", "2"}, {"X-B", "3"}},
         false,
         false,
         "Host: h\r\nX-B: 3\r\n"},
        {"only a Connection",
         {{"Connection", "keep-alive"}, {"Content-Length", "2"}},
         false,
         false,
         "Content-Length: 2\r\n"},
        {"upgrade kept, named too",
         {{"Upgrade", "websocket"}, {"Connection", "Upgrade"}, {"TE", "trailers"}},
         true,
         true,
         "Upgrade: websocket\r\n"},
        {"nothing left",
         {{"Keep-Alive", "5"}, {"Trailer", "X"}, {"Proxy-Connection", "x"}},
         false,
         false,
         ""},
    };
    for (const auto& c : cases) {
        HttpRequestHeader req;
        for (const auto& [name, value] : c.fields)
            req.insert(name, value);
        wire::stripHopByHop(req, c.keepUpgrade, c.dropProxyAuthorization);
        std::string left;
        for (const auto& f : req)
            left += std::string(f.name_string()) + ": " + std::string(f.value()) + "\r\n";
        EXPECT_EQ(left, c.left) << c.name;
    }
}

// A target given apart is written where the head's own would be, as if set on the head first.
TEST(WireHead, AGivenTargetIsWrittenAsSettingItWould) {
    struct Case {
        const char* headTarget;
        const char* target;
        const std::size_t* length;
    };
    static constexpr std::size_t three = 3;
    const Case cases[] = {
        {"http://example.test/a?b=c", "/a?b=c", nullptr},
        {"http://example.test/a?b=c", "/a?b=c", &three},
        {"", "/", nullptr},
        {"/short", "/a-much-longer-target-than-the-one-the-head-holds?with=query", &three},
    };
    for (const auto& c : cases) {
        HttpRequestHeader req;
        req.method(http::verb::post);
        req.target(c.headTarget);
        req.insert("Host", "example.test");
        req.insert("Transfer-Encoding", "chunked");
        req.insert("X-After", "1");
        std::string given = "kept|";
        wire::appendHead(given, req, c.target, c.length);
        req.target(c.target);
        std::string set = "kept|";
        if (c.length)
            wire::appendHead(set, req, *c.length);
        else
            wire::appendHead(set, req);
        EXPECT_EQ(given, set) << c.target;
    }
}

} // namespace

// Where an authority sends a request: host lower-cased, IPv6 kept in brackets, the scheme's port when none
// is written; anything that names no server is refused. The in-place form leaves its outputs alone then.
TEST(WireAuthority, ServerAndPortAsARequestIsSentThere) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        std::uint16_t port;
    };
    const Case cases[] = {
        {"Example.COM", true, "example.com", 80},
        {"example.com:8080", true, "example.com", 8080},
        {"user:pw@Host.example:81", true, "host.example", 81},
        {"[::1]", true, "[::1]", 80},
        {"[2001:DB8::1]:8443", true, "[2001:db8::1]", 8443},
        {"127.0.0.1:65535", true, "127.0.0.1", 65535},
        {"host:080", true, "host", 80},
        {"host:", true, "host", 80},
        {"[::1]:", true, "[::1]", 80},
        // Only what follows the last '@' names the server: colons and slashes in credentials do not count.
        {"a@b@Host:82", true, "host", 82},
        {"user:p:w@[::1]:8080", true, "[::1]", 8080},
        {"us/er?#@host", true, "host", 80},
        {"host@", false, "", 0},
        {"a:b@c:d:80", false, "", 0},
        {"[::1]x", false, "", 0},
        {"[::1]:8 0", false, "", 0},
        {"[::1 ]", false, "", 0},
        {"host?:80", false, "", 0},
        {"host#", false, "", 0},
        {"", false, "", 0},
        {"[]", false, "", 0},
        {"[::1", false, "", 0},
        {"[::1]8080", false, "", 0},
        {"::1", false, "", 0},
        {"host:0", false, "", 0},
        {"host:65536", false, "", 0},
        {"host:8o", false, "", 0},
        {"a b:80", false, "", 0},
        {"host/path:80", false, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto a = wire::parseAuthority(c.text, 80);
        EXPECT_EQ(a.ok, c.ok);
        EXPECT_EQ(a.host, c.host);
        EXPECT_EQ(a.port, c.port);
        std::string host = "kept";
        std::uint16_t port = 1;
        EXPECT_EQ(wire::parseAuthorityInto(c.text, 80, host, port), c.ok);
        EXPECT_EQ(host, c.ok ? c.host : "kept");
        EXPECT_EQ(port, c.ok ? c.port : 1);
    }
}
