#include "pipeline/MessageBody.h"

#include "base/Limits.h"

#include "codec/tests/Fixtures.h"

#include <boost/beast/http.hpp>
#include <gtest/gtest.h>

#include <sstream>

namespace {

namespace http = boost::beast::http;
using ostrevo::core::HttpResponse;
using ostrevo::core::pipeline::MessageBody;

std::string headOnWire(const HttpResponse<http::empty_body>& res) {
    std::ostringstream out;
    out << res.base();
    return out.str();
}

HttpResponse<http::empty_body>
responseWith(std::initializer_list<std::pair<const char*, std::string>> headers) {
    HttpResponse<http::empty_body> res{http::status::ok, 11};
    for (const auto& [name, value] : headers)
        res.insert(name, value);
    return res;
}

TEST(MessageBody, DecodesEveryCodingForReading) {
    const std::string text = "{\"hello\":\"world\"}";
    struct Case {
        const char* encoding;
        std::string raw;
    };
    const Case cases[] = {
        {"", text},
        {"identity", text},
        {"gzip", fixtures::gzip(text)},
        {"GZIP", fixtures::gzip(text)},
        {"deflate", fixtures::zlibWrapped(text)},
        {"deflate", fixtures::rawDeflate(text)},
        {"br", fixtures::brotli(text)},
        {"gzip, br", fixtures::brotli(fixtures::gzip(text))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoding);
        auto res = responseWith({{"Content-Encoding", c.encoding}});
        MessageBody body(res, c.raw);
        const std::string* decoded = body.decoded();
        ASSERT_NE(decoded, nullptr);
        EXPECT_EQ(*decoded, text);
        // Reading changes nothing that goes out.
        EXPECT_FALSE(body.edited());
        EXPECT_EQ(body.bytes(), c.raw);
    }
}

TEST(MessageBody, CodingsSplitOverLinesAreUndoneInOrder) {
    const std::string text = "two lines of coding";
    auto res = responseWith({{"Content-Encoding", "gzip"}, {"Content-Encoding", "br"}});
    MessageBody body(res, fixtures::brotli(fixtures::gzip(text)));
    ASSERT_NE(body.decoded(), nullptr);
    EXPECT_EQ(*body.decoded(), text);
}

TEST(MessageBody, UndecodableBodiesOfferNothingToEdit) {
    // A bomb: well-formed gzip whose output passes the decompression limit by one byte.
    const std::string bomb = fixtures::gzip(std::string(ostrevo::core::limits::kDecompressedBytes + 1, 'a'));
    struct Case {
        const char* name;
        const char* encoding;
        std::string raw;
    };
    const Case cases[] = {
        {"corrupt gzip", "gzip", "definitely not gzip"},
        {"unknown coding", "compress", "whatever"},
        {"cut brotli", "br", fixtures::brotli(std::string(5000, 'x')).substr(0, 6)},
        {"over the limit", "gzip", bomb},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto res = responseWith({{"Content-Encoding", c.encoding}});
        MessageBody body(res, c.raw);
        EXPECT_EQ(body.decoded(), nullptr);
        EXPECT_EQ(body.bytes(), c.raw);
        EXPECT_EQ(headOnWire(res),
                  std::string("HTTP/1.1 200 OK\r\nContent-Encoding: ") + c.encoding + "\r\n\r\n");
    }
}

TEST(MessageBody, AnEditGoesOutPlainWithItsOwnLength) {
    const std::string text = "original text";
    auto res = responseWith({{"Content-Type", "text/plain"},
                             {"Content-Encoding", "gzip"},
                             {"Transfer-Encoding", "chunked"},
                             {"Content-Length", "999"},
                             {"X-Kept", "yes"}});
    MessageBody body(res, fixtures::gzip(text));
    body.replace(*body.decoded() + " and more", res);
    EXPECT_TRUE(body.edited());
    EXPECT_EQ(body.bytes(), "original text and more");
    EXPECT_EQ(headOnWire(res),
              "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nX-Kept: yes\r\nContent-Length: 22\r\n\r\n");
    // A later stage edits what the earlier one left.
    ASSERT_NE(body.decoded(), nullptr);
    EXPECT_EQ(*body.decoded(), "original text and more");
    body.replace("", res);
    EXPECT_EQ(body.bytes(), "");
    EXPECT_EQ(res[http::field::content_length], "0");
}

TEST(MessageBody, AnUndecodableBodyCanStillBeReplacedWhole) {
    auto res = responseWith({{"Content-Encoding", "gzip"}});
    MessageBody body(res, "broken");
    ASSERT_EQ(body.decoded(), nullptr);
    body.replace("fresh", res);
    EXPECT_EQ(body.bytes(), "fresh");
    EXPECT_EQ(headOnWire(res), "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n");
}

} // namespace
