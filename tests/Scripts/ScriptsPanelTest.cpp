// The Scripts panel as the user sees it, over the process-wide store.
#include "App/AppServices.h"
#include "FakePlatform.h"
#include "FullDisk.h"
#include "ManualScheduler.h"
#include "Scripts/ScriptRulesManager.h"
#include "Scripts/ScriptsServices.h"
#include "Scripts/Views/ScriptRuleEditView.h"
#include "Scripts/Views/ScriptRuleRow.h"
#include "Scripts/Views/ScriptsMainPanelView.h"
#include "Widgets/PillButton.h"

#include "TestSupport.h"

#include <QVariantAnimation>
#include <QAbstractButton>
#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

ScriptRule rule(const QString& id, bool enabled = true) {
    ScriptRule r;
    r.id = id;
    r.name = "Rule " + id;
    r.isEnabled = enabled;
    r.urlPattern = "*";
    r.appliesTo = ScriptRule::AppliesTo::response;
    r.scriptCode = "function modifyResponse(q, r) { return r; }";
    return r;
}

class ScriptsPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        store().replaceAllRules({});
        panel = std::make_unique<ScriptsMainPanelView>(store());
        panel->resize(760, 420);
        panel->show();
    }
    void TearDown() override {
        panel.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        store().replaceAllRules({});
    }

    AppServices app{fakePlatform()};
    ScriptRulesManager& store() { return app.scripts().rules(); }

    QString text(const char* name) const {
        auto* label = panel->findChild<QLabel*>(QString::fromLatin1(name));
        return label ? label->text() : QStringLiteral("<missing>");
    }
    bool shown(const char* name) const {
        auto* widget = panel->findChild<QWidget*>(QString::fromLatin1(name));
        return widget && widget->isVisibleTo(panel.get());
    }
    ScriptRuleRow* row(int position) const {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const auto rows = panel->rows();
        return position < rows.size() ? rows.at(position) : nullptr;
    }
    static void hover(QWidget* widget, bool entering) {
        if (entering) {
            QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
            QCoreApplication::sendEvent(widget, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(widget, &leave);
        }
    }
    static QStringList badges(ScriptRuleRow* r) {
        QStringList out;
        for (const char* name : {"requestBadge", "responseBadge", "methodBadge"}) {
            if (auto* badge = r->findChild<QLabel*>(QString::fromLatin1(name))) {
                out << badge->text();
            }
        }
        return out;
    }

    std::unique_ptr<ScriptsMainPanelView> panel;
};

TEST_F(ScriptsPanelTest, AnEmptyStoreShowsTheEmptyStateAndItsAddButton) {
    EXPECT_TRUE(panel->isShowingEmptyState());
    EXPECT_EQ(text("scriptsTitle"), "Scripts");
    EXPECT_FALSE(shown("scriptsCounts"));
    EXPECT_FALSE(shown("toggleAllButton"));
    EXPECT_EQ(text("scriptsEmptyTitle"), "No scripts");
    EXPECT_EQ(text("scriptsEmptyMessage"),
              "Add a script to inspect or modify HTTP responses\nbefore they reach the client.");
    auto* add = panel->findChild<PillButton*>("addScriptButton");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->text(), "Add Rule");
    EXPECT_EQ(add->toolTip(), "Create a new script rule");
    EXPECT_EQ(add->buttonStyle().role, PillButtonStyle::Role::accent);
    auto* emptyAdd = panel->findChild<PillButton*>("emptyAddScriptButton");
    ASSERT_TRUE(emptyAdd && emptyAdd->isVisibleTo(panel.get()));
    EXPECT_EQ(emptyAdd->text(), "Add Rule");

    emptyAdd->click();
    ASSERT_NE(panel->addSheet(), nullptr);
    EXPECT_EQ(panel->addSheet()->saveButton()->text(), "Add Rule");
    panel->addSheet()->reject();
}

TEST_F(ScriptsPanelTest, CountsAndTheHeaderButtonFollowTheRules) {
    const struct {
        QList<ScriptRule> rules;
        const char* counts;
        const char* button;
    } cases[] = {
        {{rule("a", false)}, "1 rule, 0 active", "Enable All"},
        {{rule("a"), rule("b")}, "2 rules, 2 active", "Disable All"},
        {{rule("a"), rule("b", false), rule("c", false)}, "3 rules, 1 active", "Enable All"},
    };
    auto* toggle = panel->findChild<PillButton*>("toggleAllButton");
    for (const auto& c : cases) {
        store().setRules(c.rules);
        EXPECT_FALSE(panel->isShowingEmptyState());
        EXPECT_EQ(text("scriptsCounts"), c.counts);
        EXPECT_TRUE(toggle->isVisibleTo(panel.get()));
        EXPECT_EQ(toggle->text(), c.button);
        EXPECT_EQ(toggle->buttonStyle().role, PillButtonStyle::Role::plain);
    }

    toggle->click(); // "Enable All" on one enabled and two disabled rules
    for (const auto& r : store().rules()) {
        EXPECT_TRUE(r.isEnabled) << r.id.toStdString();
    }
    EXPECT_EQ(toggle->text(), "Disable All");
    toggle->click();
    for (const auto& r : store().rules()) {
        EXPECT_FALSE(r.isEnabled) << r.id.toStdString();
    }
    EXPECT_EQ(text("scriptsCounts"), "3 rules, 0 active");
    EXPECT_EQ(toggle->text(), "Enable All");
}

TEST_F(ScriptsPanelTest, RowsShowNameBadgesAndPattern) {
    using Phase = ScriptRule::AppliesTo;
    const struct {
        const char* name;
        Phase phase;
        std::optional<QString> method;
        const char* pattern;
        const char* shownName;
        QStringList badges;
        bool showsPattern;
    } cases[] = {
        {"", Phase::request, std::nullopt, "", "(unnamed)", {"REQ"}, false},
        {"  ", Phase::response, QString("get"), "*", "  ", {"RES", "GET"}, false},
        {"Both", Phase::both, QString(""), "api", "Both", {"REQ", "RES"}, true},
        {"Star", Phase::response, QString("Post"), "*/users/*", "Star", {"RES", "POST"}, true},
    };
    QList<ScriptRule> rules;
    for (const auto& c : cases) {
        ScriptRule r = rule(QString::number(rules.size()));
        r.name = QString::fromUtf8(c.name);
        r.appliesTo = c.phase;
        r.method = c.method;
        r.urlPattern = QString::fromUtf8(c.pattern);
        rules << r;
    }
    store().setRules(rules);
    ASSERT_EQ(panel->rows().size(), int(std::size(cases)));
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shownName);
        ScriptRuleRow* r = row(i++);
        EXPECT_EQ(r->findChild<QLabel*>("scriptName")->text(), c.shownName);
        EXPECT_EQ(badges(r), c.badges);
        auto* pattern = r->findChild<QLabel*>("scriptPattern");
        EXPECT_EQ(pattern != nullptr, c.showsPattern);
        EXPECT_EQ(r->findChild<QLabel*>("patternSeparator") != nullptr, c.showsPattern);
        if (pattern) {
            EXPECT_EQ(pattern->text(), c.pattern);
        }
    }
}

// A narrow row shortens the longer of name and pattern first; a long name must not squeeze the URL to a few
// letters, nor a long URL the name.
TEST_F(ScriptsPanelTest, ANarrowRowSharesItsWidthBetweenNameAndPattern) {
    const QString longName = "A script with a rather long descriptive name for the checkout flow";
    const QString longPattern = "https://api.example.com/v2/accounts/*/orders/*/items?expand=all";
    const struct {
        QString name;
        QString pattern;
        bool nameWhole;
        bool patternWhole;
    } cases[] = {
        {longName, longPattern, false, false},
        {longName, "*/v2/*", false, true},
        {"Short", longPattern, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.name + " / " + c.pattern).toStdString());
        ScriptRule r = rule("x");
        r.name = c.name;
        r.urlPattern = c.pattern;
        ScriptRuleRow row(r);
        row.resize(520, row.sizeHint().height());
        row.show();
        QCoreApplication::processEvents();
        auto* name = row.findChild<QLabel*>("scriptName");
        auto* pattern = row.findChild<QLabel*>("scriptPattern");
        ASSERT_NE(pattern, nullptr);
        const int texts = row.findChild<QWidget*>("scriptRuleTexts")->width();
        const auto whole = [](QLabel* l) { return l->width() >= l->fontMetrics().horizontalAdvance(l->text()); };
        EXPECT_EQ(whole(name), c.nameWhole);
        EXPECT_EQ(whole(pattern), c.patternWhole);
        // Whatever is cut keeps at least a third of the room, so a few words of it stay readable.
        if (!c.nameWhole)
            EXPECT_GE(name->width(), texts / 3);
        if (!c.patternWhole)
            EXPECT_GE(pattern->width(), texts / 3);
    }
}

TEST_F(ScriptsPanelTest, ADisabledRuleIsDimmedAndItsSwitchGoesThroughTheStore) {
    store().setRules({rule("a"), rule("b", false)});
    EXPECT_NE(row(0)->findChild<QWidget*>("scriptIconEnabled"), nullptr);
    EXPECT_EQ(row(0)->findChild<QWidget*>("scriptRuleTexts")->graphicsEffect(), nullptr);
    ScriptRuleRow* disabled = row(1);
    EXPECT_NE(disabled->findChild<QWidget*>("scriptIconDisabled"), nullptr);
    auto* dimmed = qobject_cast<QGraphicsOpacityEffect*>(
        disabled->findChild<QWidget*>("scriptRuleTexts")->graphicsEffect());
    ASSERT_NE(dimmed, nullptr);
    EXPECT_DOUBLE_EQ(dimmed->opacity(), 0.6);
    EXPECT_FALSE(disabled->enabledSwitch()->isChecked());

    row(0)->enabledSwitch()->click();
    EXPECT_FALSE(store().rules().at(0).isEnabled);
    EXPECT_EQ(text("scriptsCounts"), "2 rules, 0 active");
    row(1)->enabledSwitch()->click();
    EXPECT_TRUE(store().rules().at(1).isEnabled);
    EXPECT_EQ(store().rules().at(1).name, "Rule b") << "the rest of the rule is kept";
}

// The hover fill eases in and out: frames 40 ms apart while it runs differ from each other and from the look
// it ends in, both ways.
TEST_F(ScriptsPanelTest, HoverShowsInBetweenLooksBothWays) {
    store().setRules({rule("a"), rule("b")});
    ScriptRuleRow* first = row(0);
    for (const bool entering : {true, false}) {
        SCOPED_TRACE(entering ? "entering" : "leaving");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the last hover's fade
        hover(first, entering);
        auto* fade = first->findChild<QVariantAnimation*>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_NE(fade, nullptr);
        fade->setCurrentTime(40);
        const QImage early = first->grab().toImage();
        fade->setCurrentTime(80);
        const QImage later = first->grab().toImage();
        fade->setCurrentTime(fade->duration());
        const QImage end = first->grab().toImage();
        EXPECT_NE(early, end) << "the fill jumps to its new look";
        EXPECT_NE(later, end);
        EXPECT_NE(early, later) << "the fill stands still while it eases";
    }
}

TEST_F(ScriptsPanelTest, TheTrashButtonIsThereOnlyWhileTheRowIsHovered) {
    store().setRules({rule("a"), rule("b")});
    ScriptRuleRow* first = row(0);
    EXPECT_FALSE(first->deleteButton()->isVisibleTo(first));
    const int switchX = first->enabledSwitch()->x();
    hover(first, true);
    EXPECT_EQ(panel->hoveredRuleId(), QString("a"));
    EXPECT_TRUE(first->deleteButton()->isVisibleTo(first));
    EXPECT_EQ(first->enabledSwitch()->x(), switchX) << "the switch stays under the pointer";
    // The hover fill eases in over 0.15 s and ends full.
    auto* fade = first->findChild<QVariantAnimation*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->duration(), ScriptRuleRow::hoverFadeMs);
    EXPECT_EQ(ScriptRuleRow::hoverFadeMs, 150);
    fade->setCurrentTime(fade->duration());
    EXPECT_DOUBLE_EQ(first->hoverLevel(), 1.0);
    EXPECT_EQ(first->deleteButton()->toolTip(), "Delete script");
    EXPECT_FALSE(row(1)->deleteButton()->isVisibleTo(row(1)));
    hover(first, false);
    EXPECT_FALSE(panel->hoveredRuleId());
    EXPECT_TRUE(waitUntil([&] { return !first->deleteButton()->isVisibleTo(first); })) << "it fades out";

    hover(row(1), true);
    row(1)->deleteButton()->click(); // no confirmation
    ASSERT_EQ(store().rules().size(), 1);
    EXPECT_EQ(store().rules().at(0).id, "a");
    EXPECT_EQ(panel->rows().size(), 1);
}

TEST_F(ScriptsPanelTest, DoubleClickAndTheContextMenuOpenEditToggleAndDelete) {
    store().setRules({rule("a"), rule("b")});
    QTest::mouseDClick(row(1), Qt::LeftButton, {}, QPoint(40, 10));
    ASSERT_NE(panel->editSheet(), nullptr);
    EXPECT_EQ(panel->editingRule()->id, "b");
    EXPECT_EQ(panel->editSheet()->windowTitle(), "Edit Script Rule");
    EXPECT_EQ(panel->editSheet()->nameField()->text(), "Rule b");
    panel->editSheet()->closeButton()->click();
    EXPECT_FALSE(panel->editingRule()) << "closing the sheet clears the rule being edited";

    std::unique_ptr<QMenu> menu(row(0)->makeContextMenu(nullptr));
    QStringList titles;
    for (QAction* action : menu->actions()) {
        titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    EXPECT_EQ(titles, (QStringList{"Edit Script", "-", "Disable", "-", "Delete"}));
    menu->actions().at(0)->trigger();
    ASSERT_NE(panel->editSheet(), nullptr);
    EXPECT_EQ(panel->editingRule()->id, "a");
    panel->editSheet()->reject();
    menu->actions().at(2)->trigger();
    EXPECT_FALSE(store().rules().at(0).isEnabled);

    std::unique_ptr<QMenu> again(row(0)->makeContextMenu(nullptr));
    EXPECT_EQ(again->actions().at(2)->text(), "Enable");
    again->actions().at(4)->trigger();
    ASSERT_EQ(store().rules().size(), 1);
    EXPECT_EQ(store().rules().at(0).id, "b");
}

} // namespace

namespace {

TEST_F(ScriptsPanelTest, ARuleThatChangesNothingSaysWhyUntilTheRuleChanges) {
    using namespace std::chrono_literals;
    const struct {
        const char* what;
        const char* code;
        const char* badge;
        const char* tooltipStart;
        bool clearedBySwitch; // a run problem goes with any change; a compile error stays with its code
    } cases[] = {
        {"does not compile", "function modifyResponse(q, r) { return r;", "ERROR",
         "This script does not compile, so the rule changes nothing: SyntaxError", false},
        {"fails when loaded", "throw new Error('no config');\nfunction modifyResponse(q, r) { return r; }", "ERROR",
         "The script failed when it was loaded, so the rule changes nothing: Error: no config", true},
        {"stopped by the time limit", "function modifyResponse(q, r) { while (true) {} }", "STOPPED",
         "Stopped after running longer than 50 ms; it will not run again until the rule is changed", true},
    };
    const QString request = R"({"url":"https://api.test/a","method":"GET","headers":{},"body":""})";
    const QString response = R"({"statusCode":200,"headers":{},"body":"hello"})";
    store().setTimeLimit(50ms);
    const auto badgeOf = [this](int position) {
        ScriptRuleRow* r = row(position);
        return r ? r->findChild<QLabel*>("problemBadge") : nullptr;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptRule broken = rule("broken");
        broken.scriptCode = QString::fromUtf8(c.code);
        store().replaceAllRules({rule("sound"), broken});
        // One exchange through the response hook runs both rules.
        std::free(store().runResponseScripts(request, response));
        QTRY_VERIFY(badgeOf(1) && badgeOf(1)->text() == c.badge);
        EXPECT_TRUE(row(1)->toolTip().startsWith(c.tooltipStart)) << row(1)->toolTip().toStdString();
        EXPECT_EQ(badgeOf(1)->toolTip(), row(1)->toolTip());
        EXPECT_EQ(badgeOf(0), nullptr) << "the sound rule shows nothing";

        row(1)->enabledSwitch()->click(); // off: a change of the rule
        QCoreApplication::processEvents();
        EXPECT_EQ(badgeOf(1) == nullptr, c.clearedBySwitch);

        broken.isEnabled = true;
        broken.scriptCode = "function modifyResponse(q, r) { return r; }";
        store().update(broken);
        QTRY_VERIFY(row(1) && !badgeOf(1));
        std::free(store().runResponseScripts(request, response));
        QCoreApplication::processEvents();
        EXPECT_EQ(badgeOf(1), nullptr) << "the fixed rule runs without a problem";
    }
    store().setTimeLimit(ScriptRulesManager::scriptTimeLimit);
}

} // namespace

namespace {

// A change the file could not take comes back from the background save undone: the rows show what the file
// holds, which is what the next launch reads.
TEST(ScriptsPanelSaving, AChangeThatCouldNotBeSavedIsUndoneOnScreen) {
    TempFolder folder;
    ManualScheduler scheduler;
    ScriptRulesManager store(folder.filePath("scripts.json"), scheduler);
    ASSERT_TRUE(store.replaceAllRules({rule("a"), rule("b")}));
    ScriptsMainPanelView panel(store);
    panel.resize(760, 420);
    panel.show();
    const auto shown = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QStringList out;
        for (ScriptRuleRow* row : panel.rows()) {
            out << row->findChild<QLabel*>("scriptName")->text() +
                       (row->enabledSwitch()->isChecked() ? QStringLiteral(" on") : QStringLiteral(" off"));
        }
        return out;
    };
    const struct {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"switching one off", [&] { panel.rows().at(0)->enabledSwitch()->click(); }},
        {"deleting one", [&] { store.deleteRule(rule("b")); }},
        {"adding one", [&] { store.appendRule(rule("c")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        ASSERT_NE(shown(), (QStringList{"Rule a on", "Rule b on"}));
        scheduler.advance(ScriptRulesManager::saveDelayMs);
        ASSERT_EQ(scheduler.jobs.size(), 1u) << "the save waits in the background";
        {
            FullDisk full;
            scheduler.runJob();
        }
        EXPECT_EQ(shown(), (QStringList{"Rule a on", "Rule b on"}));
        EXPECT_EQ(store.rules().size(), 2);
    }
}

} // namespace
