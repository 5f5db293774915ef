#include "Breakpoints/BreakpointBridge.h"
#include "Breakpoints/Views/BreakpointRuleCard.h"
#include "Breakpoints/Views/BreakpointRuleEditView.h"
#include "Breakpoints/Views/BreakpointsMainPanelView.h"

#include "Widgets/ElidedLabel.h"
#include "Widgets/PillButton.h"

#include "CrossFadeTestSupport.h"
#include "FakeCore.h"
#include "TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <tuple>

#include <gtest/gtest.h>

namespace {

BreakpointRule rule(const QString& id, bool enabled, BreakpointConditions conditions = {},
                    bool onRequest = true, bool onResponse = false) {
    BreakpointRule r;
    r.id = id;
    r.name = "Rule " + id;
    r.isEnabled = enabled;
    r.breakOnRequest = onRequest;
    r.breakOnResponse = onResponse;
    r.conditions = std::move(conditions);
    return r;
}

class BreakpointsPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakeCore::instance().reset();
    }

    BreakpointBridge& bridge() { return bridge_; }

    // The rules each ostrevo_add_breakpoint_rule call sent, in order.
    static std::vector<nlohmann::json> sentRules() {
        std::vector<nlohmann::json> out;
        for (const auto& call : FakeCore::instance().callsTo("ostrevo_add_breakpoint_rule")) {
            out.push_back(nlohmann::json::parse(*call.args.at(0)));
        }
        return out;
    }

private:
    BreakpointBridge bridge_;
};

} // namespace

TEST_F(BreakpointsPanelTest, HeaderCountsAndEmptyState) {
    BreakpointsMainPanelView panel(bridge());
    panel.resize(800, 600);
    panel.show();
    EXPECT_TRUE(panel.showsEmptyState());
    EXPECT_TRUE(panel.countsLabel()->isHidden());
    EXPECT_TRUE(panel.enableAllButton()->isHidden());
    EXPECT_TRUE(panel.deleteSelectedButton()->isHidden());
    EXPECT_FALSE(panel.addRuleButton()->isHidden());
    EXPECT_EQ(panel.addRuleButton()->toolTip(), "Create a breakpoint rule");
    EXPECT_EQ(FakeCore::instance().callCount("ostrevo_get_all_breakpoint_rules"), 1u)
        << "reloaded when shown";

    struct Case {
        QList<BreakpointRule> rules;
        QString counts;
        QString toggle;
    };
    const Case cases[] = {
        {{rule("A", true)}, "1 rule, 1 active", "Disable All"},
        {{rule("A", true), rule("B", false)}, "2 rules, 1 active", "Enable All"},
        {{rule("A", false), rule("B", false), rule("C", false)}, "3 rules, 0 active", "Enable All"},
    };
    for (const Case& c : cases) {
        bridge().replaceRules(c.rules);
        EXPECT_FALSE(panel.showsEmptyState());
        EXPECT_EQ(panel.countsLabel()->text(), c.counts);
        EXPECT_EQ(panel.enableAllButton()->text(), c.toggle);
        ASSERT_EQ(panel.cards().size(), c.rules.size());
        for (int i = 0; i < c.rules.size(); ++i) {
            EXPECT_EQ(panel.cards().at(i)->rule().id, c.rules.at(i).id) << "the core's order";
        }
    }
}

TEST_F(BreakpointsPanelTest, EnableAndDisableAllSendOnlyTheRulesThatDiffer) {
    BreakpointConditions host;
    host.host = "api.example.test";
    bridge().replaceRules({rule("A", true, host), rule("B", false)});
    BreakpointsMainPanelView panel(bridge());
    panel.enableAllButton()->click();
    auto sent = sentRules();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(
        sent[0],
        nlohmann::json::parse(
            R"({"id":"B","name":"Rule B","isEnabled":true,"breakOnRequest":true,"breakOnResponse":false,"conditions":{}})"));

    FakeCore::instance().reset();
    bridge().replaceRules({rule("A", true), rule("B", true), rule("C", true)});
    EXPECT_EQ(panel.enableAllButton()->text(), "Disable All");
    panel.enableAllButton()->click();
    sent = sentRules();
    ASSERT_EQ(sent.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(sent[i]["id"], std::string(1, char('A' + i)));
        EXPECT_EQ(sent[i]["isEnabled"], false);
    }
    EXPECT_EQ(panel.countsLabel()->text(), "3 rules, 3 active") << "the list changes when the core reports";
}

TEST_F(BreakpointsPanelTest, SelectionDeleteAndCardControls) {
    bridge().replaceRules({rule("A", true), rule("B", false)});
    BreakpointsMainPanelView panel(bridge());
    panel.resize(800, 600);
    panel.show();
    BreakpointRuleCard* first = panel.cards().at(0);
    QTest::mouseClick(first, Qt::LeftButton);
    EXPECT_EQ(panel.selectedRuleId(), "A");
    EXPECT_FALSE(panel.deleteSelectedButton()->isHidden());
    EXPECT_DOUBLE_EQ(first->fillOpacity(), 0.1);
    QTest::mouseClick(first, Qt::LeftButton);
    EXPECT_FALSE(panel.selectedRuleId());
    finishCrossFades(&panel);
    EXPECT_TRUE(panel.deleteSelectedButton()->isHidden()) << "gone once it has faded out";

    panel.setHoveredRuleId("A");
    EXPECT_DOUBLE_EQ(first->fillOpacity(), 0.04);
    EXPECT_DOUBLE_EQ(first->removeSymbolOpacity(), 1.0);
    EXPECT_DOUBLE_EQ(panel.cards().at(1)->fillOpacity(), 0.025);
    EXPECT_DOUBLE_EQ(panel.cards().at(1)->removeSymbolOpacity(), 0.85);

    QTest::mouseClick(first, Qt::LeftButton);
    panel.deleteSelectedButton()->click();
    const auto removed = FakeCore::instance().callsTo("ostrevo_remove_breakpoint_rule");
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].args.at(0), "A");
    EXPECT_FALSE(panel.selectedRuleId());
    EXPECT_EQ(panel.cards().size(), 2) << "the card stays until the core reports";

    // The switch asks the core and shows the core's word meanwhile.
    BreakpointRuleCard* disabled = panel.cards().at(1);
    EXPECT_EQ(disabled->enableSwitch()->toolTip(), "Enable rule");
    EXPECT_EQ(first->enableSwitch()->toolTip(), "Disable rule");
    disabled->enableSwitch()->click();
    EXPECT_FALSE(disabled->enableSwitch()->isChecked());
    ASSERT_EQ(sentRules().size(), 1u);
    EXPECT_EQ(sentRules()[0]["isEnabled"], true);
    EXPECT_EQ(disabled->removeButton()->toolTip(), "Remove rule");
    disabled->removeButton()->click();
    EXPECT_EQ(FakeCore::instance().callsTo("ostrevo_remove_breakpoint_rule").back().args.at(0), "B");

    std::unique_ptr<QMenu> menu(disabled->makeContextMenu());
    QStringList items;
    for (QAction* action : menu->actions()) {
        items << (action->isSeparator() ? "-" : action->text());
    }
    EXPECT_EQ(items, (QStringList{"Edit Rule\u2026", "-", "Enable Rule", "-", "Remove Rule"}));
}

// Selecting a row fades the row (0.15 s) from its old look; the header's trash button comes in over 0.18 s,
// fading and scaling about its centre from nothing while the header makes way. Each ends in its new look.
TEST_F(BreakpointsPanelTest, SelectionFadesTheRowAndTheHeader) {
    bridge().replaceRules({rule("A", true), rule("B", true)});
    BreakpointsMainPanelView panel(bridge());
    panel.resize(800, 600);
    panel.show();
    auto* trash = panel.header()->trashButton();
    // What the row looks like before, half-way through and after its fade: the middle differs from both.
    QWidget* first = panel.cards().at(0);
    auto rowLook = [&] {
        return panel.grab(QRect(first->mapTo(&panel, QPoint(0, 0)), first->size())).toImage();
    };
    const QImage unselected = rowLook();
    QTest::mouseClick(panel.cards().at(0), Qt::LeftButton);
    EXPECT_EQ(runningCrossFadeDurations(&panel), (QList<int>{150, 180}));
    for (QPropertyAnimation* fade : panel.findChildren<QPropertyAnimation*>()) {
        if (fade->duration() == 150) {
            fade->setCurrentTime(75);
        }
    }
    const QImage halfWay = rowLook();
    EXPECT_TRUE(crossFadesUseEaseInOut(&panel));
    EXPECT_FALSE(trash->isHidden()) << "grows in place";
    EXPECT_EQ(trash->presence(), 0.0);
    EXPECT_EQ(trash->sizeHint().width(), 0) << "claims no room yet";
    panel.header()->trashTransition()->setCurrentTime(90);
    EXPECT_GT(trash->presence(), 0.0);
    EXPECT_LT(trash->presence(), 1.0);
    finishCrossFades(&panel);
    const QImage selected = rowLook();
    // The row's fill, clear of its text: half-way it lies between the two looks, on every channel that
    // differs.
    const QPoint fillPoint(6, unselected.height() / 2);
    const QColor from = unselected.pixelColor(fillPoint);
    const QColor to = selected.pixelColor(fillPoint);
    const QColor middle = halfWay.pixelColor(fillPoint);
    ASSERT_NE(from, to);
    for (const auto& [a, m, b] : {std::tuple{from.red(), middle.red(), to.red()},
                                  std::tuple{from.green(), middle.green(), to.green()},
                                  std::tuple{from.blue(), middle.blue(), to.blue()}}) {
        if (std::abs(a - b) > 4) {
            EXPECT_GT(std::abs(m - a), 1) << "the row jumps: its fade starts from the new look";
            EXPECT_GT(std::abs(m - b), 1);
            EXPECT_EQ(m > std::min(a, b) && m < std::max(a, b), true) << a << " " << m << " " << b;
        }
    }
    EXPECT_EQ(crossFadeLayerCount(&panel), 0);
    EXPECT_FALSE(panel.deleteSelectedButton()->isHidden());
    EXPECT_EQ(trash->presence(), 1.0);
    EXPECT_GT(trash->sizeHint().width(), 0);
    EXPECT_DOUBLE_EQ(panel.cards().at(0)->fillOpacity(), 0.1);

    // Moving the selection fades both rows; the header keeps its look, so it does not fade.
    QTest::mouseClick(panel.cards().at(1), Qt::LeftButton);
    EXPECT_EQ(runningCrossFadeDurations(&panel), (QList<int>{150, 150}));
    finishCrossFades(&panel);
    EXPECT_EQ(panel.selectedRuleId(), "B");

    // Clearing it sends the trash button out the same way; it is hidden once it has gone.
    QTest::mouseClick(panel.cards().at(1), Qt::LeftButton);
    EXPECT_EQ(runningCrossFadeDurations(&panel), (QList<int>{150, 180}));
    EXPECT_FALSE(trash->isHidden()) << "fades out before it goes";
    finishCrossFades(&panel);
    EXPECT_EQ(trash->presence(), 0.0);
    EXPECT_TRUE(trash->isHidden());
}

// A long URL condition is shown whole where the card has room, and shortened with its "…" only in a narrow
// card.
TEST_F(BreakpointsPanelTest, ALongUrlConditionTakesTheRoomTheCardHas) {
    BreakpointConditions conditions;
    conditions.urlPattern = "http://localhost:8080/api/v1/orders/*/items?include=details&page=*s*";
    conditions.statusCode = 500;
    // Shown, the panel reads the rules from the core.
    FakeCore::instance().setReply("ostrevo_get_all_breakpoint_rules",
                                  R"([{"id":"A","name":"Rule A","is_enabled":true,"break_on_request":true,)"
                                  R"("break_on_response":false,"conditions":{"url_pattern":)"
                                  R"("http://localhost:8080/api/v1/orders/*/items?include=details&page=*s*",)"
                                  R"("status_code":500}}])");
    bridge().replaceRules({rule("A", true, conditions)});
    for (const auto& [width, whole] : {std::pair{1400, true}, std::pair{420, false}}) {
        BreakpointsMainPanelView panel(bridge());
        panel.resize(width, 400);
        panel.show();
        ASSERT_TRUE(waitUntil([&] { return panel.cards().size() == 1; }));
        QCoreApplication::processEvents();
        auto* summary = panel.cards().at(0)->findChild<QLabel*>(QStringLiteral("conditionsSummary"));
        ASSERT_TRUE(summary);
        const int needed = summary->fontMetrics().horizontalAdvance(summary->text());
        EXPECT_EQ(summary->width() >= needed, whole)
            << "card " << width << ": " << summary->width() << " of " << needed;
        EXPECT_TRUE(summary->isVisible());
    }
}

// A rule's name shows whole where the card has room for it (the panel of a 1600 x 1000 window): its long URL
// condition gives way first, cut in the middle. In the panel of a 1024 x 700 window the condition keeps a
// short stretch and the name gives way after it, both still readable.
TEST_F(BreakpointsPanelTest, ARulesNameShowsWholeBeforeItsConditionTakesTheRoom) {
    BreakpointConditions conditions;
    conditions.urlPattern = "https://service-1.internal.example.test/api/v3/accounts/*/transactions/export"
                            "?format=json&include=metadata,attachments,history";
    conditions.method = "POST";
    BreakpointRule named = rule("A", true, conditions, true, true);
    named.name = "Rule 1 with a name long enough to be shortened in a narrow panel";
    // Shown, the panel reads the rules from the core.
    FakeCore::instance().setReply(
        "ostrevo_get_all_breakpoint_rules",
        R"([{"id":"A","name":"Rule 1 with a name long enough to be shortened in a )"
        R"(narrow panel","is_enabled":true,"break_on_request":true,)"
        R"("break_on_response":true,"conditions":{"url_pattern":)"
        R"("https://service-1.internal.example.test/api/v3/accounts/*/transactions/)"
        R"(export?format=json&include=metadata,attachments,history","method":"POST"}}])");
    bridge().replaceRules({named});
    for (const auto& [width, whole] : {std::pair{900, false}, std::pair{1480, true}}) {
        BreakpointsMainPanelView panel(bridge());
        panel.resize(width, 400);
        panel.show();
        ASSERT_TRUE(waitUntil([&] { return panel.cards().size() == 1; }));
        QCoreApplication::processEvents();
        auto* name = panel.cards().at(0)->findChild<ElidedLabel*>(QStringLiteral("ruleName"));
        ASSERT_TRUE(name);
        if (whole) {
            EXPECT_EQ(name->shownText(), named.name) << "panel " << width;
        } else {
            EXPECT_GE(name->shownText().size(), 20) << "panel " << width << ": the name gave way first";
        }
        auto* summary = panel.cards().at(0)->findChild<QLabel*>(QStringLiteral("conditionsSummary"));
        ASSERT_TRUE(summary);
        EXPECT_GE(summary->width(), 150) << "the condition is squeezed out at " << width;
    }
}

TEST_F(BreakpointsPanelTest, SummariesAndBadges) {
    struct Case {
        const char* name;
        BreakpointRule rule;
        QString summary;
        QStringList row;
    };
    BreakpointConditions all;
    all.urlPattern = "*";
    all.host = "api.example.test";
    all.statusCode = 404;
    BreakpointConditions hostOnly;
    hostOnly.host = "api.example.test";
    BreakpointConditions methodOnly;
    methodOnly.method = "get";
    BreakpointConditions emptyParts;
    emptyParts.method = "";
    emptyParts.bodyPattern = "";
    BreakpointConditions body;
    body.bodyPattern = "\"operationName\":\"Q\"";
    const Case cases[] = {
        {"url wins over host",
         rule("A", true, all, true, true),
         "*  \u00B7  status 404",
         {"Rule A", "REQ", "RES", "\u00B7", "*  \u00B7  status 404"}},
        {"no conditions", rule("B", true), "", {"Rule B", "REQ"}},
        {"host only",
         rule("C", true, hostOnly, false, true),
         "api.example.test",
         {"Rule C", "RES", "\u00B7", "api.example.test"}},
        {"method badge upper-cased", rule("D", true, methodOnly), "", {"Rule D", "REQ", "GET"}},
        {"empty method and body", rule("E", true, emptyParts, false, false), "", {"Rule E"}},
        {"body chip", rule("F", true, body), "", {"Rule F", "REQ", "\u00B7", "\"operationName\":\"Q\""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BreakpointsMainPanelView::conditionsSummary(c.rule), c.summary) << c.name;
        bridge().replaceRules({c.rule});
        BreakpointsMainPanelView panel(bridge());
        ASSERT_EQ(panel.cards().size(), 1);
        EXPECT_EQ(panel.cards().at(0)->nameRowTexts(), c.row) << c.name;
    }
}

TEST_F(BreakpointsPanelTest, RuleEditorSavesThroughTheCoreAndHoldsBackBadInput) {
    BreakpointRuleEditView sheet(std::nullopt, bridge());
    sheet.show();
    EXPECT_EQ(sheet.width(), 500) << "as tall as its fields, the window allowing";
    EXPECT_EQ(sheet.windowTitle(), "Add Breakpoint Rule");
    EXPECT_FALSE(sheet.saveButton()->isEnabled());
    auto* name = sheet.findChild<QLineEdit*>("ruleName");
    auto* status = sheet.findChild<QLineEdit*>("statusCodeField");
    auto* hint = sheet.findChild<QLabel*>("statusCodeHint");
    QTest::keyClicks(name, "Orders");
    EXPECT_TRUE(sheet.saveButton()->isEnabled());
    QTest::keyClicks(status, "2OO");
    EXPECT_FALSE(sheet.saveButton()->isEnabled());
    EXPECT_FALSE(hint->isHidden());
    EXPECT_FALSE(hint->text().isEmpty());
    status->clear();
    QTest::keyClicks(status, "201");
    EXPECT_TRUE(sheet.saveButton()->isEnabled());
    EXPECT_TRUE(hint->isHidden());
    sheet.saveButton()->click();
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    auto sent = sentRules();
    ASSERT_EQ(sent.size(), 1u);
    const QString id = QString::fromStdString(sent[0]["id"].get<std::string>());
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(id)
                    .hasMatch())
        << id.toStdString();
    EXPECT_EQ(sent[0]["name"], "Orders");
    EXPECT_EQ(sent[0]["conditions"]["statusCode"], 201);

    BreakpointRuleEditView second(std::nullopt, bridge());
    second.show();
    QTest::keyClicks(second.findChild<QLineEdit*>("ruleName"), "Orders");
    QTest::keyClicks(second.findChild<QLineEdit*>("statusCodeField"), " 200");
    EXPECT_TRUE(second.saveButton()->isEnabled());
    second.saveButton()->click();
    ASSERT_EQ(sentRules().size(), 2u);
    EXPECT_NE(sentRules()[1]["id"], sent[0]["id"]) << "two sheets, two rules";
    EXPECT_FALSE(sentRules()[1]["conditions"].contains("statusCode"))
        << "a code typed after a blank is dropped";

    BreakpointRuleEditView cancelled(rule("KEEP", true), bridge());
    cancelled.show();
    EXPECT_EQ(cancelled.windowTitle(), "Edit Breakpoint Rule");
    QTest::keyClick(&cancelled, Qt::Key_Escape);
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);
    EXPECT_EQ(sentRules().size(), 2u) << "cancel sends nothing";
}

// The sheet keeps the other sheets' margin, and its preset segments stand apart with their labels clear of
// their borders.
TEST_F(BreakpointsPanelTest, RuleEditorsPresetsKeepClearOfTheirBorders) {
    BreakpointRuleEditView sheet(std::nullopt, bridge());
    sheet.show();
    QApplication::processEvents();
    QList<QPushButton*> segments;
    for (QPushButton* button : sheet.findChildren<QPushButton*>()) {
        if (button->isCheckable()) {
            segments << button;
        }
    }
    ASSERT_EQ(segments.size(), 3);
    std::sort(segments.begin(), segments.end(), [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const std::string name = segments[i]->text().toStdString();
        const auto [left, right] = labelClearance(segments[i]);
        EXPECT_GE(left, 10) << name;
        EXPECT_GE(right, 10) << name;
        EXPECT_TRUE(sheet.rect().contains(QRect(segments[i]->mapTo(&sheet, QPoint()), segments[i]->size())))
            << name;
        if (i > 0) {
            EXPECT_GE(segments[i]->x() - (segments[i - 1]->x() + segments[i - 1]->width()), 8) << name;
        }
    }
    const QRect cancel(sheet.cancelButton()->mapTo(&sheet, QPoint()), sheet.cancelButton()->size());
    EXPECT_GE(cancel.left(), 20);
    EXPECT_GE(sheet.height() - 1 - cancel.bottom(), 20);
}
