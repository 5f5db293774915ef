#include "Navigation/EditorRouter.h"
#include "RewriteBlock/BlockListManager.h"
#include "RewriteBlock/BlockRuleForm.h"
#include "RewriteBlock/RewriteBlockEditors.h"
#include "RewriteBlock/RewriteRuleForm.h"
#include "RewriteBlock/RewriteRulesManager.h"
#include "RewriteBlock/Views/BlockListMainPanelView.h"
#include "RewriteBlock/Views/BlockRuleEditView.h"
#include "RewriteBlock/Views/BodyChangeEditor.h"
#include "RewriteBlock/Views/HeaderNameListEditor.h"
#include "RewriteBlock/Views/HeaderPairListEditor.h"
#include "RewriteBlock/Views/RewriteRuleEditView.h"
#include "Widgets/PillButton.h"
#include "Widgets/RailPanelHeader.h"

#include "FakeCore.h"
#include "TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTabBar>
#include <QTest>
#include <QTextDocumentFragment>
#include <QToolButton>

#include <functional>

#include <gtest/gtest.h>

namespace {

size_t pushCount(const char* function) {
    return FakeCore::instance().callCount(function);
}

// ---- Rewrite rule editor: what a save stores ----

TEST(RewriteRuleFormTest, StatusTextBecomesAnOverrideOnlyWhenItIsAWholeNumber) {
    const struct {
        const char* typed;
        std::optional<qint64> stored;
    } cases[] = {
        {"404", 404},
        {" 404 ", 404},
        {"+200", 200},
        {"-1", -1},
        {"1000", 1000},
        {"\t418\t", 418},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"4 04", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"20x", std::nullopt},
        {"12345678901234567890", std::nullopt},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        RewriteRuleForm form;
        form.urlPattern = "a";
        form.responseStatusCode = QString::fromUtf8(c.typed);
        EXPECT_EQ(form.buildRule().response.statusCode, c.stored);
    }
}

TEST(RewriteRuleFormTest, NewRuleIsTrimmedBlankRowsDroppedAndAppended) {
    TempFolder folder;
    RewriteRulesManager manager(folder.filePath("rewrite_rules.json"));
    RewriteRule existing;
    existing.id = "OLD";
    manager.setRules({existing});

    RewriteRuleForm form;
    form.urlPattern = "  api.example.test/*\t";
    form.name = " \tToken ";
    form.method = " get ";
    form.request.addHeaders = {RewriteHeaderPair::make("", "orphan value"), RewriteHeaderPair::make(" ", ""),
                               RewriteHeaderPair::make("X-Token", " v ")};
    form.request.removeHeaders = {"  x-powered-by ", "   ", ""};
    form.response.replaceHeaders = {RewriteHeaderPair::make()};
    const RewriteRule saved = form.save(manager);

    ASSERT_EQ(manager.rules().size(), 2);
    EXPECT_EQ(manager.rules().last(), saved);
    EXPECT_EQ(saved.urlPattern, "api.example.test/*");
    EXPECT_EQ(saved.name, "Token");
    EXPECT_EQ(saved.method, QString("GET"));
    EXPECT_TRUE(saved.isEnabled);
    EXPECT_EQ(saved.id.size(), 36);
    EXPECT_EQ(saved.id, saved.id.toUpper());
    ASSERT_EQ(saved.request.addHeaders.size(), 2);
    EXPECT_EQ(saved.request.addHeaders[0].name, " ") << "names are not trimmed";
    EXPECT_EQ(saved.request.addHeaders[1].value, " v ");
    EXPECT_EQ(saved.request.removeHeaders, QStringList{"x-powered-by"});
    EXPECT_TRUE(saved.response.replaceHeaders.isEmpty());
    EXPECT_FALSE(saved.request.body.has_value());
    EXPECT_EQ(pushCount("ostrevo_set_rewrite_rules"), 1u);
    EXPECT_TRUE(readFile(manager.storagePath()).contains("\"url_pattern\":\"api.example.test\\/*\""));
}

TEST(RewriteRuleFormTest, MethodOfSpacesIsAbsentAndBlankPatternCannotSave) {
    RewriteRuleForm form;
    form.method = "   ";
    form.urlPattern = " \t ";
    EXPECT_FALSE(form.canSave());
    form.urlPattern = "x";
    EXPECT_TRUE(form.canSave());
    EXPECT_FALSE(form.buildRule().method.has_value());
    EXPECT_TRUE(form.buildRule().name.isEmpty()) << "no default name";
}

TEST(RewriteRuleFormTest, BodyChangeFollowsModeAndSwitch) {
    RewriteRuleForm form;
    form.urlPattern = "a";
    // Switch on with nothing typed: a replace with an empty text is still a change.
    RewriteRuleForm::setBodyEnabled(form.response, true);
    ASSERT_TRUE(form.buildRule().response.body.has_value());
    EXPECT_EQ(*form.buildRule().response.body, (BodyReplace{BodyReplaceMode::replace, std::nullopt, ""}));

    form.response.bodyMode = BodyReplaceMode::findAndReplace;
    EXPECT_EQ(form.buildRule().response.body->find, QString("")) << "an empty find is kept, not dropped";
    form.response.bodyFind = "old";
    form.response.bodyReplace = "new\n";
    EXPECT_EQ(*form.buildRule().response.body,
              (BodyReplace{BodyReplaceMode::findAndReplace, QString("old"), "new\n"}));

    form.response.bodyMode = BodyReplaceMode::append;
    EXPECT_FALSE(form.buildRule().response.body->find.has_value()) << "find belongs to Find & Replace only";

    RewriteRuleForm::setBodyEnabled(form.response, false);
    EXPECT_FALSE(form.buildRule().response.body.has_value());
    RewriteRuleForm::setBodyEnabled(form.response, true);
    EXPECT_EQ(form.response.bodyMode, BodyReplaceMode::replace);
    EXPECT_EQ(form.buildRule().response.body->replaceWith, "new\n");
}

TEST(RewriteRuleFormTest, EditingKeepsIdStateAndPlaceAndAddsBackALostRule) {
    TempFolder folder;
    RewriteRulesManager manager(folder.filePath("rewrite_rules.json"));
    RewriteRule a;
    a.id = "A";
    a.isEnabled = false;
    a.urlPattern = "a";
    a.response.statusCode = 418;
    RewriteRule b = a;
    b.id = "B";
    manager.setRules({a, b});

    RewriteRuleForm form(a);
    EXPECT_EQ(form.responseStatusCode, "418");
    EXPECT_EQ(form.request.addHeaders.size(), 1) << "an empty list shows one blank row";
    EXPECT_EQ(form.request.removeHeaders, QStringList{QString()});
    form.name = "renamed";
    form.save(manager);
    ASSERT_EQ(manager.rules().size(), 2);
    EXPECT_EQ(manager.rules()[0].id, "A");
    EXPECT_EQ(manager.rules()[0].name, "renamed");
    EXPECT_FALSE(manager.rules()[0].isEnabled);
    EXPECT_TRUE(manager.rules()[0].request.addHeaders.isEmpty());

    // The rule left the list while the sheet was open (an import, a delete): the edit is not lost.
    manager.setRules({b});
    form.name = "kept";
    form.save(manager);
    ASSERT_EQ(manager.rules().size(), 2);
    EXPECT_EQ(manager.rules()[1].id, "A");
    EXPECT_EQ(manager.rules()[1].name, "kept");
    EXPECT_TRUE(readFile(manager.storagePath()).contains("\"name\":\"kept\""));
}

TEST(RewriteRuleFormTest, ReplacementPlaceholderNamesTheMode) {
    EXPECT_EQ(RewriteRuleForm::replacementPlaceholder(BodyReplaceMode::replace),
              "Replacement body text\u2026");
    EXPECT_EQ(RewriteRuleForm::replacementPlaceholder(BodyReplaceMode::prepend), "Text to prepend\u2026");
    EXPECT_EQ(RewriteRuleForm::replacementPlaceholder(BodyReplaceMode::append), "Text to append\u2026");
    EXPECT_EQ(RewriteRuleForm::replacementPlaceholder(BodyReplaceMode::findAndReplace),
              "Replacement text\u2026");
}

// ---- Rewrite rule editor: the sheet ----

TEST(RewriteRuleEditViewTest, ListsNeverEmptyOnScreen) {
    TempFolder folder;
    RewriteRulesManager manager(folder.filePath("rewrite_rules.json"));
    RewriteRuleEditView view(RewriteRuleForm(), manager);
    HeaderPairListEditor* add = view.requestEditors().addHeaders;
    ASSERT_EQ(add->rows().size(), 1);
    EXPECT_FALSE(add->rows()[0].remove->isEnabled());
    add->addButton()->click();
    ASSERT_EQ(add->rows().size(), 2);
    EXPECT_TRUE(add->rows()[0].remove->isEnabled());
    EXPECT_TRUE(add->rows()[1].remove->isEnabled());
    add->rows()[1].name->setText("X-Second");
    add->rows()[0].remove->click();
    ASSERT_EQ(add->rows().size(), 1);
    EXPECT_EQ(add->rows()[0].name->text(), "X-Second") << "the surviving row keeps its own pair";
    EXPECT_FALSE(add->rows()[0].remove->isEnabled());

    HeaderNameListEditor* remove = view.responseEditors().removeHeaders;
    EXPECT_EQ(remove->rows()[0].name->placeholderText(), "Header name (e.g. x-powered-by)");
    remove->addButton()->click();
    remove->rows()[1].name->setText("server");
    remove->rows()[0].remove->click();
    EXPECT_EQ(view.form().response.removeHeaders, QStringList{"server"});
    EXPECT_EQ(remove->rows()[0].name->text(), "server");
}

TEST(RewriteRuleEditViewTest, BodyEditorShowsWhatTheModeNeeds) {
    TempFolder folder;
    RewriteRulesManager manager(folder.filePath("rewrite_rules.json"));
    RewriteRuleEditView view(RewriteRuleForm(), manager);
    view.show();
    BodyChangeEditor* body = view.requestEditors().body;
    EXPECT_FALSE(body->modeMenu()->isVisible());
    body->modifySwitch()->click();
    EXPECT_EQ(body->modeMenu()->currentText(), "Replace Entire Body");
    EXPECT_FALSE(body->findField()->isVisible());
    EXPECT_EQ(body->replacementEditor()->placeholderText(), "Replacement body text\u2026");
    body->modeMenu()->setCurrentIndex(3);
    emit body->modeMenu()->activated(3);
    EXPECT_TRUE(body->findField()->isVisible());
    body->findField()->setText("needle");
    body->replacementEditor()->setPlainText("thread");
    body->modeMenu()->setCurrentIndex(2);
    emit body->modeMenu()->activated(2);
    EXPECT_FALSE(body->findField()->isVisible());
    body->modeMenu()->setCurrentIndex(3);
    emit body->modeMenu()->activated(3);
    EXPECT_EQ(body->findField()->text(), "needle") << "switching back shows the typed text";
    body->modifySwitch()->click();
    EXPECT_FALSE(body->replacementEditor()->isVisible());
    body->modifySwitch()->click();
    EXPECT_EQ(body->modeMenu()->currentText(), "Replace Entire Body");
    EXPECT_EQ(body->replacementEditor()->toPlainText(), "thread");
}

TEST(RewriteRuleEditViewTest, SaveIsDisabledUntilAPatternAndStoresOnCtrlReturn) {
    TempFolder folder;
    RewriteRulesManager manager(folder.filePath("rewrite_rules.json"));
    QPointer<RewriteRuleEditView> view = new RewriteRuleEditView(RewriteRuleForm(), manager);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    EXPECT_EQ(view->titleLabel()->text(), "Add Rewrite Rule");
    EXPECT_EQ(view->saveButton()->text(), "Add Rule");
    EXPECT_EQ(view->selectedTab(), RewriteRuleEditView::RuleTab::request);
    EXPECT_EQ(view->tabBar()->tabText(0), "Request");
    EXPECT_EQ(view->tabBar()->tabText(1), "Response");
    view->patternField()->setText("   ");
    EXPECT_FALSE(view->saveButton()->isEnabled());
    QTest::keyClick(view, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(manager.rules().isEmpty());
    EXPECT_EQ(pushCount("ostrevo_set_rewrite_rules"), 0u);

    view->patternField()->setText("api.example.test");
    view->selectTab(RewriteRuleEditView::RuleTab::response);
    view->statusCodeField()->setText(" 503 ");
    view->responseEditors().addHeaders->rows()[0].name->setText("Retry-After");
    view->responseEditors().addHeaders->rows()[0].value->setText("5");
    QTest::keyClick(view, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_EQ(manager.rules().size(), 1);
    EXPECT_EQ(manager.rules()[0].response.statusCode, 503);
    EXPECT_EQ(manager.rules()[0].response.addHeaders[0].name, "Retry-After");
    EXPECT_TRUE(waitUntil([&] { return view.isNull(); })) << "the sheet closes after saving";
}

// Return in a field presses the sheet's primary button, as Ctrl+Return does: the rule is stored and the sheet
// closes; while the pattern is blank it does nothing.
TEST(RuleEditSheetsTest, ReturnInAFieldStoresTheRule) {
    TempFolder folder;
    RewriteRulesManager rewrites(folder.filePath("rewrite_rules.json"));
    BlockListManager blocks(folder.filePath("block_rules.json"));
    struct Case {
        const char* name;
        std::function<SheetFrame*()> open;
        std::function<QLineEdit*(SheetFrame*)> pattern;
        std::function<qsizetype()> stored;
    };
    const Case cases[] = {
        {"rewrite", [&] { return new RewriteRuleEditView(RewriteRuleForm(), rewrites); },
         [](SheetFrame* sheet) { return static_cast<RewriteRuleEditView*>(sheet)->patternField(); },
         [&] { return rewrites.rules().size(); }},
        {"block", [&] { return new BlockRuleEditView(std::nullopt, "", "", blocks); },
         [](SheetFrame* sheet) { return static_cast<BlockRuleEditView*>(sheet)->patternField(); },
         [&] { return blocks.rules().size(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<SheetFrame> sheet = c.open();
        sheet->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        QLineEdit* pattern = c.pattern(sheet);
        QTest::keyClick(pattern, Qt::Key_Return);
        EXPECT_EQ(c.stored(), 0);
        EXPECT_FALSE(sheet.isNull());
        QTest::keyClicks(pattern, "api.example.test");
        QTest::keyClick(pattern, Qt::Key_Return);
        EXPECT_EQ(c.stored(), 1);
        EXPECT_TRUE(waitUntil([&] { return sheet.isNull(); })) << "the sheet closes after saving";
    }
}

TEST(RewriteRuleEditViewTest, CancelAndCloseStoreNothing) {
    TempFolder folder;
    RewriteRulesManager manager(folder.filePath("rewrite_rules.json"));
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        QPointer<RewriteRuleEditView> view = new RewriteRuleEditView(RewriteRuleForm(), manager);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
        view->patternField()->setText("a");
        if (way == 0) {
            view->cancelButton()->click();
        } else if (way == 1) {
            view->closeButton()->click();
        } else {
            QTest::keyClick(view, Qt::Key_Escape, Qt::ControlModifier);
        }
        EXPECT_TRUE(waitUntil([&] { return view.isNull(); }));
    }
    EXPECT_TRUE(manager.rules().isEmpty());
    EXPECT_EQ(pushCount("ostrevo_set_rewrite_rules"), 0u);
}

TEST(RewriteRuleEditViewTest, EditFillsTheFormFromTheRule) {
    TempFolder folder;
    RewriteRulesManager manager(folder.filePath("rewrite_rules.json"));
    RewriteRule rule;
    rule.id = "R";
    rule.name = "Auth";
    rule.urlPattern = "api.example.test";
    rule.method = "PATCH";
    rule.request.replaceHeaders = {RewriteHeaderPair::make("Authorization", "Bearer t")};
    rule.response.body = BodyReplace{BodyReplaceMode::prepend, std::nullopt, "<!-- x -->"};
    manager.setRules({rule});
    RewriteRuleEditView view(RewriteRuleForm(rule), manager);
    EXPECT_EQ(view.titleLabel()->text(), "Edit Rewrite Rule");
    EXPECT_EQ(view.saveButton()->text(), "Save");
    EXPECT_EQ(view.methodField()->text(), "PATCH");
    EXPECT_EQ(view.requestEditors().replaceHeaders->rows()[0].value->text(), "Bearer t");
    EXPECT_EQ(view.responseEditors().body->modeMenu()->currentText(), "Prepend");
    EXPECT_EQ(view.responseEditors().body->replacementEditor()->placeholderText(), "Text to prepend\u2026");
    view.save();
    EXPECT_EQ(manager.rules(), QList<RewriteRule>{rule}) << "saving untouched changes nothing";
}

// ---- Block rule editor ----

TEST(BlockRuleFormTest, NewRuleTakesTrimmedPatternAndPlaceholderName) {
    TempFolder folder;
    BlockListManager manager(folder.filePath("block_rules.json"));
    const struct {
        const char* name;
        const char* pattern;
        const char* placeholder;
        const char* storedName;
        const char* storedPattern;
    } cases[] = {
        {"", "  ads  ", "Block ads", "Block ads", "ads"},
        {" \tMy  ads\t ", "ads", "Block ads", "My  ads", "ads"},
        {"", "\t tracker.example.test/* ", "Block tracker.example.test/*", "Block tracker.example.test/*",
         "tracker.example.test/*"},
    };
    QStringList ids;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        BlockRuleForm form(std::nullopt, c.name, c.pattern);
        EXPECT_EQ(form.namePlaceholder(), c.placeholder);
        const BlockRule saved = form.save(manager);
        EXPECT_EQ(saved.name, c.storedName);
        EXPECT_EQ(saved.urlPattern, c.storedPattern);
        EXPECT_TRUE(saved.isEnabled);
        EXPECT_FALSE(saved.method.has_value());
        EXPECT_EQ(saved.action, BlockRule::BlockAction::networkError());
        EXPECT_EQ(manager.rules().last(), saved);
        ids << saved.id;
    }
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), 3) << "each new rule gets its own id";

    BlockRuleForm blank(std::nullopt, "", "   ");
    EXPECT_FALSE(blank.canSave());
    EXPECT_EQ(blank.namePlaceholder(), "e.g. Block Analytics");
}

TEST(BlockRuleFormTest, EditKeepsMethodActionStateAndIsNeverLost) {
    TempFolder folder;
    BlockListManager manager(folder.filePath("block_rules.json"));
    BlockRule packed;
    packed.id = "P";
    packed.name = "From a pack";
    packed.isEnabled = false;
    packed.urlPattern = "api.example.test/login";
    packed.method = "POST";
    packed.action = BlockRule::BlockAction::statusCode(403);
    BlockRule other = packed;
    other.id = "O";
    manager.setRules({packed, other});

    BlockRuleForm form(packed, packed.name, packed.urlPattern);
    EXPECT_EQ(form.title(), "Edit Block Rule");
    EXPECT_EQ(form.confirmTitle(), "Save");
    form.urlPattern = " api.example.test/signin ";
    form.save(manager);
    ASSERT_EQ(manager.rules().size(), 2);
    const BlockRule& saved = manager.rules()[0];
    EXPECT_EQ(saved.id, "P");
    EXPECT_EQ(saved.urlPattern, "api.example.test/signin");
    EXPECT_EQ(saved.method, QString("POST"));
    EXPECT_EQ(saved.action, BlockRule::BlockAction::statusCode(403));
    EXPECT_FALSE(saved.isEnabled);
    EXPECT_TRUE(readFile(manager.storagePath()).contains("\"method\":\"POST\""));

    manager.setRules({other});
    form.name = "Back again";
    form.save(manager);
    ASSERT_EQ(manager.rules().size(), 2);
    EXPECT_EQ(manager.rules()[1].id, "P");
    EXPECT_EQ(manager.rules()[1].name, "Back again");
}

TEST(BlockRuleEditViewTest, TextsPlaceholderAndConfirm) {
    TempFolder folder;
    BlockListManager manager(folder.filePath("block_rules.json"));
    QPointer<BlockRuleEditView> view = new BlockRuleEditView(std::nullopt, "", "", manager);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    EXPECT_EQ(view->width(), 460);
    EXPECT_EQ(view->titleLabel()->text(), "Add Block Rule");
    EXPECT_EQ(view->subtitleLabel()->text(),
              "Matching requests are blocked and hidden from the traffic list.");
    EXPECT_EQ(view->confirmButton()->text(), "Add Rule");
    EXPECT_EQ(view->patternHelp()->text().contains("Use "), true);
    EXPECT_EQ(QTextDocumentFragment::fromHtml(view->patternHelp()->text()).toPlainText(),
              "Use * to match any text, ? for a single character.");
    EXPECT_TRUE(view->patternField()->placeholderText().startsWith("e.g. *."));
    EXPECT_TRUE(view->patternField()->placeholderText().contains("  or  "));
    EXPECT_TRUE(view->patternField()->placeholderText().endsWith("/*"));
    // The whole placeholder fits its field, and the two fields share one type size and height.
    QLineEdit* pattern = view->patternField();
    QLineEdit* name = view->nameField();
    EXPECT_LE(pattern->fontMetrics().horizontalAdvance(pattern->placeholderText()),
              pattern->contentsRect().width() - 8)
        << "the placeholder is cut";
    EXPECT_EQ(name->font().pointSizeF(), pattern->font().pointSizeF());
    EXPECT_EQ(name->height(), pattern->height());
    EXPECT_EQ(name->width(), pattern->width());
    EXPECT_FALSE(view->confirmButton()->isEnabled());
    EXPECT_EQ(view->nameField()->placeholderText(), "e.g. Block Analytics");
    QTest::keyClick(view, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(manager.rules().isEmpty());

    QTest::keyClicks(view->patternField(), "  ads  ");
    EXPECT_EQ(view->nameField()->placeholderText(), "Block ads");
    EXPECT_TRUE(view->confirmButton()->isEnabled());
    QTest::keyClick(view, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_EQ(manager.rules().size(), 1);
    EXPECT_EQ(manager.rules()[0].name, "Block ads");
    EXPECT_TRUE(waitUntil([&] { return view.isNull(); }));
    EXPECT_EQ(FakeCore::instance().callCount("ostrevo_set_block_rules"), 1u);
}

TEST(BlockRuleEditViewTest, AddOpensWithThePatternFieldFocused) {
    TempFolder folder;
    BlockListManager manager(folder.filePath("block_rules.json"));
    BlockListMainPanelView panel(manager);
    panel.resize(700, 500);
    panel.show();
    panel.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    // The button takes focus as a click gives it, then opens the sheet.
    panel.header()->addButton()->setFocus();
    QTest::keyClick(panel.header()->addButton(), Qt::Key_Space);
    QPointer<BlockRuleEditView> sheet = panel.addSheet();
    ASSERT_FALSE(sheet.isNull());
    ASSERT_TRUE(waitUntil([&] { return sheet->isActiveWindow(); }));
    EXPECT_EQ(QApplication::focusWidget(), sheet->patternField());
    QTest::keyClicks(QApplication::focusWidget(), "ads");
    EXPECT_EQ(sheet->patternField()->text(), "ads");
    sheet->close();
}

// ---- Opened from a traffic row ----

TrafficEntry exchange(const QString& host, const QString& method) {
    TrafficEntry entry;
    entry.id = "e1";
    entry.host = host;
    entry.request.method = method;
    return entry;
}

TEST(RewriteBlockEditorsTest, TrafficRowOpensPrefilledEditors) {
    TempFolder folder;
    RewriteRulesManager rewrites(folder.filePath("rewrite_rules.json"));
    BlockListManager blocks(folder.filePath("block_rules.json"));
    EditorRouter router;
    registerRewriteBlockEditors(router, rewrites, blocks);
    const struct {
        const char* method;
        const char* shownMethod;
    } cases[] = {{"CONNECT", ""}, {"connect", ""}, {"POST", "POST"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        std::unique_ptr<QDialog> dialog(router.createEditor(
            {EditorKind::rewriteRule, exchange("secure.example.test", c.method)}, nullptr));
        auto* rewrite = dynamic_cast<RewriteRuleEditView*>(dialog.get());
        ASSERT_NE(rewrite, nullptr);
        EXPECT_EQ(rewrite->patternField()->text(), "secure.example.test");
        EXPECT_EQ(rewrite->methodField()->text(), c.shownMethod);
        EXPECT_EQ(rewrite->titleLabel()->text(), "Add Rewrite Rule");
        EXPECT_EQ(rewrite->saveButton()->text(), "Add Rule");
        EXPECT_TRUE(rewrite->saveButton()->isEnabled());
    }
    std::unique_ptr<QDialog> dialog(
        router.createEditor({EditorKind::blockRule, exchange("ads.example.test", "GET")}, nullptr));
    auto* block = dynamic_cast<BlockRuleEditView*>(dialog.get());
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->patternField()->text(), "ads.example.test");
    EXPECT_TRUE(block->confirmButton()->isEnabled());
    EXPECT_EQ(block->nameField()->placeholderText(), "Block ads.example.test");
    EXPECT_EQ(block->titleLabel()->text(), "Add Block Rule");
}

} // namespace
