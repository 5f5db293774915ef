#include "http/Wire.h"

#include <boost/beast/http.hpp>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

namespace http = boost::beast::http;
using namespace ostrevo::core;

// What Beast's own serializer sends for the same head: the bytes the engine sent before it wrote heads itself.
template <bool isRequest> std::string serializedByBeast(const http::header<isRequest>& head) {
    std::ostringstream out;
    out << head;
    return out.str();
}

template <bool isRequest> std::string appended(const http::header<isRequest>& head) {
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
        http::request_header<> req;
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
        http::response_header<> res;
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

// The fields a Connection header names go with it, however many it names; Upgrade stays for WebSocket.
TEST(WireHopByHop, NamedAndHopByHopFieldsGo) {
    std::string manyNames;
    for (int i = 0; i < 20; ++i)
        manyNames += (i ? ", X-N" : "X-N") + std::to_string(i);
    const auto message = [&] {
        http::request_header<> req;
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

} // namespace
