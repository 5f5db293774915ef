#include "ApiClient/Views/EnvBaseURLSection.h"
#include "ApiClient/Views/EnvGlobalsPanel.h"
#include "ApiClient/Views/EnvVariableTable.h"
#include "ApiClient/Views/EnvVariablesPanel.h"
#include "ApiClient/Views/EnvironmentEditorSheet.h"
#include "ApiClient/Views/EnvironmentPickerView.h"

#include "ApiClientViewsFixture.h"
#include "FakePlatform.h"
#include "Widgets/ElidedLabel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QToolButton>

namespace {

// ---- environment editor ----

TEST(EnvironmentEditorTextTest, SubtitlesAndBaseURLWrites) {
    ApiEnvironment env;
    EXPECT_EQ(EnvironmentEditorSheet::environmentSubtitle(env), "0 variables");
    env.variables = {EnvVariable::make("base_url", "  https://api.test \n", false)};
    EXPECT_EQ(EnvironmentEditorSheet::environmentSubtitle(env),
              QString::fromUtf8("https://api.test \u00B7 1 variable"));
    env.variables[0].value = QString(36, 'a');
    env.variables.append(EnvVariable::make("k", "v"));
    EXPECT_EQ(EnvironmentEditorSheet::environmentSubtitle(env),
              QString(36, 'a') + QString::fromUtf8(" \u00B7 2 variables"));
    // 37 user-perceived characters, one of them a flag of two code points: cut to 33 and "…".
    env.variables[0].value = QString::fromUtf8("\U0001F1EB\U0001F1F7") + QString(36, 'b');
    EXPECT_EQ(EnvironmentEditorSheet::environmentSubtitle(env),
              QString::fromUtf8("\U0001F1EB\U0001F1F7") + QString(32, 'b') +
                  QString::fromUtf8("\u2026 \u00B7 2 variables"));
    env.variables[0].key = "BASE_URL";
    EXPECT_EQ(EnvironmentEditorSheet::environmentSubtitle(env), "2 variables") << "the key is case-sensitive";

    EXPECT_EQ(
        EnvVariablesPanel::subtitle(3),
        QString::fromUtf8(
            "Rename \u00B7 3 saved variables \u00B7 Activate this env to use its {{base_url}} in requests"));
    EXPECT_TRUE(EnvVariablesPanel::subtitle(1).contains(QString::fromUtf8("1 saved variable \u00B7")));

    QList<EnvVariable> list = {EnvVariable::make("a", "1"), EnvVariable::make("base_url", "x", false)};
    const QUuid baseID = list[1].id;
    list = EnvBaseURLSection::writingBaseURL(list, "  https://h.test  ");
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[1].id, baseID);
    EXPECT_EQ(list[1].value, "https://h.test");
    EXPECT_TRUE(list[1].isEnabled) << "an edit enables it again";
    list = EnvBaseURLSection::writingBaseURL(list, "   ");
    EXPECT_EQ(list.size(), 1) << "emptied: removed";
    list = EnvBaseURLSection::writingBaseURL(list, "");
    EXPECT_EQ(list.size(), 1);
    list = EnvBaseURLSection::writingBaseURL(list, "h");
    ASSERT_EQ(list.size(), 2);
    EXPECT_NE(list[1].id, baseID);
    EXPECT_EQ(list[1].key, "base_url");
}

TEST_F(ViewsTest, EnvironmentEditorCreatesSelectsAndActivates) {
    environments->addEnvironment("Other scope", QString("elsewhere"));
    EnvironmentEditorSheet sheet(*environments, true, QString(" Shop "), dialogs);
    EXPECT_EQ(sheet.minimumSize(), QSize(720, 480));
    EXPECT_FALSE(sheet.selection()) << "starts on Globals";
    EXPECT_TRUE(sheet.globalsPanel());
    EXPECT_TRUE(sheet.isCreatingNew());
    EXPECT_EQ(sheet.sidebarTexts(), (QStringList{"Globals", "All environments"}));
    sheet.show();
    ASSERT_TRUE(waitUntil([&] { return sheet.creationField()->hasFocus(); }));
    QTest::keyClicks(sheet.creationField(), "  Dev\t");
    QTest::keyClick(sheet.creationField(), Qt::Key_Return);
    EXPECT_FALSE(sheet.isCreatingNew());
    ASSERT_EQ(environments->environments().size(), 2);
    const ApiEnvironment created = environments->environments().last();
    EXPECT_EQ(created.name, "Dev");
    EXPECT_EQ(created.collectionScopeKey, QString("shop"));
    EXPECT_EQ(environments->activeEnvironmentID(), created.id);
    EXPECT_EQ(sheet.selection(), created.id);
    EXPECT_EQ(sheet.sidebarTexts(),
              (QStringList{"Globals", "All environments", "Dev", "0 variables", "Active"}));

    // The panel commits every base URL keystroke; the name only on Return.
    EnvVariablesPanel* panel = sheet.environmentPanel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->activeBadge());
    panel->deactivateButton()->click();
    EXPECT_FALSE(environments->activeEnvironmentID());
    panel = sheet.environmentPanel();
    EXPECT_FALSE(panel->activeBadge());
    EXPECT_TRUE(panel->activationButton()->isVisibleTo(panel));
    EXPECT_EQ(panel->activationButton()->toolTip(),
              QString::fromUtf8("Make this the active environment \u2014 its variables will be used in all requests"));
    panel->activationButton()->click();
    EXPECT_EQ(environments->activeEnvironmentID(), created.id);
    panel = sheet.environmentPanel();
    QTest::keyClicks(panel->baseURLSection()->field(), "https://api.test");
    ASSERT_EQ(environments->environments().last().variables.size(), 1);
    EXPECT_EQ(environments->environments().last().variables[0].value, "https://api.test");
    panel = sheet.environmentPanel();
    QTest::keyClicks(panel->nameField(), "2");
    EXPECT_EQ(environments->environments().last().name, "Dev");
    QTest::keyClick(panel->nameField(), Qt::Key_Return);
    EXPECT_EQ(environments->environments().last().name, "Dev2");
    EXPECT_TRUE(sheet.sidebarTexts().contains(QString::fromUtf8("https://api.test \u00B7 1 variable")));

    // Table: add, type, remove; base_url stays out of it.
    panel = sheet.environmentPanel();
    EnvVariableTable* table = panel->table();
    EXPECT_TRUE(table->showsEmptyState());
    table->addButton()->click();
    ASSERT_EQ(table->rowCount(), 1);
    QTest::keyClicks(table->keyField(0), "api_key");
    QTest::keyClicks(table->valueField(0), "s3");
    ASSERT_EQ(environments->environments().last().variables.size(), 2);
    EXPECT_EQ(environments->environments().last().variables[1].key, "api_key");
    EXPECT_EQ(environments->environments().last().variables[1].value, "s3");
    sheet.environmentPanel()->table()->removeButton(0)->click();
    EXPECT_EQ(environments->environments().last().variables.size(), 1);

    // An empty name creates nothing; Escape in the field closes it.
    sheet.newButton()->click();
    QTest::keyClicks(sheet.creationField(), "   ");
    QTest::keyClick(sheet.creationField(), Qt::Key_Return);
    EXPECT_EQ(environments->environments().size(), 2);
    sheet.newButton()->click();
    QTest::keyClick(sheet.creationField(), Qt::Key_Escape);
    EXPECT_FALSE(sheet.isCreatingNew());
    EXPECT_TRUE(sheet.isVisible()) << "Escape in the field does not close the sheet";

    // Deleting asks first, then selects Globals.
    sheet.environmentPanel()->deleteButton()->click();
    ASSERT_FALSE(dialogs.alerts.empty());
    EXPECT_EQ(dialogs.alerts.back().messageText, "Delete 'Dev2'?");
    EXPECT_EQ(environments->environments().size(), 2);
    dialogs.alertAnswers.push_back(0);
    sheet.environmentPanel()->deleteButton()->click();
    EXPECT_EQ(environments->environments().size(), 1);
    EXPECT_FALSE(sheet.selection());
    EXPECT_TRUE(sheet.globalsPanel());

    // Globals are edited in place and saved.
    QTest::keyClicks(sheet.globalsPanel()->baseURLSection()->field(), "https://g.test");
    ASSERT_EQ(environments->globals().size(), 1);
    EXPECT_EQ(environments->globals()[0].value, "https://g.test");
    EnvironmentManager reread(folder.path(), testSettings());
    EXPECT_EQ(reread.globals().size(), 1);

    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible());
}

TEST_F(ViewsTest, EnvironmentEditorCutsLongLinesAtTheEndAndShowsThemWholeOnHover) {
    ApiEnvironment staging = environments->addEnvironment("Staging", std::nullopt);
    staging.variables = {EnvVariable::make("base_url", "https://staging.example.test"),
                         EnvVariable::make("api_key", "sk_test_41f0"), EnvVariable::make("tenant", "acme")};
    environments->updateEnvironment(staging);
    environments->setActiveEnvironment(staging.id);
    const ApiEnvironment empty = environments->addEnvironment("Production", std::nullopt);
    EnvironmentEditorSheet sheet(*environments, false, std::nullopt, dialogs);
    sheet.select(staging.id);
    const auto rowSubtitle = [&](const QUuid& id) {
        return std::function<ElidedLabel*()>([&sheet, id] {
            return sheet.sidebarRow(EnvironmentEditorSheet::Selection(id))
                ->findChild<ElidedLabel*>(QStringLiteral("rowSubtitle"));
        });
    };
    const std::function<ElidedLabel*()> panel = [&] { return sheet.environmentPanel()->subtitleLabel(); };
    const QString panelLine = EnvVariablesPanel::subtitle(3);
    const QString rowLine = EnvironmentEditorSheet::environmentSubtitle(staging);

    struct Case {
        int sheetWidth;
        std::function<ElidedLabel*()> label;
        QString whole;
        bool cut;
    };
    const Case cases[] = {
        {720, panel, panelLine, true}, // the sheet's minimum width: beside the badge and Delete
        {1600, panel, panelLine, false},
        {720, rowSubtitle(staging.id), rowLine, true}, // the sidebar is 210 wide at any sheet width
        {1600, rowSubtitle(staging.id), rowLine, true},
        {720, rowSubtitle(empty.id), QStringLiteral("0 variables"), false},
    };
    for (const Case& c : cases) {
        sheet.resize(c.sheetWidth, 480);
        sheet.show();
        QCoreApplication::processEvents();
        ElidedLabel* label = c.label();
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text(), c.whole);
        const QString shown = label->shownText();
        EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width()) << qPrintable(shown);
        if (c.cut) {
            EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << qPrintable(shown);
            EXPECT_TRUE(c.whole.startsWith(shown.chopped(1))) << qPrintable(shown);
            EXPECT_EQ(label->hoverText(), c.whole);
        } else {
            EXPECT_EQ(shown, c.whole);
            EXPECT_TRUE(label->hoverText().isEmpty());
        }
    }
}

TEST_F(ViewsTest, PickerOpensTheEditorInTheChosenMode) {
    EnvironmentPickerView picker(*environments, dialogs);
    picker.menu()->actions().first()->trigger();
    ASSERT_TRUE(picker.editor());
    EXPECT_TRUE(picker.editor()->isCreatingNew());
    picker.editor()->reject();
    picker.menu()->actions().last()->trigger();
    ASSERT_TRUE(picker.editor());
    EXPECT_FALSE(picker.editor()->isCreatingNew());
}

} // namespace
