#include "TrafficListTestSupport.h"

#include "Breakpoints/BreakpointBridge.h"
#include "Breakpoints/BreakpointsServices.h"
#include "Mapping/MapLocalManager.h"
#include "Mapping/MappingServices.h"
#include "Sidebar/SidebarServices.h"
#include "TrafficList/Model/TrafficRowIndicators.h"
#include "TrafficList/Table/FullCopyMarks.h"

namespace {

class RowMarksTest : public TrafficListFixture {
protected:
    void SetUp() override {
        TrafficListFixture::SetUp();
        indicators_ = std::make_unique<TrafficRowIndicators>(services.app.mapping().mapLocal(),
                                                             services.app.breakpoints().bridge(),
                                                             services.app.sidebar().pins());
        QObject::connect(indicators_.get(), &TrafficRowIndicators::sourcesChanged,
                         [this](int sources) { announced_ << sources; });
    }
    void TearDown() override {
        indicators_.reset();
        TrafficListFixture::TearDown();
    }

    TrafficRowIndicators& indicators() { return *indicators_; }

    // Changes a rule set and waits until the indicators announced it.
    void changeRules(int source, const std::function<void()>& change) {
        announced_.clear();
        change();
        ASSERT_TRUE(waitUntil([&] { return announced_.contains(source); }));
    }

private:
    std::unique_ptr<TrafficRowIndicators> indicators_;
    QList<int> announced_;
};

BreakpointState paused(const QString& entryId, BreakpointState::BreakpointStage stage) {
    BreakpointState state;
    state.id = "b-" + entryId;
    state.entryId = entryId;
    state.stage = stage;
    return state;
}

// The marks a row shows: only the paused exchanges show a pause, at their own stage, whatever the
// rest of the list.
TEST_F(RowMarksTest, OnlyPausedExchangesShowThePauseAtTheirStage) {
    BreakpointBridge& bridge = services.app.breakpoints().bridge();
    changeRules(TrafficRowIndicators::breakpoints, [&] {
        bridge.replaceActiveBreakpoints({paused("e2", BreakpointState::BreakpointStage::request),
                                         paused("e7", BreakpointState::BreakpointStage::response)});
    });
    const TrafficRowIndicators::Pass pass = indicators().pass();
    struct Case {
        const char* id;
        bool paused;
        bool atResponse;
    };
    const Case cases[] = {{"e1", false, false},
                          {"e2", true, false},
                          {"e7", true, true},
                          {"e70", false, false},
                          {"x2", false, false}};
    for (const Case& c : cases) {
        const RowIndicators bits = pass.apply(makeEntry(QString::fromUtf8(c.id)));
        EXPECT_EQ(bits[std::size_t(RowIndicator::activeBreakpoint)], c.paused) << c.id;
        EXPECT_EQ(bits[std::size_t(RowIndicator::pausedAtResponse)], c.atResponse) << c.id;
    }

    changeRules(TrafficRowIndicators::breakpoints, [&] { bridge.replaceActiveBreakpoints({}); });
    for (const Case& c : cases) {
        EXPECT_FALSE(indicators().pass().apply(
            makeEntry(QString::fromUtf8(c.id)))[std::size_t(RowIndicator::activeBreakpoint)])
            << c.id << " after the pauses ended";
    }
}

// A rule on the request body marks a row by the body its full copy carries, once that copy is read; rows
// without a copy read stay unmarked.
TEST_F(RowMarksTest, ABodyRuleMarksRowsByTheirFullCopies) {
    MapLocalManager& mapLocal = services.app.mapping().mapLocal();
    ASSERT_TRUE(waitUntil([&] { return !mapLocal.isLoading(); }));
    RequestMapping rule;
    rule.id = "express";
    rule.name = rule.id;
    rule.method = "GET";
    rule.url = "https://api.example.com/*";
    rule.matchMode = MappingMatchMode::Wildcard;
    rule.bodyPattern = QStringLiteral("\"express\"");
    changeRules(TrafficRowIndicators::mapLocal, [&] { mapLocal.replaceMappings({rule}); });

    const TrafficRowIndicators::Pass pass = indicators().pass();
    ASSERT_TRUE(pass.needsBody());
    TrafficEntryList rows;
    for (const char* id : {"e1", "e2", "e3"}) {
        rows.append(makeEntry(QString::fromUtf8(id)));
    }
    FullCopyMarks marks;
    marks.keepJudgedBy(pass);
    const auto marked = [&](qsizetype row) {
        return marks.bits(rows.at(row), pass)[std::size_t(RowIndicator::mapLocalMapping)];
    };
    for (qsizetype row = 0; row < rows.size(); ++row) {
        EXPECT_FALSE(marked(row)) << "row " << row << " before any copy";
    }
    EXPECT_EQ(marks.idsToRead(rows, 0, 2, pass), QStringList({"e1", "e2", "e3"}));
    EXPECT_TRUE(marks.idsToRead(rows, 0, 2, pass).isEmpty()) << "each id is asked for once";

    TrafficEntry express = makeEntry("e1");
    express.request.body = R"({"ship":"express"})";
    TrafficEntry slow = makeEntry("e2");
    slow.request.body = R"({"ship":"slow"})";
    marks.take(pass, {express, slow});
    EXPECT_TRUE(marked(0));
    EXPECT_FALSE(marked(1));
    EXPECT_FALSE(marked(2)) << "no copy read";

    // Other rules: the marks of the old ones are forgotten and every row is asked for again.
    rule.bodyPattern = QStringLiteral("\"slow\"");
    changeRules(TrafficRowIndicators::mapLocal, [&] { mapLocal.replaceMappings({rule}); });
    const TrafficRowIndicators::Pass next = indicators().pass();
    marks.keepJudgedBy(next);
    EXPECT_FALSE(marks.bits(rows.at(0), next)[std::size_t(RowIndicator::mapLocalMapping)]);
    EXPECT_EQ(marks.idsToRead(rows, 0, 2, next), QStringList({"e1", "e2", "e3"}));
    marks.take(next, {express, slow});
    EXPECT_FALSE(marks.bits(rows.at(0), next)[std::size_t(RowIndicator::mapLocalMapping)]);
    EXPECT_TRUE(marks.bits(rows.at(1), next)[std::size_t(RowIndicator::mapLocalMapping)]);
}

} // namespace
