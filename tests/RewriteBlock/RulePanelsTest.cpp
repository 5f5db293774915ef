#include "RewriteBlock/BlockListManager.h"
#include "RewriteBlock/RewriteRulesManager.h"
#include "RewriteBlock/Views/BlockListMainPanelView.h"
#include "RewriteBlock/Views/BlockRuleEditView.h"
#include "RewriteBlock/Views/BlockRuleRow.h"
#include "RewriteBlock/Views/RewriteRuleEditView.h"
#include "RewriteBlock/Views/RewriteRuleRow.h"
#include "RewriteBlock/Views/RewriteRulesMainPanelView.h"
#include "RewriteBlock/Views/RuleIconTile.h"
#include "RewriteBlock/Views/RuleSwitch.h"
#include "Widgets/PillButton.h"
#include "Widgets/RailEmptyState.h"
#include "Widgets/RailPanelHeader.h"

#include "FakeCore.h"
#include "Platform/RuleFile.h"
#include "TestSupport.h"

#include "CrossFadeTestSupport.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

namespace {

BlockRule blockRule(const QString& id, bool enabled = true) {
    BlockRule rule;
    rule.id = id;
    rule.name = "Block " + id;
    rule.isEnabled = enabled;
    rule.urlPattern = id.toLower() + ".example.test/*";
    return rule;
}

RewriteRule rewriteRule(const QString& id, bool enabled = true) {
    RewriteRule rule;
    rule.id = id;
    rule.name = "Rewrite " + id;
    rule.isEnabled = enabled;
    rule.urlPattern = id.toLower() + ".example.test/*";
    return rule;
}

class BlockPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager = std::make_unique<BlockListManager>(folder.filePath("block_rules.json"));
    }
    BlockListMainPanelView& build(const QList<BlockRule>& rules) {
        manager->setRules(rules);
        panel = std::make_unique<BlockListMainPanelView>(*manager);
        panel->resize(700, 500);
        panel->show();
        return *panel;
    }
    std::vector<std::string> pushes() const {
        std::vector<std::string> out;
        for (const auto& call : FakeCore::instance().callsTo("ostrevo_set_block_rules")) {
            out.push_back(*call.args[0]);
        }
        return out;
    }

    TempFolder folder;
    std::unique_ptr<BlockListManager> manager;
    std::unique_ptr<BlockListMainPanelView> panel;
};

TEST_F(BlockPanelTest, EmptyListShowsTheEmptyStateAndNoCounts) {
    BlockListMainPanelView& view = build({});
    EXPECT_TRUE(view.isShowingEmptyState());
    EXPECT_EQ(view.header()->titleLabel()->text(), "Block List");
    EXPECT_FALSE(view.header()->countsLabel()->isVisible());
    EXPECT_FALSE(view.header()->toggleAllButton()->isVisible());
    EXPECT_EQ(view.header()->addButton()->text(), "Add Rule");
    EXPECT_EQ(view.header()->addButton()->toolTip(), "Block a URL pattern");
    EXPECT_EQ(view.header()->addButton()->buttonStyle().role, PillButtonStyle::Role::accent);
    EXPECT_EQ(view.emptyState()->titleLabel()->text(), "No block rules");
    EXPECT_EQ(view.emptyState()->messageLabel()->text(),
              "Block analytics, ads, or noisy endpoints\nso they don't clutter your traffic list.");
    EXPECT_EQ(view.emptyState()->tipLabel()->text(),
              "Tip: right-click any traffic row to add a block rule for that host.");
    view.emptyState()->addButton()->click();
    ASSERT_NE(view.addSheet(), nullptr);
    EXPECT_EQ(view.addSheet()->titleLabel()->text(), "Add Block Rule");
    EXPECT_EQ(view.addSheet()->confirmButton()->text(), "Add Rule");
    view.addSheet()->patternField()->setText("tracker.example.test");
    view.addSheet()->confirmButton()->click();
    EXPECT_FALSE(view.isShowingEmptyState()) << "the first rule replaces the empty state";
    ASSERT_EQ(view.rows().size(), 1);
    EXPECT_EQ(view.rows()[0]->nameLabel()->text(), "Block tracker.example.test");
}

TEST_F(BlockPanelTest, CountsAndToggleAllLabel) {
    const struct {
        QList<BlockRule> rules;
        const char* counts;
        const char* button;
    } cases[] = {
        {{blockRule("A")}, "1 rule, 1 active", "Disable All"},
        {{blockRule("A"), blockRule("B", false), blockRule("C")}, "3 rules, 2 active", "Enable All"},
        {{blockRule("A", false), blockRule("B", false)}, "2 rules, 0 active", "Enable All"},
        {{blockRule("A", false)}, "1 rule, 0 active", "Enable All"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.counts);
        BlockListMainPanelView& view = build(c.rules);
        EXPECT_EQ(view.header()->countsLabel()->text(), c.counts);
        EXPECT_EQ(view.header()->toggleAllButton()->text(), c.button);
        EXPECT_EQ(view.header()->toggleAllButton()->buttonStyle().role, PillButtonStyle::Role::plain);
    }
}

TEST_F(BlockPanelTest, DisableAllThenEnableAll) {
    BlockListMainPanelView& view = build({blockRule("A"), blockRule("B")});
    view.header()->toggleAllButton()->click();
    EXPECT_EQ(view.header()->countsLabel()->text(), "2 rules, 0 active");
    EXPECT_EQ(view.header()->toggleAllButton()->text(), "Enable All");
    EXPECT_EQ(pushes().back().find("\"is_enabled\":true"), std::string::npos);
    view.rows()[0]->enabledSwitch()->click();
    EXPECT_EQ(view.header()->countsLabel()->text(), "2 rules, 1 active");
    view.header()->toggleAllButton()->click();
    EXPECT_EQ(view.header()->countsLabel()->text(), "2 rules, 2 active");
    EXPECT_EQ(view.header()->toggleAllButton()->text(), "Disable All");
    EXPECT_EQ(pushes().size(), 3u);
}

TEST_F(BlockPanelTest, RowsShowBadgesPatternAndState) {
    BlockRule lower = blockRule("A");
    lower.method = "get";
    lower.action = BlockRule::BlockAction::statusCode(403);
    BlockRule unnamed = blockRule("B", false);
    unnamed.name = "";
    unnamed.urlPattern = "";
    unnamed.method = "";
    BlockListMainPanelView& view = build({lower, unnamed});
    ASSERT_EQ(view.rows().size(), 2);

    BlockRuleRow* first = view.rows()[0];
    ASSERT_NE(first->methodLabel(), nullptr);
    EXPECT_EQ(first->methodLabel()->text(), "GET");
    EXPECT_EQ(first->actionLabel()->text(), "403");
    EXPECT_EQ(BlockRuleRow::actionBadgeColor(lower.action), QColor(255, 59, 48));
    EXPECT_EQ(first->icon()->symbol(), "slash.circle.fill");
    EXPECT_EQ(first->textOpacity(), 1.0);
    EXPECT_TRUE(first->enabledSwitch()->isChecked());
    EXPECT_EQ(first->patternLabel()->text(), "a.example.test/*");

    BlockRuleRow* second = view.rows()[1];
    EXPECT_FALSE(second->nameLabel()->isVisible());
    EXPECT_EQ(second->methodLabel(), nullptr) << "an empty method shows no badge";
    EXPECT_EQ(second->actionLabel()->text(), "Drop");
    EXPECT_EQ(BlockRuleRow::actionBadgeColor(unnamed.action), QColor(175, 82, 222));
    EXPECT_EQ(second->patternLabel()->text(), "*");
    EXPECT_EQ(second->icon()->symbol(), "slash.circle");
    EXPECT_EQ(second->textOpacity(), 0.55);
    EXPECT_FALSE(second->enabledSwitch()->isChecked());
}

TEST_F(BlockPanelTest, SelectionAndDeletion) {
    BlockListMainPanelView& view = build({blockRule("A"), blockRule("B"), blockRule("C")});
    QTest::mouseClick(view.rows()[0], Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(view.selectedId(), QString("A"));
    EXPECT_TRUE(view.rows()[0]->isSelected());
    EXPECT_EQ(view.rows()[0]->deleteOpacity(), 1.0);
    EXPECT_EQ(view.rows()[1]->deleteOpacity(), 0.85);
    finishCrossFades(&view);
    QTest::mouseClick(view.rows()[1], Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(runningCrossFadeDurations(&view), (QList<int>{150, 150})) << "both rows fade to their new look";
    EXPECT_TRUE(crossFadesUseEaseInOut(&view));
    finishCrossFades(&view);
    EXPECT_EQ(crossFadeLayerCount(&view), 0);
    EXPECT_EQ(view.selectedId(), QString("B"));
    EXPECT_FALSE(view.rows()[0]->isSelected());
    EXPECT_TRUE(view.rows()[1]->isSelected());
    QTest::mouseClick(view.rows()[1], Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_FALSE(view.selectedId().has_value());

    view.toggleSelection("B");
    view.rows()[1]->deleteButton()->click();
    EXPECT_FALSE(view.selectedId().has_value());
    ASSERT_EQ(view.rows().size(), 2);
    EXPECT_EQ(view.rows()[1]->rule().id, "C");
    EXPECT_FALSE(readFile(manager->storagePath()).contains("\"id\":\"B\""));

    // The row menu: "Remove Rule" removes, "Edit Rule…" opens the editor on the rule.
    view.toggleSelection("C");
    std::unique_ptr<QMenu> menu(view.rows()[1]->contextMenu());
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_EQ(menu->actions()[0]->text(), "Edit Rule\u2026");
    EXPECT_TRUE(menu->actions()[1]->isSeparator());
    EXPECT_EQ(menu->actions()[2]->text(), "Remove Rule");
    menu->actions()[2]->trigger();
    EXPECT_EQ(view.rows().size(), 1);
    EXPECT_EQ(view.selectedId(), QString("C")) << "the menu leaves the selection as it was";

    std::unique_ptr<QMenu> editMenu(view.rows()[0]->contextMenu());
    editMenu->actions()[0]->trigger();
    ASSERT_NE(view.editSheet(), nullptr);
    EXPECT_EQ(view.editingRule()->id, "A");
    EXPECT_EQ(view.editSheet()->titleLabel()->text(), "Edit Block Rule");
    EXPECT_EQ(view.editSheet()->patternField()->text(), "a.example.test/*");
    EXPECT_EQ(view.editSheet()->nameField()->text(), "Block A");
    view.editSheet()->cancelButton()->click();
    EXPECT_FALSE(view.editingRule().has_value());
}

TEST_F(BlockPanelTest, DuplicateIdsDeleteTogetherAndSwitchFlipsTheFirst) {
    BlockRule second = blockRule("D");
    second.urlPattern = "second";
    BlockListMainPanelView& view = build({blockRule("D"), second});
    view.rows()[1]->enabledSwitch()->click();
    EXPECT_FALSE(manager->rules()[0].isEnabled);
    EXPECT_TRUE(manager->rules()[1].isEnabled);
    view.rows()[0]->deleteButton()->click();
    EXPECT_TRUE(view.isShowingEmptyState());
    EXPECT_EQ(pushes().back(), "[]");
}

// Writes fail (a full disk) while one lives.
class FullDisk {
public:
    FullDisk() {
        Platform::RuleFile::setFaultForTesting(
            Platform::RuleFile::WriteFault{Platform::RuleFile::WriteStep::write, ENOSPC});
    }
    ~FullDisk() { Platform::RuleFile::setFaultForTesting(std::nullopt); }
};

// A change the file could not take is not shown as made: the rows and the engine go back to what the file
// holds, which is what the next launch reads.
TEST_F(BlockPanelTest, AChangeThatCouldNotBeSavedIsUndoneOnScreenAndInTheEngine) {
    BlockListMainPanelView& view = build({blockRule("A"), blockRule("B")});
    ASSERT_TRUE(manager->save());
    const std::string stored = pushes().back();
    {
        FullDisk full;
        view.rows()[0]->enabledSwitch()->click();
    }
    EXPECT_TRUE(view.rows()[0]->enabledSwitch()->isChecked());
    EXPECT_EQ(pushes().back(), stored);
    {
        FullDisk full;
        view.rows()[1]->deleteButton()->click();
    }
    ASSERT_EQ(view.rows().size(), 2);
    EXPECT_EQ(pushes().back(), stored);
    EXPECT_EQ(BlockListManager(folder.filePath("block_rules.json")).rules(), manager->rules());
}

class RewritePanelTest : public ::testing::Test {
protected:
    RewriteRulesMainPanelView& build(const QList<RewriteRule>& rules) {
        manager = std::make_unique<RewriteRulesManager>(folder.filePath("rewrite_rules.json"));
        manager->setRules(rules);
        panel = std::make_unique<RewriteRulesMainPanelView>(*manager);
        panel->resize(700, 500);
        panel->show();
        return *panel;
    }

    TempFolder folder;
    std::unique_ptr<RewriteRulesManager> manager;
    std::unique_ptr<RewriteRulesMainPanelView> panel;
};

TEST_F(RewritePanelTest, AChangeThatCouldNotBeSavedIsUndoneOnScreen) {
    RewriteRulesMainPanelView& view = build({rewriteRule("A")});
    ASSERT_TRUE(manager->save());
    {
        FullDisk full;
        view.rows()[0]->enabledSwitch()->click();
    }
    EXPECT_TRUE(view.rows()[0]->enabledSwitch()->isChecked());
    EXPECT_TRUE(manager->rules()[0].isEnabled);
}

TEST_F(RewritePanelTest, EmptyState) {
    RewriteRulesMainPanelView& view = build({});
    EXPECT_TRUE(view.isShowingEmptyState());
    EXPECT_EQ(view.header()->titleLabel()->text(), "Rewrite Rules");
    EXPECT_FALSE(view.header()->countsLabel()->isVisible());
    EXPECT_FALSE(view.header()->toggleAllButton()->isVisible());
    EXPECT_EQ(view.header()->addButton()->toolTip(), "Create a rewrite rule");
    EXPECT_EQ(view.emptyState()->titleLabel()->text(), "No rewrite rules");
    EXPECT_EQ(view.emptyState()->messageLabel()->text(),
              "Automatically modify request or response\nheaders and bodies \u2014 without pausing traffic.");
    EXPECT_EQ(view.emptyState()->tipLabel()->text(),
              "Tip: great for injecting auth headers, removing CORS blocks, or mocking status codes.");
    view.header()->addButton()->click();
    ASSERT_NE(view.addSheet(), nullptr);
    EXPECT_EQ(view.addSheet()->titleLabel()->text(), "Add Rewrite Rule");
}

TEST_F(RewritePanelTest, RowsShowSummaryPatternAndBadge) {
    RewriteRule changes = rewriteRule("A");
    changes.method = "post";
    changes.request.addHeaders = {RewriteHeaderPair::make("X-A", "1")};
    changes.request.removeHeaders = {"server"};
    changes.response.body = BodyReplace();
    RewriteRule bare = rewriteRule("B", false);
    bare.name = "";
    bare.urlPattern = "";
    RewriteRulesMainPanelView& view = build({changes, bare});
    EXPECT_EQ(view.header()->countsLabel()->text(), "2 rules, 1 active");
    EXPECT_EQ(view.header()->toggleAllButton()->text(), "Enable All");
    ASSERT_EQ(view.rows().size(), 2);
    EXPECT_EQ(view.rows()[0]->methodLabel()->text(), "POST");
    ASSERT_NE(view.rows()[0]->summaryLabel(), nullptr);
    EXPECT_EQ(view.rows()[0]->summaryLabel()->text(), "REQ: 2 \u00B7 RES: 1");
    EXPECT_EQ(view.rows()[0]->icon()->symbolColor(), QColor(88, 86, 214));
    EXPECT_EQ(view.rows()[1]->summaryLabel(), nullptr);
    EXPECT_EQ(view.rows()[1]->methodLabel(), nullptr);
    EXPECT_FALSE(view.rows()[1]->nameLabel()->isVisible());
    EXPECT_EQ(view.rows()[1]->patternLabel()->text(), "* (any URL)");
    EXPECT_EQ(view.rows()[1]->textOpacity(), 0.55);

    view.rows()[1]->enabledSwitch()->click();
    EXPECT_EQ(view.header()->countsLabel()->text(), "2 rules, 2 active");
    EXPECT_EQ(view.header()->toggleAllButton()->text(), "Disable All");
    EXPECT_TRUE(readFile(manager->storagePath()).contains("\"is_enabled\":true,\"url_pattern\":\"\""));
}

// Selecting a row and clearing it again both fade over 0.15 s: frames 40 ms apart while it runs differ from
// each other and from the look it ends in, so the colour never jumps in one frame.
TEST_F(RewritePanelTest, SelectionShowsInBetweenLooksBothWays) {
    RewriteRulesMainPanelView& view = build({rewriteRule("A"), rewriteRule("B")});
    const auto rowLook = [&] {
        QWidget* row = view.rows()[0];
        return view.grab(QRect(row->mapTo(&view, QPoint(0, 0)), row->size())).toImage();
    };
    for (const char* change : {"selecting", "clearing"}) {
        SCOPED_TRACE(change);
        QTest::mouseClick(view.rows()[0], Qt::LeftButton, {}, QPoint(4, 4));
        setCrossFadesAt(&view, 40);
        const QImage early = rowLook();
        setCrossFadesAt(&view, 80);
        const QImage later = rowLook();
        finishCrossFades(&view);
        const QImage end = rowLook();
        EXPECT_NE(early, end) << "the row shows its new look at once";
        EXPECT_NE(later, end);
        EXPECT_NE(early, later) << "the look stands still while the fade runs";
    }
    EXPECT_FALSE(view.selectedId().has_value());
}

TEST_F(RewritePanelTest, DeleteButtonClearsSelectionRemoveRuleKeepsIt) {
    RewriteRulesMainPanelView& view = build({rewriteRule("A"), rewriteRule("B"), rewriteRule("C")});
    view.toggleSelection("A");
    std::unique_ptr<QMenu> menu(view.rows()[0]->contextMenu());
    menu->actions()[2]->trigger();
    EXPECT_EQ(view.selectedId(), QString("A"));
    ASSERT_EQ(view.rows().size(), 2);
    view.toggleSelection("B");
    view.rows()[0]->deleteButton()->click();
    EXPECT_FALSE(view.selectedId().has_value());
    ASSERT_EQ(view.rows().size(), 1);
    EXPECT_EQ(FakeCore::instance().callsTo("ostrevo_set_rewrite_rules").back().args[0],
              RewriteRule::listToJson({rewriteRule("C")}).toStdString());

    std::unique_ptr<QMenu> editMenu(view.rows()[0]->contextMenu());
    editMenu->actions()[0]->trigger();
    ASSERT_NE(view.editSheet(), nullptr);
    EXPECT_EQ(view.editSheet()->titleLabel()->text(), "Edit Rewrite Rule");
    EXPECT_EQ(view.editSheet()->patternField()->text(), "c.example.test/*");
    view.editSheet()->closeButton()->click();
    EXPECT_FALSE(view.editingRule().has_value()) << "closing lets the same rule be opened again";
}

} // namespace
