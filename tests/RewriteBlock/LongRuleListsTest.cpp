// The rail's rule panels with thousands of rules and with long names: rows are made as they scroll into
// view, the end of the list can be reached, and a row never runs past the panel's edge.
#include "Breakpoints/BreakpointBridge.h"
#include "Breakpoints/Views/BreakpointsMainPanelView.h"
#include "FakeFileDialogs.h"
#include "FakePlatform.h"
#include "Mapping/MapLocalManager.h"
#include "Mapping/Views/MocksMainPanelView.h"
#include "RewriteBlock/BlockListManager.h"
#include "RewriteBlock/RewriteRulesManager.h"
#include "RewriteBlock/Views/BlockListMainPanelView.h"
#include "RewriteBlock/Views/BlockRuleRow.h"
#include "RewriteBlock/Views/RewriteRuleRow.h"
#include "RewriteBlock/Views/RewriteRulesMainPanelView.h"
#include "Scripts/ScriptRulesManager.h"
#include "Scripts/Views/ScriptsMainPanelView.h"
#include "Widgets/ElidedLabel.h"

#include "FakeCore.h"
#include "Platform/Scheduler.h"
#include "TestSupport.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

namespace {

// The stores the panels are made over, in a folder of their own.
struct Stores {
    TempFolder folder;
    std::unique_ptr<BlockListManager> blocks;
    std::unique_ptr<RewriteRulesManager> rewrites;
    std::unique_ptr<MapLocalManager> mocks;
    FakeFileDialogs dialogs;
    std::unique_ptr<ScriptRulesManager> scripts;
    std::unique_ptr<BreakpointBridge> breakpoints;
};

using NameOf = std::function<QString(int index)>;

// A panel over a store of count rules named by nameOf; where a row shows its name (the most prominent text)
// and the control at its trailing edge.
struct RulePanel {
    const char* panel;
    std::function<std::unique_ptr<RailPanelFrame>(Stores&, int count, const NameOf&)> make;
    const char* nameLabel;
    const char* trailingControl;
};

void PrintTo(const RulePanel& panel, std::ostream* out) {
    *out << panel.panel;
}

std::unique_ptr<RailPanelFrame> blockPanel(Stores& stores, int count, const NameOf& nameOf) {
    stores.blocks = std::make_unique<BlockListManager>(stores.folder.filePath("block_rules.json"));
    QList<BlockRule> rules;
    for (int i = 0; i < count; ++i) {
        rules.append({QStringLiteral("B%1").arg(i), nameOf(i), i % 3 != 0,
                      QStringLiteral("host%1.example.test/*").arg(i), QStringLiteral("GET"),
                      BlockRule::BlockAction::statusCode(403)});
    }
    stores.blocks->setRules(rules);
    return std::make_unique<BlockListMainPanelView>(*stores.blocks);
}

std::unique_ptr<RailPanelFrame> rewritePanel(Stores& stores, int count, const NameOf& nameOf) {
    stores.rewrites = std::make_unique<RewriteRulesManager>(stores.folder.filePath("rewrite_rules.json"));
    QList<RewriteRule> rules;
    for (int i = 0; i < count; ++i) {
        RewriteRule rule;
        rule.id = QStringLiteral("R%1").arg(i);
        rule.name = nameOf(i);
        rule.isEnabled = i % 3 != 0;
        rule.urlPattern = QStringLiteral("host%1.example.test/*").arg(i);
        rule.method = QStringLiteral("POST");
        rule.response.statusCode = 418;
        rules.append(rule);
    }
    stores.rewrites->setRules(rules);
    return std::make_unique<RewriteRulesMainPanelView>(*stores.rewrites);
}

std::unique_ptr<RailPanelFrame> scriptsPanel(Stores& stores, int count, const NameOf& nameOf) {
    stores.scripts = std::make_unique<ScriptRulesManager>(stores.folder.filePath("scripts.json"),
                                                          Platform::Scheduler::standard());
    QList<ScriptRule> rules;
    for (int i = 0; i < count; ++i) {
        ScriptRule rule;
        rule.id = QStringLiteral("S%1").arg(i);
        rule.name = nameOf(i);
        rule.isEnabled = i % 3 != 0;
        rule.urlPattern = QStringLiteral("host%1.example.test/*").arg(i);
        rule.method = QStringLiteral("GET");
        rule.appliesTo = ScriptRule::AppliesTo::both;
        rule.scriptCode = QStringLiteral("function modifyResponse(q, r) { return r; }");
        rules.append(rule);
    }
    stores.scripts->replaceAllRules(rules);
    return std::make_unique<ScriptsMainPanelView>(*stores.scripts);
}

std::unique_ptr<RailPanelFrame> breakpointsPanel(Stores& stores, int count, const NameOf& nameOf) {
    QList<BreakpointRule> rules;
    for (int i = 0; i < count; ++i) {
        BreakpointRule rule;
        rule.id = QStringLiteral("P%1").arg(i);
        rule.name = nameOf(i);
        rule.isEnabled = i % 3 != 0;
        rule.breakOnResponse = true;
        rule.conditions.urlPattern = QStringLiteral("https://host%1.example.test/*").arg(i);
        rules.append(rule);
    }
    // The panel reloads its rules from the core when shown.
    FakeCore::instance().setReply("ostrevo_get_all_breakpoint_rules",
                                  BreakpointRule::listToJsonBytes(rules).toStdString());
    stores.breakpoints = std::make_unique<BreakpointBridge>();
    stores.breakpoints->replaceRules(rules);
    return std::make_unique<BreakpointsMainPanelView>(*stores.breakpoints);
}

std::unique_ptr<RailPanelFrame> mocksPanel(Stores& stores, int count, const NameOf& nameOf) {
    stores.mocks = std::make_unique<MapLocalManager>(testSettings());
    QList<RequestMapping> mocks;
    for (int i = 0; i < count; ++i) {
        RequestMapping mock;
        mock.id = QStringLiteral("M%1").arg(i);
        mock.name = QStringLiteral("Mock %1").arg(i);
        mock.method = QStringLiteral("GET");
        mock.host = QStringLiteral("host%1.example.test").arg(i);
        mock.path = nameOf(i); // the card leads with the path
        mock.url = QStringLiteral("https://") + mock.host + mock.path;
        mock.isEnabled = i % 3 != 0;
        mocks.append(mock);
    }
    stores.mocks->replaceMappings(mocks);
    return std::make_unique<MocksMainPanelView>(*stores.mocks, stores.dialogs);
}

// Wholly inside the scroll area's viewport, so it can be read or clicked.
bool inView(QWidget* widget, QWidget* viewport) {
    const QRect where(widget->mapTo(viewport, QPoint(0, 0)), widget->size());
    return widget->isVisibleTo(viewport) && viewport->rect().contains(where);
}

QLabel* labelIn(QWidget* row, const char* name) {
    return row->findChild<QLabel*>(QString::fromLatin1(name));
}

class RailRuleListsTest : public ::testing::TestWithParam<RulePanel> {
protected:
    void SetUp() override {
        FakeCore::instance().reset();
    }
    void TearDown() override {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    Stores stores;
};

TEST_P(RailRuleListsTest, HoldsAScreenfulOfRowsAndReachesTheLastRule) {
    constexpr int ruleCount = 5000;
    const auto nameOf = [](int i) { return QStringLiteral("/rule-%1").arg(i + 1); };
    const RulePanel& list = GetParam();
    std::unique_ptr<RailPanelFrame> panel = list.make(stores, ruleCount, nameOf);
    panel->resize(800, 600);
    panel->show();
    QCoreApplication::processEvents();
    QScrollArea* scroll = panel->rowScrollArea();
    QWidget* viewport = scroll->viewport();

    ASSERT_FALSE(panel->builtRows().isEmpty());
    const int rowHeight = panel->builtRows().first()->height();
    ASSERT_GT(rowHeight, 0);
    const int screenful = viewport->height() / rowHeight;
    EXPECT_GE(panel->builtRows().size(), screenful) << list.panel << ": the view is filled";
    EXPECT_LE(panel->builtRows().size(), screenful + 12) << list.panel << ": a screenful and a few ahead";
    EXPECT_EQ(labelIn(panel->builtRows().first(), list.nameLabel)->text(), nameOf(0)) << list.panel;

    QScrollBar* bar = scroll->verticalScrollBar();
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), bar->maximum()) << list.panel << ": the rows made there keep the view at the end";
    EXPECT_LE(panel->builtRows().size(), screenful + 12) << list.panel << ": rows out of view went";
    ASSERT_EQ(panel->firstBuiltRow() + panel->builtRows().size(), ruleCount) << list.panel;
    QLabel* last = labelIn(panel->builtRows().last(), list.nameLabel);
    EXPECT_EQ(last->text(), nameOf(ruleCount - 1)) << list.panel;
    EXPECT_TRUE(inView(last, viewport)) << list.panel << ": the last rule shows at the end";
}

// In a narrow panel a long name is cut at the end with an ellipsis and shown whole as a tooltip; the row
// stays within the panel, so its switch and buttons can still be reached.
TEST_P(RailRuleListsTest, ALongNameIsCutWithAnEllipsisAndTheRowKeepsItsControlsInView) {
    const QString longName =
        QStringLiteral("/a-name-so-long-that-no-panel-of-this-window-could-ever-show-it-on-one-line/") +
        QString(60, QLatin1Char('x'));
    const RulePanel& list = GetParam();
    std::unique_ptr<RailPanelFrame> panel = list.make(stores, 2, [&](int) { return longName; });
    panel->resize(600, 400);
    panel->show();
    QCoreApplication::processEvents();
    QWidget* viewport = panel->rowScrollArea()->viewport();
    ASSERT_EQ(panel->builtRows().size(), 2) << list.panel;

    for (QWidget* row : panel->builtRows()) {
        EXPECT_LE(row->mapTo(viewport, QPoint(row->width(), 0)).x(), viewport->width())
            << list.panel << ": the row ends inside the panel";
        QWidget* control = row->findChild<QWidget*>(QString::fromLatin1(list.trailingControl));
        ASSERT_NE(control, nullptr) << list.trailingControl;
        EXPECT_TRUE(inView(control, viewport)) << list.panel << ": " << list.trailingControl;
        auto* name = qobject_cast<ElidedLabel*>(labelIn(row, list.nameLabel));
        ASSERT_NE(name, nullptr) << list.panel;
        EXPECT_EQ(name->text(), longName);
        EXPECT_TRUE(name->shownText().endsWith(QChar(0x2026))) << name->shownText().toStdString();
        EXPECT_EQ(name->hoverText(), longName) << list.panel;
    }
}

// Every rule list turns a rule on and off with the app's switch, on exactly while the rule is enabled: no
// panel shows a check box in its place.
TEST_P(RailRuleListsTest, EachRowTurnsItsRuleOnAndOffWithASwitch) {
    const RulePanel& list = GetParam();
    std::unique_ptr<RailPanelFrame> panel = list.make(stores, 2, [](int i) { return QStringLiteral("/r%1").arg(i); });
    panel->resize(800, 400);
    panel->show();
    QCoreApplication::processEvents();
    ASSERT_EQ(panel->builtRows().size(), 2) << list.panel;
    for (int i = 0; i < 2; ++i) {
        QWidget* row = panel->builtRows()[i];
        QList<QAbstractButton*> toggles;
        for (QAbstractButton* button : row->findChildren<QAbstractButton*>()) {
            if (button->isCheckable() && button->isVisibleTo(row)) {
                toggles.append(button);
            }
        }
        ASSERT_EQ(toggles.size(), 1) << list.panel << ": one on/off control per row";
        EXPECT_EQ(qobject_cast<QCheckBox*>(toggles[0]), nullptr) << list.panel << ": a switch, not a check box";
        EXPECT_GT(toggles[0]->width(), toggles[0]->height()) << list.panel << ": a switch is a capsule";
        EXPECT_EQ(toggles[0]->isChecked(), i % 3 != 0) << list.panel << ": on while the rule is enabled";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Panels, RailRuleListsTest,
    ::testing::Values(RulePanel{"block", &blockPanel, "ruleName", "deleteRuleButton"},
                      RulePanel{"rewrite", &rewritePanel, "ruleName", "deleteRuleButton"},
                      RulePanel{"scripts", &scriptsPanel, "scriptName", "enabledSwitch"},
                      RulePanel{"breakpoints", &breakpointsPanel, "ruleName", "removeRuleButton"},
                      RulePanel{"mocks", &mocksPanel, "mockPath", "mockRemoveButton"}),
    [](const ::testing::TestParamInfo<RulePanel>& info) { return std::string(info.param.panel); });

} // namespace
