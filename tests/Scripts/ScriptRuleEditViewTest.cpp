// The script rule sheet: its defaults, templates, gating, keys and what it writes to the store.
#include "Scripts/Views/ScriptRuleEditView.h"
#include "App/AppServices.h"
#include "FakePlatform.h"
#include "Scripts/ScriptRulesManager.h"
#include "Scripts/ScriptsServices.h"
#include "Scripts/Views/ScriptCodeEditor.h"

#include "TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Phase = ScriptRule::AppliesTo;

ScriptRule rule(const QString& id, Phase phase = Phase::request) {
    ScriptRule r;
    r.id = id;
    r.name = "Rule " + id;
    r.urlPattern = "api.test";
    r.appliesTo = phase;
    r.scriptCode = "function modifyRequest(r) { return r; }";
    return r;
}

class ScriptRuleEditViewTest : public ::testing::Test {
protected:
    void SetUp() override { store().replaceAllRules({}); }
    void TearDown() override {
        sheet.reset();
        store().replaceAllRules({});
    }

    AppServices app{fakePlatform()};
    ScriptRulesManager& store() { return app.scripts().rules(); }

    ScriptRuleEditView& open(std::optional<ScriptRule> edited = std::nullopt) {
        sheet = std::make_unique<ScriptRuleEditView>(std::move(edited), store());
        sheet->show();
        return *sheet;
    }
    void choose(Phase phase) const {
        sheet->appliesToChooser()->setCurrentText(ScriptRule::appliesToText(phase));
    }
    QString hint() const { return sheet->findChild<QLabel*>("phaseHint")->text(); }
    // Keys typed at the end of the code.
    void typeAtEnd(const QString& keys) const {
        ScriptCodeEditor* editor = sheet->codeEditor();
        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, keys);
    }

    std::unique_ptr<ScriptRuleEditView> sheet;
};

// The room a field leaves its text, as the field draws it: inside the frame, padding and margins.
int textRoom(const QLineEdit* field) {
    QStyleOptionFrame option;
    option.initFrom(field);
    option.rect = field->rect();
    option.lineWidth = field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field);
    const QRect contents = field->style()
                               ->subElementRect(QStyle::SE_LineEditContents, &option, field)
                               .marginsRemoved(field->textMargins());
    return contents.width() - 2 * 2;
}

// Each field of the sheet shows its hint whole rather than "api.example.t…" and "GET, PO…".
TEST_F(ScriptRuleEditViewTest, EveryFieldShowsItsHintWhole) {
    ScriptRuleEditView& view = open();
    QApplication::processEvents();
    for (const QLineEdit* field : {view.nameField(), view.urlPatternField(), view.methodField()}) {
        EXPECT_LE(field->fontMetrics().horizontalAdvance(field->placeholderText()), textRoom(field))
            << field->placeholderText().toStdString() << " in " << field->width() << " px";
    }
    // Nor does a field take its room by running under the next.
    const QList<QWidget*> fields = {view.nameField(), view.urlPatternField(), view.methodField(),
                                    view.appliesToChooser()};
    for (qsizetype i = 0; i < fields.size(); ++i) {
        for (qsizetype j = i + 1; j < fields.size(); ++j) {
            const QRect a(fields[i]->mapTo(&view, QPoint(0, 0)), fields[i]->size());
            const QRect b(fields[j]->mapTo(&view, QPoint(0, 0)), fields[j]->size());
            EXPECT_FALSE(a.intersects(b)) << i << " and " << j;
        }
    }
}

TEST_F(ScriptRuleEditViewTest, ANewRuleStartsAsAResponseScript) {
    ScriptRuleEditView& view = open();
    EXPECT_EQ(view.windowTitle(), "Add Script Rule");
    EXPECT_EQ(view.findChild<QLabel*>("scriptEditTitle")->text(), "Add Script Rule");
    EXPECT_EQ(view.size(), QSize(700, 580));
    EXPECT_EQ(view.appliesToChooser()->currentText(), "Response");
    QStringList phases;
    for (int i = 0; i < view.appliesToChooser()->count(); ++i) {
        phases << view.appliesToChooser()->itemText(i);
    }
    EXPECT_EQ(phases, (QStringList{"Request", "Response", "Request & Response"}));
    EXPECT_TRUE(view.enabledSwitch()->isChecked());
    EXPECT_TRUE(view.nameField()->text().isEmpty());
    EXPECT_EQ(view.nameField()->placeholderText(), "My Script");
    EXPECT_EQ(view.urlPatternField()->placeholderText(), "api.example.test/users  or  *");
    EXPECT_EQ(view.urlPatternField()->toolTip(),
              "Substring or glob (*) match against the full request URL. Leave empty to match all.");
    EXPECT_EQ(view.methodField()->placeholderText(), QString::fromUtf8("GET, POST, \u2026"));
    EXPECT_GE(view.methodField()->width(), 110);
    EXPECT_EQ(view.appliesToChooser()->width(), 150);
    EXPECT_EQ(view.codeEditor()->toPlainText(), ScriptRuleEditView::codeTemplate(Phase::response));
    EXPECT_EQ(hint(), "Define  modifyResponse(request, response)");
    EXPECT_EQ(view.saveButton()->text(), "Add Rule");
    EXPECT_FALSE(view.saveButton()->isEnabled()) << "the sheet as it opens holds nothing of the user's";
    EXPECT_TRUE(view.saveButton()->isDefault());

    const QString response = ScriptRuleEditView::codeTemplate(Phase::response);
    EXPECT_TRUE(
        response.startsWith(QString::fromUtf8("// Quenloft \u2014 Response Script\n"
                                              "// request  \u2192 { url, method, headers, body }\n")));
    EXPECT_TRUE(response.endsWith("    return response;\n}")) << "no line feed after the last line";
    EXPECT_EQ(response.count('\n'), 13);
    EXPECT_EQ(ScriptRuleEditView::codeTemplate(Phase::request).count('\n'), 13);
    EXPECT_EQ(ScriptRuleEditView::codeTemplate(Phase::both).count('\n'), 16);
}

TEST_F(ScriptRuleEditViewTest, AnUntouchedTemplateFollowsThePhaseUntilOneCharacterChanges) {
    ScriptRuleEditView& view = open();
    choose(Phase::request);
    EXPECT_EQ(view.codeEditor()->toPlainText(), ScriptRuleEditView::codeTemplate(Phase::request));
    EXPECT_EQ(hint(), "Define  modifyRequest(request)");
    choose(Phase::both);
    EXPECT_EQ(view.scriptCode(), ScriptRuleEditView::codeTemplate(Phase::both));
    EXPECT_EQ(hint(), "Define  modifyRequest  +  modifyResponse");

    typeAtEnd(" ");
    const QString edited = ScriptRuleEditView::codeTemplate(Phase::both) + " ";
    EXPECT_EQ(view.scriptCode(), edited);
    choose(Phase::response);
    EXPECT_EQ(view.scriptCode(), edited) << "edited code is never replaced";
    EXPECT_EQ(view.codeEditor()->toPlainText(), edited);
    EXPECT_EQ(hint(), "Define  modifyResponse(request, response)");
}

TEST_F(ScriptRuleEditViewTest, ASelectionIsKeptWithinTheTextWhenTheTemplateIsSwapped) {
    ScriptRuleEditView& view = open();
    view.codeEditor()->selectAll(); // the response template is longer than the request one
    choose(Phase::request);
    const QTextCursor cursor = view.codeEditor()->textCursor();
    const int length = int(ScriptRuleEditView::codeTemplate(Phase::request).size());
    EXPECT_EQ(cursor.anchor(), 0);
    EXPECT_EQ(cursor.position(), length);
}

TEST_F(ScriptRuleEditViewTest, AddIsEnabledOnlyWhileTheCodeHasSomethingBesidesBlanks) {
    ScriptRuleEditView& view = open();
    ScriptCodeEditor* editor = view.codeEditor();
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Delete);
    EXPECT_EQ(view.scriptCode(), "");
    EXPECT_FALSE(view.saveButton()->isEnabled());
    QTest::keyClicks(editor, "  ");
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClick(editor, Qt::Key_Tab);
    EXPECT_EQ(view.scriptCode(), "  \n    ");
    EXPECT_FALSE(view.saveButton()->isEnabled());

    QTest::keyClick(view.nameField(), Qt::Key_Return); // Return on a blank script saves nothing
    EXPECT_TRUE(view.isVisible());
    EXPECT_TRUE(store().rules().isEmpty());

    QTest::keyClicks(editor, "x");
    EXPECT_TRUE(view.saveButton()->isEnabled());
}

// Add waits for something of the user's: a name, a pattern, a method or code of their own. Taking it away
// again switches Add off; Return adds nothing meanwhile.
TEST_F(ScriptRuleEditViewTest, AddWaitsForSomethingOfTheUsers) {
    const struct {
        const char* what;
        std::function<void(ScriptRuleEditView&)> fill;
        std::function<void(ScriptRuleEditView&)> empty;
    } cases[] = {
        {"a name", [](ScriptRuleEditView& v) { v.nameField()->setText("Tag"); },
         [](ScriptRuleEditView& v) { v.nameField()->setText(" \t"); }},
        {"a pattern", [](ScriptRuleEditView& v) { v.urlPatternField()->setText("*/users"); },
         [](ScriptRuleEditView& v) { v.urlPatternField()->clear(); }},
        {"a method", [](ScriptRuleEditView& v) { v.methodField()->setText("GET"); },
         [](ScriptRuleEditView& v) { v.methodField()->clear(); }},
        {"code of their own", [this](ScriptRuleEditView&) { typeAtEnd(" "); },
         [](ScriptRuleEditView& v) { v.codeEditor()->undo(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptRuleEditView& view = open();
        QTest::keyClick(view.nameField(), Qt::Key_Return);
        EXPECT_TRUE(view.isVisible());
        EXPECT_TRUE(store().rules().isEmpty());
        c.fill(view);
        EXPECT_TRUE(view.saveButton()->isEnabled());
        c.empty(view);
        EXPECT_FALSE(view.saveButton()->isEnabled());
        choose(Phase::request);
        EXPECT_FALSE(view.saveButton()->isEnabled()) << "another template is no more the user's";
    }
}

TEST_F(ScriptRuleEditViewTest, TabInsertsFourSpacesForTheSelectionAndReturnStartsAtColumnZero) {
    ScriptRule existing = rule("a");
    existing.scriptCode = "    abc\r\ndef";
    ScriptRuleEditView& view = open(existing);
    ScriptCodeEditor* editor = view.codeEditor();
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(5);
    cursor.setPosition(6, QTextCursor::KeepAnchor); // "b"
    editor->setTextCursor(cursor);
    QTest::keyClick(editor, Qt::Key_Tab);
    EXPECT_EQ(view.scriptCode(), "    a    c\r\ndef") << "the rest of the text is kept as it was given";
    editor->moveCursor(QTextCursor::End);
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, "x");
    EXPECT_EQ(view.scriptCode(), "    a    c\r\ndef\nx");
    EXPECT_EQ(editor->textCursor().position(), editor->toPlainText().size()) << "typing leaves the caret";
    editor->undo();
    EXPECT_FALSE(view.scriptCode().endsWith("x")) << "undo reaches the text it edits";
    EXPECT_TRUE(view.scriptCode().startsWith("    a    c\r\ndef"));
}

TEST_F(ScriptRuleEditViewTest, SavingANewRuleTrimsSpacesAndUpperCasesTheMethod) {
    const struct {
        const char* method;
        std::optional<QString> stored;
    } methods[] = {{" post\t", QString("POST")}, {"   ", std::nullopt}, {"", std::nullopt}};
    store().setRules({rule("first")});
    for (const auto& m : methods) {
        ScriptRuleEditView& view = open();
        view.nameField()->setText("  My Rule \t");
        view.urlPatternField()->setText("\t*/users/* ");
        view.methodField()->setText(QString::fromUtf8(m.method));
        choose(Phase::request);
        view.enabledSwitch()->click();
        view.saveButton()->click();
        EXPECT_FALSE(view.isVisible());
        const ScriptRule saved = store().rules().last();
        EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                        .match(saved.id)
                        .hasMatch())
            << saved.id.toStdString();
        EXPECT_EQ(saved.name, "My Rule");
        EXPECT_EQ(saved.urlPattern, "*/users/*");
        EXPECT_EQ(saved.method, m.stored) << m.method;
        EXPECT_EQ(saved.appliesTo, Phase::request);
        EXPECT_FALSE(saved.isEnabled);
        EXPECT_EQ(saved.scriptCode, ScriptRuleEditView::codeTemplate(Phase::request))
            << "code is not trimmed";
    }
    const QList<ScriptRule> all = store().rules();
    ASSERT_EQ(all.size(), 4);
    EXPECT_EQ(all.first().id, "first");
    EXPECT_NE(all.at(1).id, all.at(2).id) << "each new rule has an id of its own";
}

TEST_F(ScriptRuleEditViewTest, SavingAnEditKeepsItsIdAndPlace) {
    ScriptRule middle = rule("b", Phase::both);
    middle.method.reset();
    store().setRules({rule("a"), middle, rule("c")});
    ScriptRuleEditView& view = open(middle);
    EXPECT_EQ(view.windowTitle(), "Edit Script Rule");
    EXPECT_EQ(view.saveButton()->text(), "Save");
    EXPECT_EQ(view.appliesToChooser()->currentText(), "Request & Response");
    EXPECT_TRUE(view.methodField()->text().isEmpty());
    EXPECT_EQ(view.scriptCode(), middle.scriptCode);
    view.nameField()->setText("Renamed");
    QTest::keyClick(view.nameField(), Qt::Key_Return); // the default button
    EXPECT_FALSE(view.isVisible());
    const QList<ScriptRule> rules = store().rules();
    ASSERT_EQ(rules.size(), 3);
    EXPECT_EQ(rules.at(1).id, "b");
    EXPECT_EQ(rules.at(1).name, "Renamed");
    EXPECT_FALSE(rules.at(1).method) << "an absent method stays absent";
    EXPECT_EQ(rules.at(1).appliesTo, Phase::both);
    EXPECT_EQ(rules.at(2).id, "c");
}

TEST_F(ScriptRuleEditViewTest, AnEditedRuleThatLeftTheListMeanwhileIsAddedBack) {
    store().setRules({rule("a"), rule("b")});
    ScriptRuleEditView& view = open(rule("a"));
    store().deleteRule(rule("a"));
    view.nameField()->setText("Kept");
    view.saveButton()->click();
    const QList<ScriptRule> rules = store().rules();
    ASSERT_EQ(rules.size(), 2);
    EXPECT_EQ(rules.at(1).id, "a");
    EXPECT_EQ(rules.at(1).name, "Kept");
}

TEST_F(ScriptRuleEditViewTest, EscapeAndTheCloseButtonLeaveTheStoreAlone) {
    store().setRules({rule("a")});
    for (int way = 0; way < 2; ++way) {
        ScriptRuleEditView& view = open(rule("a"));
        view.nameField()->setText("Changed");
        if (way == 0) {
            QTest::keyClick(view.nameField(), Qt::Key_Escape);
        } else {
            view.closeButton()->click();
        }
        EXPECT_FALSE(view.isVisible());
        EXPECT_EQ(view.result(), QDialog::Rejected);
        EXPECT_EQ(store().rules().at(0).name, "Rule a");
    }
}

TEST_F(ScriptRuleEditViewTest, OpeningARuleWhoseCodeIsAnotherPhasesTemplateSwapsIt) {
    ScriptRule r = rule("a", Phase::request);
    r.scriptCode = ScriptRuleEditView::codeTemplate(Phase::response);
    ScriptRuleEditView& view = open(r);
    EXPECT_EQ(view.scriptCode(), ScriptRuleEditView::codeTemplate(Phase::request));
}

} // namespace

namespace {

// All of the code replaced, as by a paste over a selection of everything.
void replaceCode(ScriptRuleEditView& view, const QString& code) {
    QTextCursor cursor = view.codeEditor()->textCursor();
    cursor.select(QTextCursor::Document);
    cursor.insertText(code);
}

TEST_F(ScriptRuleEditViewTest, SavingAScriptThatDoesNotCompileKeepsTheRuleAndSaysWhy) {
    const struct {
        const char* what;
        const char* code;
        bool compiles;
    } cases[] = {
        {"a brace left open", "function modifyRequest(r) {\n    return r;\n", false},
        {"a missing operand", "function modifyRequest(r) {\n    var x = ;\n    return r;\n}", false},
        {"a stray closing brace before a loop", "}); while (true) {} (function () {", false},
        {"a return outside any function", "return 1;", false},
        {"a loop at the top level is compiled, never run", "while (true) {}", true},
        {"a sound script", "function modifyRequest(r) { return r; }", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        store().replaceAllRules({});
        ScriptRuleEditView& view = open();
        choose(Phase::request);
        replaceCode(view, QString::fromUtf8(c.code));
        view.saveButton()->click();

        ASSERT_EQ(store().rules().size(), 1) << "the rule is kept either way";
        EXPECT_EQ(store().rules().first().scriptCode, QString::fromUtf8(c.code));
        EXPECT_EQ(view.isVisible(), !c.compiles);
        if (c.compiles) {
            continue;
        }
        QLabel* message = view.compileMessage();
        EXPECT_TRUE(message->isVisible());
        EXPECT_TRUE(message->text().startsWith("Saved, but this script does not compile: SyntaxError"))
            << message->text().toStdString();
        EXPECT_TRUE(message->text().endsWith("The rule changes nothing until the script is fixed."));

        // Fixed and saved again, the same rule changes and the sheet closes.
        replaceCode(view, QStringLiteral("function modifyRequest(r) { return r; }"));
        EXPECT_EQ(view.saveButton()->text(), "Save");
        view.saveButton()->click();
        EXPECT_FALSE(view.isVisible());
        ASSERT_EQ(store().rules().size(), 1);
        EXPECT_EQ(store().rules().first().scriptCode, "function modifyRequest(r) { return r; }");
    }
}

} // namespace
