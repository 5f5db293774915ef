#include "Traffic/TrafficSnapshotDecoder.h"

#include <QSemaphore>
#include <QThreadPool>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <latch>
#include <string>
#include <vector>

using nlohmann::json;

namespace {

json entryJson(const std::string& id, bool answered) {
    json j{{"id", id},
           {"host", "api.example.test"},
           {"scheme", "https"},
           {"request",
            {{"method", "GET"},
             {"url", "https://api.example.test/" + id},
             {"path", "/" + id},
             {"version", "HTTP/1.1"},
             {"headers", {{"Accept", "*/*"}}},
             {"body", json::array()},
             {"timestamp", 1000}}}};
    if (answered) {
        j["response"] = {{"status_code", 200},        {"status_text", "OK"},   {"version", "HTTP/1.1"},
                         {"headers", json::object()}, {"body", json::array()}, {"timestamp", 1005}};
    }
    return j;
}

QByteArray payload(std::initializer_list<json> entries) {
    return QByteArray::fromStdString(json(entries).dump());
}

} // namespace

TEST(TrafficSnapshotDecoder, SplitsTopLevelElementsWhateverTheirStringsHold) {
    struct Case {
        const char* text;
        std::optional<std::vector<std::string>> slices;
    };
    const Case cases[] = {
        {"[]", std::vector<std::string>{}},
        {" \n[ ]\t", std::vector<std::string>{}},
        {"[1,2]", std::vector<std::string>{"1", "2"}},
        {R"([ {"a":"],[{"} , {"b":["x\"]",{}]} ])",
         std::vector<std::string>{R"({"a":"],[{"})", R"({"b":["x\"]",{}]})"}},
        {R"(["\\",3])", std::vector<std::string>{R"("\\")", "3"}},
        {"", std::nullopt},
        {"{}", std::nullopt},
        {"[1", std::nullopt},
        {"[1,]", std::nullopt},
        {"[,1]", std::nullopt},
        {"[1] x", std::nullopt},
        {"[{]", std::nullopt},
        {R"(["open])", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto slices = TrafficSnapshotDecoder::splitArray(QByteArrayView(c.text));
        ASSERT_EQ(slices.has_value(), c.slices.has_value()) << c.text;
        if (!slices) {
            continue;
        }
        std::vector<std::string> texts;
        for (const auto& s : *slices) {
            texts.emplace_back(s.data(), static_cast<std::size_t>(s.size()));
        }
        EXPECT_EQ(texts, *c.slices) << c.text;
    }
}

TEST(TrafficSnapshotDecoder, ReadsWhatAFullDecodeReads) {
    json odd = entryJson("e\"1", true);
    odd["request"]["headers"]["X-Text"] = "a],[b}{\\";
    const QByteArray text = QByteArray::fromStdString(json({odd, entryJson("e2", false)}).dump(2));
    QThreadPool pool;
    TrafficSnapshotDecoder decoder(pool);
    const auto entries = decoder.decode(text);
    const auto expected = TrafficEntry::listFromJson(text);
    ASSERT_TRUE(entries && expected);
    ASSERT_EQ(entries->size(), 2);
    EXPECT_TRUE((*entries)[0].identical((*expected)[0]));
    EXPECT_TRUE((*entries)[1].identical((*expected)[1]));
}

TEST(TrafficSnapshotDecoder, UnchangedElementsAreTheSameEntriesAndChangedOnesAreReadAnew) {
    QThreadPool pool;
    TrafficSnapshotDecoder decoder(pool);
    const auto first = decoder.decode(payload({entryJson("e1", false), entryJson("e2", true)}));
    ASSERT_TRUE(first);

    // e1 got its response, e2 is byte for byte the same, e3 is new.
    const auto second =
        decoder.decode(payload({entryJson("e1", true), entryJson("e2", true), entryJson("e3", false)}));
    ASSERT_TRUE(second);
    ASSERT_EQ(second->size(), 3);
    EXPECT_EQ(decoder.reusedCount(), 1);
    EXPECT_EQ(decoder.decodedCount(), 2);
    // Reused: the very strings of the earlier decode.
    EXPECT_EQ((*second)[1].request.path.constData(), (*first)[1].request.path.constData());
    EXPECT_EQ((*second)[1].request.url.constData(), (*first)[1].request.url.constData());
    // Changed: decoded anew, with the new state.
    EXPECT_NE((*second)[0].request.url.constData(), (*first)[0].request.url.constData());
    EXPECT_TRUE((*second)[0].response.has_value());
    EXPECT_FALSE((*second)[2].response.has_value());

    // A payload with one unreadable element is refused whole and forgets nothing.
    json bad = entryJson("e4", true);
    bad["response"]["status_code"] = "two hundred";
    EXPECT_FALSE(decoder.decode(payload({entryJson("e1", true), bad})));
    EXPECT_FALSE(decoder.decode("[{\"id\":"));
    const auto third = decoder.decode(payload({entryJson("e2", true)}));
    ASSERT_TRUE(third);
    EXPECT_EQ(decoder.reusedCount(), 1);
    EXPECT_EQ((*third)[0].request.url.constData(), (*first)[1].request.url.constData());

    // The same list again reads as unchanged; one element more does not.
    const QByteArray repeated = payload({entryJson("e1", true), entryJson("e2", true)});
    ASSERT_TRUE(decoder.decode(repeated));
    EXPECT_FALSE(decoder.unchanged());
    ASSERT_TRUE(decoder.decode(repeated));
    EXPECT_TRUE(decoder.unchanged());
    EXPECT_EQ(decoder.reusedCount(), 2);
    ASSERT_TRUE(decoder.decode(payload({entryJson("e1", true), entryJson("e2", true), entryJson("e3", true)})));
    EXPECT_FALSE(decoder.unchanged());

    // After a reset nothing is reused.
    decoder.reset();
    ASSERT_TRUE(decoder.decode(payload({entryJson("e2", true)})));
    EXPECT_EQ(decoder.reusedCount(), 0);
}

// A push that repeats the previous one's beginning takes those elements by position; an element whose bytes
// start the same but change before its end is still read anew, whatever follows it.
TEST(TrafficSnapshotDecoder, RepeatedBeginningIsTakenByPositionUpToTheFirstChangedElement) {
    struct Case {
        const char* name;
        std::vector<json> next;
        std::vector<int> sameAs; // per element: index in the first payload it must share strings with, or -1
    };
    json e3answered = entryJson("e3", true);
    json e2other = entryJson("e2", false);
    e2other["request"]["headers"]["Accept"] = "text/html"; // differs late in the element
    const Case cases[] = {
        {"appended", {entryJson("e1", false), entryJson("e2", false), entryJson("e3", false), entryJson("e4", false)},
         {0, 1, 2, -1}},
        {"last changed", {entryJson("e1", false), entryJson("e2", false), e3answered}, {0, 1, -1}},
        {"middle changed late", {entryJson("e1", false), e2other, entryJson("e3", false)}, {0, -1, 2}},
        {"inserted before", {entryJson("e1", false), entryJson("e9", false), entryJson("e2", false),
                             entryJson("e3", false)},
         {0, -1, 1, 2}},
        {"first changed", {entryJson("e1", true), entryJson("e2", false), entryJson("e3", false)}, {-1, 1, 2}},
        {"shorter", {entryJson("e1", false)}, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QThreadPool pool;
        TrafficSnapshotDecoder decoder(pool);
        const auto first =
            decoder.decode(payload({entryJson("e1", false), entryJson("e2", false), entryJson("e3", false)}));
        ASSERT_TRUE(first);
        const QByteArray text = QByteArray::fromStdString(json(c.next).dump());
        const auto next = decoder.decode(text);
        const auto expected = TrafficEntry::listFromJson(text);
        ASSERT_TRUE(next && expected);
        ASSERT_EQ(next->size(), qsizetype(c.sameAs.size()));
        for (qsizetype i = 0; i < next->size(); ++i) {
            EXPECT_TRUE((*next)[i].identical((*expected)[i])) << i;
            const int same = c.sameAs[std::size_t(i)];
            if (same >= 0) {
                EXPECT_EQ((*next)[i].request.url.constData(), (*first)[same].request.url.constData()) << i;
            } else {
                for (const auto& earlier : *first) {
                    EXPECT_NE((*next)[i].request.url.constData(), earlier.request.url.constData()) << i;
                }
            }
        }
    }
}

// A long first list is read in parts side by side: the entries still come in the payload's order, all or
// nothing, wherever an unreadable one stands.
TEST(TrafficSnapshotDecoder, ALongFirstListReadInPartsKeepsItsOrderAndFailsWhole) {
    constexpr int count = 50000; // three parts
    // Written once and numbered by replacing the id: building tens of thousands of documents would take
    // longer than reading them.
    const std::string answered = entryJson("ID", true).dump();
    const std::string pending = entryJson("ID", false).dump();
    std::vector<std::string> elements;
    elements.reserve(count);
    for (int i = 0; i < count; ++i) {
        std::string element = i % 3 != 0 ? answered : pending;
        const std::string id = "e" + std::to_string(i);
        for (auto at = element.find("ID"); at != std::string::npos; at = element.find("ID", at + id.size())) {
            element.replace(at, 2, id);
        }
        elements.push_back(std::move(element));
    }
    const auto listWith = [&](int unreadableAt) {
        std::string text = "[";
        for (int i = 0; i < count; ++i) {
            if (i) {
                text += ',';
            }
            if (i == unreadableAt) {
                json bad = entryJson("e" + std::to_string(i), true);
                bad["request"]["timestamp"] = "soon";
                text += bad.dump();
            } else {
                text += elements[static_cast<std::size_t>(i)];
            }
        }
        return QByteArray::fromStdString(text + "]");
    };
    struct Case {
        const char* what;
        int unreadableAt; // -1: none
    };
    const Case cases[] = {{"every entry readable", -1},
                          {"the first unreadable", 0},
                          {"one in the middle unreadable", count / 2 + 7},
                          {"the last unreadable", count - 1}};
    for (const Case& c : cases) {
        const QByteArray text = listWith(c.unreadableAt);
        QThreadPool pool;
        TrafficRowSnapshotDecoder decoder(pool);
        const auto rows = decoder.decode(text);
        if (c.unreadableAt >= 0) {
            EXPECT_FALSE(rows.has_value()) << c.what;
            continue;
        }
        ASSERT_TRUE(rows.has_value()) << c.what;
        ASSERT_EQ(rows->size(), count) << c.what;
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ((*rows)[i].id, QStringLiteral("e%1").arg(i)) << c.what;
            ASSERT_EQ((*rows)[i].response.has_value(), i % 3 != 0) << c.what << " at " << i;
        }
        // Read once more, nothing is read again.
        ASSERT_TRUE(decoder.decode(text).has_value()) << c.what;
        EXPECT_EQ(decoder.reusedCount(), count) << c.what;
    }
    // Read on the one thread of the pool it reads in parts on: the parts it queued there are read by itself.
    QThreadPool busy;
    busy.setMaxThreadCount(1);
    TrafficRowSnapshotDecoder onPool(busy);
    const QByteArray text = listWith(-1);
    std::optional<QList<TrafficRow>> rows;
    std::latch read(1);
    busy.start([&] {
        rows = onPool.decode(text);
        read.count_down();
    });
    read.wait();
    ASSERT_TRUE(rows.has_value());
    ASSERT_EQ(rows->size(), count);
    EXPECT_EQ(rows->first().id, QStringLiteral("e0"));
    EXPECT_EQ(rows->last().id, QStringLiteral("e%1").arg(count - 1));
}
