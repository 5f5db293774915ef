#include "http/Heads.h"
#include "http/Wire.h"

#include <boost/beast/http.hpp>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace http = boost::beast::http;
using namespace ostrevo::core;

using Response = HttpResponse<http::empty_body>;
using Lines = std::vector<std::pair<std::string, std::string>>;

std::string onWire(const Response& res) {
    std::string out;
    wire::appendHead(out, res);
    return out;
}

std::string expected(const std::string& reason, const Lines& lines) {
    std::string out = "HTTP/1.1 299 " + reason + "\r\n";
    for (const auto& [name, value] : lines)
        out += name + ": " + value + "\r\n";
    return out + "\r\n";
}

// Field lines whose stored sizes fall on either side of every size kept apart, and past the largest.
Lines linesOfEverySize(char fill) {
    Lines lines;
    for (const std::size_t size :
         {0u, 1u, 15u, 16u, 17u, 31u, 33u, 100u, 255u, 400u, 431u, 447u, 460u, 520u, 1000u, 9000u})
        lines.emplace_back("X-Size-" + std::to_string(size), std::string(size, fill));
    return lines;
}

Response headWith(const std::string& reason, const Lines& lines) {
    Response res;
    res.version(11);
    res.result(299);
    res.reason(reason);
    for (const auto& [name, value] : lines)
        res.insert(name, value);
    return res;
}

// Heads are built, copied, changed, moved and let go on other threads than the ones that made them (the
// recorder and the I/O threads hand them about): each keeps its own bytes throughout, and blocks let go by
// one head and taken by the next never show one head's bytes in another.
TEST(HeaderStorage, HeadsKeepTheirBytesAcrossCopiesChangesAndThreads) {
    const std::string longReason(700, 'r');
    struct Case {
        std::string reason;
        char fill;
    };
    const Case cases[] = {{"Fine", 'a'}, {"B", 'b'}, {longReason, 'c'}, {std::string(17, 'q'), 'd'}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason.size());
        const Lines lines = linesOfEverySize(c.fill);
        Response original = headWith(c.reason, lines);
        const Response copy = original;
        ASSERT_EQ(onWire(original), expected(c.reason, lines));

        // Every other line goes; the rest are set to values of another size, and the reason changes.
        Lines changed;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i % 2 == 0) {
                original.erase(lines[i].first);
                continue;
            }
            const std::string value(lines[lines.size() - 1 - i].second.size(),
                                    static_cast<char>(c.fill + 10));
            original.set(lines[i].first, value);
            changed.emplace_back(lines[i].first, value);
        }
        original.reason("Changed");
        EXPECT_EQ(onWire(original), expected("Changed", changed));
        EXPECT_EQ(onWire(copy), expected(c.reason, lines));

        // Moved to a thread that changes it, makes heads of its own, lets some go there and hands one back.
        Response back;
        std::thread other([&, moved = std::move(original)]() mutable {
            moved.insert("X-There", "1");
            for (int round = 0; round < 3; ++round) {
                Response own = headWith("There", linesOfEverySize('t'));
                EXPECT_EQ(onWire(own), expected("There", linesOfEverySize('t')));
            }
            back = headWith("Made there", linesOfEverySize('m'));
            changed.emplace_back("X-There", "1");
            EXPECT_EQ(onWire(moved), expected("Changed", changed));
        });
        other.join();

        // Blocks that thread let go of never reach a head here; the one it made is let go here.
        const Response after = headWith(c.reason, lines);
        EXPECT_EQ(onWire(back), expected("Made there", linesOfEverySize('m')));
        back = Response();
        EXPECT_EQ(onWire(after), expected(c.reason, lines));
        EXPECT_EQ(onWire(copy), expected(c.reason, lines));
    }
}

} // namespace
