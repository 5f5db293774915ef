#include "Traffic/TrafficPush.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct Case {
    const char* what;
    std::string payload;
    bool readable;
    std::optional<qint64> seq = std::nullopt;
    std::optional<qint64> after = std::nullopt;
    bool cleared = false;
    QList<QString> removed = {};
    std::string entries = "";
};

} // namespace

TEST(TrafficPush, ReadsEachFormAndRefusesWhatIsNotOne) {
    const std::string one = R"({"id":"e1","request":{"url":"http://x/{]\"}"}})";
    const Case cases[] = {
        {"a bare array", " [" + one + "] ", true, std::nullopt, std::nullopt, false, {}, "[" + one + "] "},
        {"a whole list", R"({"seq":7,"entries":[)" + one + "]}", true, 7, std::nullopt, false, {}, "[" + one + "]"},
        {"changes", R"({"seq":8,"after":7,"cleared":true,"removed":["e1","e2"],"entries":[]})", true, 8, 7, true,
         {"e1", "e2"}, "[]"},
        {"changes, spaced, keys in another order",
         "\n{ \"entries\" : [" + one + "] , \"removed\":[], \"after\":3, \"seq\" : 4 }\n", true, 4, 3, false, {},
         "[" + one + "]"},
        {"unknown keys", R"({"seq":1,"later":{"a":[1,"]"]},"entries":[]})", true, 1, std::nullopt, false, {}, "[]"},
        {"escaped backslashes before a closing quote",
         R"({"seq":5,"note":"a\\","entries":["\\\"]}\\"]})", true, 5, std::nullopt, false, {},
         R"(["\\\"]}\\"])"},
        {"a long string holding escaped quotes and brackets",
         R"({"seq":6,"entries":[")" + std::string(5000, 'x') + R"(\"{[\"\\"],"later":"}"})", true, 6,
         std::nullopt, false, {}, R"([")" + std::string(5000, 'x') + R"(\"{[\"\\"])"},
        {"no number", R"({"entries":[]})", false},
        {"no entries", R"({"seq":1,"after":0,"removed":[]})", false},
        {"a negative number", R"({"seq":-1,"entries":[]})", false},
        {"entries not an array", R"({"seq":1,"entries":{}})", false},
        {"a removed id not a string", R"({"seq":2,"after":1,"removed":[3],"entries":[]})", false},
        {"cut short", R"({"seq":2,"after":1,"entries":[{"id":"e1")", false},
        {"cut short after an escaping backslash", R"({"seq":2,"after":1,"entries":["e1\)", false},
        {"a string never closed", R"({"seq":2,"after":1,"entries":["e1]})", false},
        {"a key never closed", R"({"seq":2,"after)", false},
        {"trailing text", R"({"seq":1,"entries":[]} x)", false},
        {"not JSON", "not json", false},
    };
    for (const Case& c : cases) {
        const auto push = TrafficPush::read(QByteArrayView(c.payload.data(), qsizetype(c.payload.size())));
        ASSERT_EQ(push.has_value(), c.readable) << c.what;
        if (!push) {
            continue;
        }
        EXPECT_EQ(push->seq, c.seq) << c.what;
        EXPECT_EQ(push->after, c.after) << c.what;
        EXPECT_EQ(push->isChanges(), c.after.has_value()) << c.what;
        EXPECT_EQ(push->cleared, c.cleared) << c.what;
        EXPECT_EQ(push->removed, c.removed) << c.what;
        EXPECT_EQ(push->entries.toByteArray().toStdString(), c.entries) << c.what;
        if (c.what != std::string("changes, spaced, keys in another order")) {
            EXPECT_EQ(TrafficPush::holdsChanges(QByteArrayView(c.payload.data(), qsizetype(c.payload.size()))),
                      c.after.has_value())
                << c.what;
        }
    }
}
