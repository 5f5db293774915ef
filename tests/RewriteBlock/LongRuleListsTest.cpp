// The rule panels with thousands of rules: rows are made as they scroll into view, and the end of the list
// can be reached.
#include "RewriteBlock/BlockListManager.h"
#include "RewriteBlock/RewriteRulesManager.h"
#include "RewriteBlock/Views/BlockListMainPanelView.h"
#include "RewriteBlock/Views/BlockRuleRow.h"
#include "RewriteBlock/Views/RewriteRuleRow.h"
#include "RewriteBlock/Views/RewriteRulesMainPanelView.h"
#include "Scripts/ScriptRulesManager.h"
#include "Scripts/Views/ScriptRuleRow.h"
#include "Scripts/Views/ScriptsMainPanelView.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

namespace {

constexpr int ruleCount = 5000;

QString ruleName(int i) {
    return QStringLiteral("Rule %1").arg(i + 1);
}

// The stores the panels are made over, in a folder of their own.
struct Stores {
    TempFolder folder;
    std::unique_ptr<BlockListManager> blocks;
    std::unique_ptr<RewriteRulesManager> rewrites;
};

// A panel over a store of ruleCount rules, and where a row shows its rule's name.
struct LongList {
    const char* panel;
    std::function<std::unique_ptr<RailPanelFrame>(Stores&)> make;
    std::function<QLabel*(QWidget* row)> nameLabel;
};

void PrintTo(const LongList& list, std::ostream* out) {
    *out << list.panel;
}

std::unique_ptr<RailPanelFrame> blockPanel(Stores& stores) {
    stores.blocks = std::make_unique<BlockListManager>(stores.folder.filePath("block_rules.json"));
    QList<BlockRule> rules;
    for (int i = 0; i < ruleCount; ++i) {
        rules.append({QStringLiteral("B%1").arg(i), ruleName(i), i % 3 != 0,
                      QStringLiteral("host%1.example.test/*").arg(i), std::nullopt,
                      BlockRule::BlockAction::statusCode(403)});
    }
    stores.blocks->setRules(rules);
    return std::make_unique<BlockListMainPanelView>(*stores.blocks);
}

std::unique_ptr<RailPanelFrame> rewritePanel(Stores& stores) {
    stores.rewrites = std::make_unique<RewriteRulesManager>(stores.folder.filePath("rewrite_rules.json"));
    QList<RewriteRule> rules;
    for (int i = 0; i < ruleCount; ++i) {
        RewriteRule rule;
        rule.id = QStringLiteral("R%1").arg(i);
        rule.name = ruleName(i);
        rule.isEnabled = i % 3 != 0;
        rule.urlPattern = QStringLiteral("host%1.example.test/*").arg(i);
        rule.response.statusCode = 418;
        rules.append(rule);
    }
    stores.rewrites->setRules(rules);
    return std::make_unique<RewriteRulesMainPanelView>(*stores.rewrites);
}

std::unique_ptr<RailPanelFrame> scriptsPanel(Stores&) {
    QList<ScriptRule> rules;
    for (int i = 0; i < ruleCount; ++i) {
        ScriptRule rule;
        rule.id = QStringLiteral("S%1").arg(i);
        rule.name = ruleName(i);
        rule.isEnabled = i % 3 != 0;
        rule.urlPattern = QStringLiteral("host%1.example.test/*").arg(i);
        rule.appliesTo = ScriptRule::AppliesTo::response;
        rule.scriptCode = QStringLiteral("function modifyResponse(q, r) { return r; }");
        rules.append(rule);
    }
    ScriptRulesManager::shared().replaceAllRules(rules);
    return std::make_unique<ScriptsMainPanelView>(ScriptRulesManager::shared());
}

// Wholly inside the scroll area's viewport, so its text can be read.
bool readable(QLabel* label, QWidget* viewport) {
    const QRect where(label->mapTo(viewport, QPoint(0, 0)), label->size());
    return label->isVisibleTo(viewport) && viewport->rect().contains(where);
}

class LongRuleListsTest : public ::testing::TestWithParam<LongList> {
protected:
    void TearDown() override {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ScriptRulesManager::shared().replaceAllRules({});
    }
    Stores stores;
};

TEST_P(LongRuleListsTest, HoldsAScreenfulOfRowsAndReachesTheLastRule) {
    const LongList& list = GetParam();
    std::unique_ptr<RailPanelFrame> panel = list.make(stores);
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
    EXPECT_EQ(list.nameLabel(panel->builtRows().first())->text(), ruleName(0)) << list.panel;

    QScrollBar* bar = scroll->verticalScrollBar();
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), bar->maximum()) << list.panel << ": the rows made there keep the view at the end";
    EXPECT_LE(panel->builtRows().size(), screenful + 12) << list.panel << ": rows out of view went";
    ASSERT_EQ(panel->firstBuiltRow() + panel->builtRows().size(), ruleCount) << list.panel;
    QLabel* last = list.nameLabel(panel->builtRows().last());
    EXPECT_EQ(last->text(), ruleName(ruleCount - 1)) << list.panel;
    EXPECT_TRUE(readable(last, viewport)) << list.panel << ": the last rule shows at the end";
}

INSTANTIATE_TEST_SUITE_P(
    RulePanels, LongRuleListsTest,
    ::testing::Values(
        LongList{"block", &blockPanel, [](QWidget* row) { return static_cast<BlockRuleRow*>(row)->nameLabel(); }},
        LongList{"rewrite", &rewritePanel,
                 [](QWidget* row) { return static_cast<RewriteRuleRow*>(row)->nameLabel(); }},
        LongList{"scripts", &scriptsPanel,
                 [](QWidget* row) { return row->findChild<QLabel*>(QStringLiteral("scriptName")); }}),
    [](const ::testing::TestParamInfo<LongList>& info) { return std::string(info.param.panel); });

} // namespace
