#include "TrafficList/Table/TrafficTableRows.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// A record told apart by the id of the copy it carries.
TrafficTableRow tagged(int tag) {
    TrafficTableRow row;
    auto copy = std::make_shared<TrafficEntry>();
    copy->id = QString::number(tag);
    row.shownCopy = std::move(copy);
    return row;
}

std::vector<int> tagsOf(const TrafficTableRows& rows) {
    std::vector<int> tags;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        tags.push_back(rows[i].shownCopy ? rows[i].shownCopy->id.text().toInt() : -1);
    }
    return tags;
}

} // namespace

// Rows put in and taken out anywhere in a list of several chunks, at the ends of chunks and across them, keep
// every other row in order.
TEST(TrafficTableRowsTest, RowsInAndOutAnywhereKeepTheOthersInOrder) {
    constexpr int chunk = int(TrafficTableRows::chunkRows);
    struct Step {
        enum { insert, erase, truncate, push } kind;
        int at;
    };
    struct Case {
        const char* name;
        int initial;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"in at the front of a full list", 2 * chunk, {{Step::insert, 0}}},
        {"in at the front, then out again", 2 * chunk + 5, {{Step::insert, 0}, {Step::erase, 0}}},
        {"in at each chunk's last and first row",
         2 * chunk + 5,
         {{Step::insert, chunk - 1}, {Step::insert, chunk}, {Step::insert, 2 * chunk + 1}}},
        {"in near either end of a chunk", 3 * chunk, {{Step::insert, chunk + 3}, {Step::insert, 2 * chunk - 3}}},
        {"in at the end", chunk, {{Step::insert, chunk}, {Step::insert, chunk + 1}}},
        {"out at each chunk's last and first row",
         2 * chunk + 5,
         {{Step::erase, chunk - 1}, {Step::erase, chunk}, {Step::erase, 2 * chunk + 2}}},
        {"out near either end of a chunk", 3 * chunk, {{Step::erase, chunk + 3}, {Step::erase, 2 * chunk - 3}}},
        {"out until a chunk is empty", chunk + 2, {{Step::erase, 0}, {Step::erase, chunk}, {Step::erase, 5}}},
        {"the last row out", 1, {{Step::erase, 0}, {Step::push, 0}}},
        {"cut at a chunk's end, then grown", 3 * chunk + 7, {{Step::truncate, chunk}, {Step::push, 0}}},
        {"cut inside a chunk, then in at the front",
         3 * chunk,
         {{Step::truncate, 2 * chunk - 9}, {Step::insert, 0}, {Step::push, 0}}},
        {"cut to nothing, then grown", 2 * chunk, {{Step::truncate, 0}, {Step::push, 0}, {Step::insert, 0}}},
        {"many in at the front",
         chunk + chunk / 2,
         std::vector<Step>(size_t(chunk), {Step::insert, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrafficTableRows rows;
        std::vector<int> expected;
        int next = 0;
        for (; next < c.initial; ++next) {
            rows.push_back(tagged(next));
            expected.push_back(next);
        }
        for (const Step& step : c.steps) {
            switch (step.kind) {
            case Step::insert:
                rows.insert(step.at, tagged(next));
                expected.insert(expected.begin() + step.at, next++);
                break;
            case Step::erase:
                rows.erase(step.at);
                expected.erase(expected.begin() + step.at);
                break;
            case Step::truncate:
                rows.truncate(step.at);
                expected.resize(size_t(step.at));
                break;
            case Step::push:
                rows.push_back(tagged(next));
                expected.push_back(next++);
                break;
            }
        }
        ASSERT_EQ(rows.size(), qsizetype(expected.size()));
        EXPECT_EQ(tagsOf(rows), expected);
    }
}

// Swapping hands the rows over whole; the list let go frees what it held.
TEST(TrafficTableRowsTest, ASwapHandsTheRowsOverAndAClearLetsThemGo) {
    TrafficTableRows rows;
    TrafficTableRows other;
    for (int i = 0; i < 3000; ++i) {
        rows.push_back(tagged(i));
    }
    other.push_back(tagged(-7));
    const std::weak_ptr<const TrafficEntry> held = rows[2999].shownCopy;
    rows.swap(other);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(other.size(), 3000);
    EXPECT_EQ(other[2999].shownCopy->id.text(), QStringLiteral("2999"));
    other.clear();
    EXPECT_TRUE(other.empty());
    EXPECT_TRUE(held.expired());
}
