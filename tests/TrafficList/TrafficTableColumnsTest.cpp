#include "ShownColumnChanges.h"

#include "TrafficList/Table/TrafficTableModel.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST(TrafficTableColumns, TitlesCarryTheSortArrow) {
    const auto captured = TrafficListSortMode::captureOrder();
    const auto codeUp = TrafficListSortMode::sorted(TrafficColumn::code, true);
    const auto codeDown = TrafficListSortMode::sorted(TrafficColumn::code, false);
    const auto statusUp = TrafficListSortMode::sorted(TrafficColumn::status, true);
    EXPECT_EQ(TrafficTableModel::columnTitle(TrafficColumn::code, captured), "Code");
    EXPECT_EQ(TrafficTableModel::columnTitle(TrafficColumn::code, codeUp), QStringLiteral("Code \u2191"));
    EXPECT_EQ(TrafficTableModel::columnTitle(TrafficColumn::code, codeDown), QStringLiteral("Code \u2193"));
    EXPECT_EQ(TrafficTableModel::columnTitle(TrafficColumn::time, codeUp), "Time");
    EXPECT_EQ(TrafficTableModel::columnTitle(TrafficColumn::status, statusUp), QStringLiteral("\u2191"));
    EXPECT_EQ(TrafficTableModel::columnTitle(TrafficColumn::status, captured), "");
    EXPECT_EQ(TrafficTableModel::columnTitle(TrafficColumn::statusText, codeUp), "Status");
}

TEST(TrafficTableColumns, AChangeAColumnShowsMakesTheRowLookDifferent) {
    const QList<ShownChange> changes = shownChanges();
    for (const TrafficColumnSpec& columnDef : trafficColumns()) {
        EXPECT_TRUE(std::any_of(changes.cbegin(), changes.cend(),
                                [&](const ShownChange& c) { return c.column == columnDef.id; }))
            << "no change listed for column " << trafficColumnIndex(columnDef.id);
    }
    for (const ShownChange& c : changes) {
        SCOPED_TRACE(c.what);
        const TrafficEntry before = shownChangeBase(QStringLiteral("a"), 20000000, c);
        TrafficEntry after = before;
        c.change(after);
        EXPECT_FALSE(trafficColumn(c.column).showsSame(before, after));
        EXPECT_FALSE(trafficRowsLookSame(before, after));
        EXPECT_TRUE(trafficRowsLookSame(before, TrafficEntry(before)));
    }
}

TEST(TrafficTableColumns, ChangesNoColumnShowsLeaveTheRowAlike) {
    const TrafficEntry before = makeTrafficEntry(QStringLiteral("a"), 1000, 200);
    const struct {
        const char* what;
        std::function<void(TrafficEntry&)> change;
    } cases[] = {
        {"the duration", [](TrafficEntry& e) { e.durationMs = 42; }},
        {"a response header", [](TrafficEntry& e) { e.response->headers.insert("Server", "nginx"); }},
        {"the response body", [](TrafficEntry& e) { e.response->body = "{}"; }},
        {"the request body", [](TrafficEntry& e) { e.request.body = "q=1"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TrafficEntry after = before;
        c.change(after);
        EXPECT_TRUE(trafficRowsLookSame(before, after));
    }
}
