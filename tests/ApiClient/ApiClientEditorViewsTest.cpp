#include "ApiClient/Views/ApiClientStyle.h"
#include "ApiClient/Views/AuthorizationEditorView.h"
#include "ApiClient/Views/KeyValueTableView.h"
#include "ApiClient/Views/RequestEditorView.h"
#include "ApiClient/Views/ScriptsEditorView.h"
#include "Widgets/PlainTextEditor.h"

#include "ApiClientViewsFixture.h"

#include <QScrollBar>
#include <QCheckBox>
#include <QComboBox>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QToolButton>

namespace {

// ---- shared palette ----

TEST(ApiClientStyleTest, MethodAndStatusColours) {
    const QList<QPair<QString, QColor>> methods = {
        {"GET", rgb(0.33, 0.72, 0.44)},     {"post", rgb(0.99, 0.50, 0.26)},
        {"Put", rgb(0.96, 0.45, 0.33)},     {"PATCH", rgb(0.72, 0.45, 0.92)},
        {"Delete", rgb(0.93, 0.35, 0.35)},  {"HEAD", rgb(0.55, 0.58, 0.65)},
        {"OPTIONS", rgb(0.55, 0.58, 0.65)}, {"", rgb(0.55, 0.58, 0.65)},
        {" GET", rgb(0.55, 0.58, 0.65)},
    };
    for (const auto& [method, colour] : methods)
        EXPECT_EQ(ApiClientStyle::methodColor(method), colour) << method.toStdString();
    // The client's accent is the window's own, not an orange of its own.
    EXPECT_EQ(ApiClientStyle::accent(), QApplication::palette().color(QPalette::Highlight));

    const QColor ok = rgb(0.13, 0.75, 0.42), redirect = rgb(0.92, 0.67, 0.13), bad = rgb(0.93, 0.35, 0.35);
    const QList<QPair<qint64, QColor>> statuses = {
        {200, ok},
        {299, ok},
        {300, redirect},
        {399, redirect},
        {400, bad},
        {599, bad},
        {199, ApiClientStyle::secondaryColor()},
        {600, ApiClientStyle::secondaryColor()},
        {0, ApiClientStyle::secondaryColor()},
        {-1, ApiClientStyle::secondaryColor()},
    };
    for (const auto& [code, colour] : statuses)
        EXPECT_EQ(ApiClientStyle::statusColor(code), colour) << code;
    EXPECT_EQ(ApiClientStyle::addBlue(), ApiClientStyle::blue());
    EXPECT_EQ(ApiClientStyle::blue(), rgb(0.15, 0.47, 0.86));

    QComboBox picker;
    ApiClientStyle::bodyTypePickerOptions(&picker, allBodyTypes());
    QStringList texts;
    for (int i = 0; i < picker.count(); ++i)
        texts << picker.itemText(i);
    EXPECT_EQ(texts, (QStringList{"JSON", "Form Data", "x-www-form-urlencoded", "Raw"}));
    EXPECT_EQ(ApiClientStyle::bodyTypeAt(&picker, 3), RequestBodyType::raw);
}

// ---- key-value table ----

// Rows line up with the header: no scroll bar takes their width, and none shows while nothing scrolls.
TEST_F(ViewsTest, KeyValueTableRowsSpanTheHeaderWidthWithoutAnEmptyScrollBar) {
    PostmanTabRef tab = PostmanTabState::create();
    tab->setQuery({KVRow::make("a", "1")});
    KeyValueTableView params(tab, KeyValueTableView::Rows::query);
    params.resize(640, 300);
    params.show();
    QCoreApplication::processEvents();
    QWidget* header = params.findChild<QWidget*>(QStringLiteral("kvHeader"));
    ASSERT_TRUE(header);
    const auto rightEdge = [&](QWidget* w) { return w->mapTo(&params, QPoint(w->width(), 0)).x(); };
    EXPECT_EQ(rightEdge(params.rowWidget(0)), rightEdge(header));
    EXPECT_EQ(rightEdge(params.addRowButton()), rightEdge(header));
    for (QScrollBar* bar : params.findChildren<QScrollBar*>()) {
        EXPECT_FALSE(bar->isVisible()) << "nothing to scroll";
    }

    QList<KVRow> many;
    for (int i = 0; i < 40; ++i) {
        many.append(KVRow::make(QStringLiteral("k%1").arg(i), QStringLiteral("v")));
    }
    tab->setQuery(many);
    const auto shownBars = [&] {
        int shown = 0;
        for (QScrollBar* bar : params.findChildren<QScrollBar*>()) {
            shown += bar->isVisible() ? 1 : 0;
        }
        return shown;
    };
    EXPECT_TRUE(waitUntil([&] { return shownBars() == 1; })) << "one scroller once the rows outgrow the table";
    EXPECT_EQ(rightEdge(params.rowWidget(0)), rightEdge(header)) << "the scroller lies over the rows";
}

TEST_F(ViewsTest, KeyValueTableAddsRemovesAndDimsInPlace) {
    PostmanTabRef tab = PostmanTabState::create();
    tab->setQuery({KVRow::make("a", "1"), KVRow::make("b", "2", false), KVRow::make("c", "3")});
    KeyValueTableView params(tab, KeyValueTableView::Rows::query);
    ASSERT_EQ(params.rowCount(), 3);
    EXPECT_FALSE(params.isShaded(0));
    EXPECT_TRUE(params.isShaded(1));
    EXPECT_DOUBLE_EQ(params.fieldOpacity(1), 0.38);
    EXPECT_DOUBLE_EQ(params.fieldOpacity(0), 1.0);

    // A dimmed row still takes typing, and the tab receives every keystroke.
    QLineEdit* key = params.keyField(1);
    key->setFocus();
    QTest::keyClicks(key, "xy");
    EXPECT_EQ(tab->query()[1].key, "bxy");
    EXPECT_EQ(params.keyField(1), key) << "the row kept its widget while typing";
    params.enabledBox(1)->click();
    EXPECT_TRUE(tab->query()[1].isEnabled);
    EXPECT_DOUBLE_EQ(params.fieldOpacity(1), 1.0);

    // The TYPE menu is inert.
    auto* type = params.rowWidget(0)->findChild<QToolButton*>("kvType");
    ASSERT_TRUE(type);
    EXPECT_EQ(type->text(), "String");
    type->menu()->actions()[1]->trigger();
    EXPECT_EQ(type->text(), "String");
    EXPECT_EQ(tab->query().size(), 3);

    // Removing position 0 moves the rest up and flips the shading.
    params.removeButton(0)->click();
    ASSERT_EQ(tab->query().size(), 2);
    EXPECT_EQ(tab->query()[0].key, "bxy");
    EXPECT_FALSE(params.isShaded(0));
    EXPECT_TRUE(params.isShaded(1));
    params.removeButton(1)->click();
    params.removeButton(0)->click();
    EXPECT_TRUE(tab->query().isEmpty()) << "no blank row is put back";
    EXPECT_EQ(params.rowCount(), 0);

    params.addRowButton()->click();
    ASSERT_EQ(tab->query().size(), 1);
    EXPECT_EQ(tab->query()[0].key, "");
    EXPECT_TRUE(tab->query()[0].isEnabled);
    EXPECT_EQ(params.keyField(0)->placeholderText(), "Key");
    EXPECT_EQ(params.valueField(0)->placeholderText(), "Value");

    // Headers: no TYPE column and nothing to remove.
    tab->setHeaders({KVRow::make("Accept", "*/*")});
    KeyValueTableView headers(tab, KeyValueTableView::Rows::headers);
    EXPECT_FALSE(headers.showsTypeColumn());
    EXPECT_EQ(headers.removeButton(0), nullptr);
    QStringList captions;
    for (QLabel* l : headers.findChildren<QLabel*>())
        captions << l->text();
    EXPECT_TRUE(captions.contains("KEY") && captions.contains("VALUE"));
    EXPECT_FALSE(captions.contains("TYPE"));
}

// ---- request editor ----

TEST_F(ViewsTest, RequestEditorDotsSelectionAndBody) {
    PostmanTabRef tab = PostmanTabState::create();
    RequestEditorView editor(tab);
    EXPECT_EQ(editor.dotColor(0), ApiClientStyle::accent()) << "Params always carries the accent dot";
    EXPECT_FALSE(editor.dotColor(3));
    EXPECT_FALSE(editor.dotColor(4));
    EXPECT_DOUBLE_EQ(editor.dotOpacity(0), 1.0);
    EXPECT_TRUE(editor.isUnderlined(0));

    tab->setAuthType(AuthType::basicAuth);
    EXPECT_EQ(editor.dotColor(3), ApiClientStyle::blue());
    EXPECT_DOUBLE_EQ(editor.dotOpacity(3), 0.8);
    tab->setPreRequestScript(" \n\t ");
    tab->setTestScript("\n");
    EXPECT_FALSE(editor.dotColor(4)) << "blank scripts carry no dot";
    tab->setTestScript("pm.test('x', () => {})");
    EXPECT_EQ(editor.dotColor(4), ApiClientStyle::blue());

    // An index outside 0-4 shows Body with no tab underlined.
    tab->setSelectedReqTab(7);
    ASSERT_TRUE(editor.bodyTypePicker());
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(editor.isUnderlined(i)) << i;
    QTest::mouseClick(editor.tabButton(1), Qt::LeftButton);
    EXPECT_EQ(tab->selectedReqTab(), 1);
    EXPECT_TRUE(editor.isUnderlined(1));
    EXPECT_TRUE(qobject_cast<KeyValueTableView*>(editor.content()));

    QTest::mouseClick(editor.tabButton(2), Qt::LeftButton);
    tab->setBody("{\"a\":1}");
    QComboBox* picker = editor.bodyTypePicker();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->width(), 240);
    picker->setCurrentIndex(3);
    emit picker->activated(3);
    EXPECT_EQ(tab->bodyType(), RequestBodyType::raw);
    EXPECT_EQ(tab->body(), "{\"a\":1}");
    editor.bodyEditor()->setFocus();
    editor.bodyEditor()->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor.bodyEditor(), "x");
    EXPECT_EQ(tab->body(), "{\"a\":1}x");
}

TEST_F(ViewsTest, AuthorizationKeepsKeysAcrossKindsAndAnEmptiedPrefixMeansBearer) {
    PostmanTabRef tab = PostmanTabState::create();
    AuthorizationEditorView auth(tab);
    EXPECT_EQ(auth.kindMenu()->currentText(), "No Auth");
    QStringList texts;
    for (QLabel* l : auth.findChildren<QLabel*>())
        texts << l->text();
    EXPECT_TRUE(texts.contains("No Authentication"));
    EXPECT_TRUE(texts.contains("AUTH TYPE"));

    tab->setAuthType(AuthType::basicAuth);
    ASSERT_TRUE(auth.field("username"));
    EXPECT_EQ(auth.field("username")->placeholderText(), "username or {{variable}}");
    EXPECT_EQ(auth.field("password")->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(tab->authConfig().empty()) << "nothing stored until typed";
    QTest::keyClicks(auth.field("username"), "ann");
    QTest::keyClicks(auth.field("password"), "pw");
    EXPECT_EQ(tab->authConfig().at("username"), "ann");

    const int oauth = auth.kindMenu()->findText("OAuth 2.0");
    auth.kindMenu()->setCurrentIndex(oauth);
    emit auth.kindMenu()->activated(oauth);
    EXPECT_EQ(tab->authType(), AuthType::oauth2);
    EXPECT_EQ(tab->authConfig().at("password"), "pw") << "other kinds' keys stay";
    QTest::keyClicks(auth.field("accessToken"), "T");
    EXPECT_EQ(tab->authConfig().count("tokenPrefix"), 0u);
    QTest::keyClicks(auth.field("tokenPrefix"), "Tok");
    EXPECT_EQ(tab->authConfig().at("tokenPrefix"), "Tok");
    auth.field("tokenPrefix")->selectAll();
    QTest::keyClick(auth.field("tokenPrefix"), Qt::Key_Backspace);
    EXPECT_EQ(tab->authConfig().count("tokenPrefix"), 0u);
    EXPECT_EQ(tab->authHeader()->second, "Bearer T");

    tab->setAuthType(AuthType::basicAuth);
    EXPECT_EQ(auth.field("username")->text(), "ann");
    EXPECT_EQ(auth.field("password")->text(), "pw");

    // A cleared field keeps its key with empty text.
    tab->setAuthType(AuthType::apiKeyQuery);
    QTest::keyClicks(auth.field("paramName"), "k");
    QTest::keyClick(auth.field("paramName"), Qt::Key_Backspace);
    ASSERT_EQ(tab->authConfig().count("paramName"), 1u);
    EXPECT_EQ(tab->authConfig().at("paramName"), "");
}

TEST_F(ViewsTest, ScriptsEditorTemplatesAndSubTabs) {
    EXPECT_EQ(ScriptsEditorView::preRequestTemplate,
              QString::fromUtf8("// Pre-request Script \u2014 runs BEFORE the request is sent\n"
                                "// pm.environment.set(\"token\", \"abc123\");\n"
                                "// pm.globals.set(\"key\", \"value\");\n"
                                "// console.log(\"About to send:\", pm.environment.get(\"baseUrl\"));"));
    EXPECT_EQ(ScriptsEditorView::postResponseTemplate,
              QString::fromUtf8("// Post-response Script \u2014 runs AFTER the response is received\n"
                                "// Extract and store tokens:\n"
                                "// const json = pm.response.json();\n"
                                "// pm.environment.set(\"authToken\", json.access_token);\n"
                                "//\n"
                                "// Write tests:\n"
                                "// pm.test(\"Status is 200\", function() {\n"
                                "//     pm.response.to.have.status(200);\n"
                                "// });\n"
                                "// pm.test(\"Token exists\", function() {\n"
                                "//     pm.expect(pm.response.json().token).to.be.defined();\n"
                                "// });"));

    PostmanTabRef tab = PostmanTabState::create();
    ScriptsEditorView scripts(tab);
    scripts.show();
    EXPECT_EQ(scripts.scriptSubTab(), 0);
    EXPECT_TRUE(scripts.templateLabel()->isVisible());
    EXPECT_EQ(scripts.templateLabel()->text(), ScriptsEditorView::preRequestTemplate);
    EXPECT_TRUE(scripts.templateLabel()->testAttribute(Qt::WA_TransparentForMouseEvents));
    scripts.editor()->setFocus();
    QTest::keyClicks(scripts.editor(), "a");
    EXPECT_EQ(tab->preRequestScript(), "a");
    EXPECT_FALSE(scripts.templateLabel()->isVisible());
    QTest::keyClick(scripts.editor(), Qt::Key_Backspace);
    EXPECT_TRUE(scripts.templateLabel()->isVisible());

    scripts.subTabButton(1)->click();
    EXPECT_EQ(scripts.templateLabel()->text(), ScriptsEditorView::postResponseTemplate);
    QTest::keyClicks(scripts.editor(), " ");
    EXPECT_EQ(tab->testScript(), " ");
    EXPECT_FALSE(scripts.templateLabel()->isVisible()) << "spaces are text";
    EXPECT_EQ(tab->preRequestScript(), "");

    // Leaving the Scripts tab and coming back starts on Pre-request again.
    RequestEditorView editor(tab);
    tab->setSelectedReqTab(4);
    auto* shown = qobject_cast<ScriptsEditorView*>(editor.content());
    ASSERT_TRUE(shown);
    shown->subTabButton(1)->click();
    tab->setSelectedReqTab(0);
    tab->setSelectedReqTab(4);
    shown = qobject_cast<ScriptsEditorView*>(editor.content());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->scriptSubTab(), 0);
}

} // namespace
