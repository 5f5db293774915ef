#include "ApiClient/Views/ApiTabChip.h"
#include "ApiClient/Views/CurlImportSheet.h"
#include "ApiClient/Views/EnvironmentPickerView.h"
#include "ApiClient/Views/PostmanApiTabView.h"
#include "ApiClient/Views/RepeatRequestView.h"
#include "ApiClient/Views/RequestEditorView.h"
#include "ApiClient/Views/RequestWorkspaceView.h"
#include "ApiClient/Views/ResponsePaneView.h"
#include "ApiClient/Views/SaveRequestSheet.h"
#include "Widgets/PillButton.h"
#include "Widgets/PlainTextEditor.h"

#include "ApiClientViewsFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QToolButton>

namespace {

// ---- the window ----

TEST_F(ViewsTest, WindowChipsSearchAndEmptyState) {
    PostmanApiTabView window(model(), *environments, services(), dialogs);
    window.resize(1400, 800);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return vm->isLoaded(); })) << "shown: the model loads";
    ASSERT_EQ(window.chips().size(), 1);
    EXPECT_EQ(window.chips()[0]->shownTitle(), "Untitled Request");
    EXPECT_EQ(window.newButton()->toolTip(), "New request tab");
    EXPECT_EQ(window.newTabButton()->toolTip(), "New request tab");
    EXPECT_EQ(window.importMenu()->toolTip(), "Import cURL or Quenloft workspace / environments JSON");
    EXPECT_EQ(window.exportButton()->toolTip(), "Export workspace + environments + globals as Quenloft JSON");
    // The three header buttons are one family: one height, and Import drawn as Export is.
    const QList<QWidget*> headerButtons = {window.newButton(), window.importMenu(), window.exportButton()};
    for (QWidget* button : headerButtons) {
        EXPECT_EQ(button->height(), window.newButton()->height()) << button->toolTip().toStdString();
    }
    auto fillOf = [](QWidget* button) { return button->grab().toImage().pixelColor(button->width() / 2, 3); };
    EXPECT_EQ(fillOf(window.importMenu()), fillOf(window.exportButton()));
    EXPECT_EQ(window.splitter()->widget(0)->minimumWidth(), 230);
    EXPECT_EQ(window.splitter()->widget(0)->maximumWidth(), 360);

    // The chip follows its tab: title from the URL's path, dot from the method.
    ASSERT_TRUE(window.workspace());
    QTest::keyClicks(window.workspace()->urlField(), "https://a.test/orders");
    EXPECT_EQ(window.chips()[0]->shownTitle(), "/orders");
    model().selectedTab()->setMethod("DELETE");
    EXPECT_EQ(window.chips()[0]->dotColor(), rgb(0.93, 0.35, 0.35));

    // Closing the only tab does nothing; with two, the clicked one closes.
    window.chips()[0]->closeButton()->click();
    EXPECT_EQ(model().tabs().size(), 1);
    window.newTabButton()->click();
    ASSERT_EQ(window.chips().size(), 2);
    EXPECT_TRUE(window.chips()[1]->isSelected());
    EXPECT_FALSE(window.chips()[0]->isSelected());
    window.chips()[0]->titleButton()->click();
    EXPECT_EQ(model().selectedTabID(), model().tabs()[0]->id());
    EXPECT_EQ(window.workspace()->tab(), model().tabs()[0]);
    window.chips()[1]->closeButton()->click();
    EXPECT_EQ(model().tabs().size(), 1);

    // A long title is cut to the chip's width.
    model().selectedTab()->setUrl("https://a.test/" + QString(200, 'w'));
    EXPECT_LT(
        window.chips()[0]->titleButton()->fontMetrics().horizontalAdvance(window.chips()[0]->shownTitle()),
        ApiTabChip::maxTitleWidth);

    // Each keystroke stores the text, then asks for a regroup.
    const int regroups = FakeCore::instance().callCount("ostrevo_postman_group_drafts");
    QStringList stored;
    QObject::connect(&model(), &PostmanWorkspaceViewModel::collectionSearchTextChanged,
                     [&] { stored << model().collectionSearchText(); });
    QTest::keyClicks(window.searchField(), "abc");
    EXPECT_EQ(stored, (QStringList{"a", "ab", "abc"}));
    scheduler.advance(180);
    EXPECT_TRUE(
        waitUntil([&] { return FakeCore::instance().callCount("ostrevo_postman_group_drafts") > regroups; }));
}

// A tab's title keeps every character of the path, "&" included (a button would read it as a mnemonic).
TEST_F(ViewsTest, TabTitleKeepsEveryCharacter) {
    PostmanTabRef tab = PostmanTabState::create();
    ApiTabChip chip(tab, true);
    for (const char* path : {"/a&b", "/q&&z", "/&"}) {
        tab->setUrl(QStringLiteral("https://a.test") + QString::fromUtf8(path));
        EXPECT_EQ(chip.shownTitle(), QString::fromUtf8(path));
        EXPECT_TRUE(QKeySequence::mnemonic(chip.titleButton()->text()).isEmpty()) << path;
    }
}

TEST_F(ViewsTest, WindowPickerFollowsTheSelectedTabsCollection) {
    load();
    PostmanApiTabView window(model(), *environments, services(), dialogs);
    window.show();
    const ApiEnvironment shop = environments->addEnvironment("Shop", QString("shop"));
    model().selectedTab()->setCollectionScopeKey(QString("Shop"));
    environments->setActiveEnvironment(shop.id);
    EXPECT_EQ(window.environmentPicker()->labelText(), "Shop");
    model().selectedTab()->setCollectionScopeKey(QString("other"));
    EXPECT_FALSE(environments->activeEnvironmentID()) << "another collection's environment is cleared";
    EXPECT_EQ(window.environmentPicker()->labelText(), "No Environment");
}

TEST_F(ViewsTest, WindowBundlePanelsAndAlerts) {
    PostmanApiTabView window(model(), *environments, services(), dialogs);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return vm->isLoaded(); }));

    window.exportJSONToPanel();
    ASSERT_EQ(dialogs.savePanels.size(), 1u);
    EXPECT_EQ(dialogs.savePanels[0].proposedFileName, "quenloft-api-client-export.json");
    EXPECT_EQ(dialogs.savePanels[0].allowedFileTypes, QStringList{"json"});
    EXPECT_TRUE(dialogs.alerts.empty()) << "a cancelled panel is no failure";

    window.importJSONFromPanel();
    ASSERT_EQ(dialogs.openPanels.size(), 1u);
    EXPECT_FALSE(dialogs.openPanels[0].allowsMultipleSelection);
    EXPECT_FALSE(dialogs.openPanels[0].canChooseDirectories);
    EXPECT_TRUE(dialogs.alerts.empty());

    const QString bad = folder.path() + "/bad.json";
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"something\": 1}");
    file.close();
    dialogs.openAnswers.push_back({bad});
    window.importJSONFromPanel();
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].messageText, "Import JSON failed");
    EXPECT_EQ(
        dialogs.alerts[0].informativeText,
        "Expected a Quenloft bundle with workspace / environments / globals, an array of saved requests, or "
        "an array of environments (see api-client-samples in the repo).");

    dialogs.saveAnswers.push_back(folder.path() + "/missing/dir/out.json");
    window.exportJSONToPanel();
    ASSERT_EQ(dialogs.alerts.size(), 2u);
    EXPECT_EQ(dialogs.alerts[1].messageText, "Export JSON failed");
    EXPECT_FALSE(dialogs.alerts[1].informativeText.isEmpty());
}

TEST_F(ViewsTest, EmptyStateTextsAndItsButtonOpensATab) {
    load();
    PostmanApiTabView window(model(), *environments, services(), dialogs);
    EXPECT_FALSE(window.showsEmptyState()) << "the model always holds a tab once loaded";
    QStringList texts;
    for (QLabel* l : window.findChildren<QLabel*>())
        texts << l->text();
    EXPECT_TRUE(texts.contains("No request open"));
    EXPECT_TRUE(texts.contains("Pick a saved request from the sidebar\nor start a new one."));
    EXPECT_TRUE(texts.contains("Collections"));
    EXPECT_EQ(window.emptyStateNewButton()->text(), "New Request");
    const qsizetype tabs = model().tabs().size();
    window.emptyStateNewButton()->click();
    EXPECT_EQ(model().tabs().size(), tabs + 1);
    EXPECT_EQ(window.chips().size(), tabs + 1);
}

// The workspace's Save and the sheets' footers are of the app's one button family, in their roles.
TEST_F(ViewsTest, TheClientsButtonsAreOfTheAppsFamily) {
    load();
    RequestWorkspaceView workspace(model().selectedTab(), model(), services());
    workspace.resize(1200, 700);
    workspace.show();
    workspace.saveButton()->click();
    ASSERT_TRUE(workspace.saveSheet());
    CurlImportSheet curl(model());
    using Role = PillButtonStyle::Role;
    const struct {
        const char* name;
        QPushButton* button;
        Role role;
    } cases[] = {{"workspace Save", workspace.saveButton(), Role::plain},
                 {"save sheet's Save", workspace.saveSheet()->saveButton(), Role::accent},
                 {"save sheet's Cancel", workspace.saveSheet()->cancelButton(), Role::plain},
                 {"cURL sheet's Import", curl.importButton(), Role::accent},
                 {"cURL sheet's Cancel", curl.cancelButton(), Role::plain}};
    for (const auto& c : cases) {
        auto* pill = qobject_cast<PillButton*>(c.button);
        ASSERT_TRUE(pill) << c.name << " is a platform button";
        EXPECT_EQ(pill->buttonStyle().role, c.role) << c.name;
    }
    workspace.saveSheet()->reject();
}

// An import that left parts of the command out keeps the sheet open with the list of them; the tab is
// filled all the same.
TEST_F(ViewsTest, CurlSheetListsWhatTheImportDidNotTake) {
    load();
    CurlImportSheet sheet(model());
    sheet.show();
    EXPECT_TRUE(sheet.notTakenNotice()->isHidden());
    sheet.editor()->setText("curl -A Bot/2 --data-binary @payload.json https://api.test/items");
    sheet.importButton()->click();
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_TRUE(sheet.errorLine()->isHidden());
    EXPECT_FALSE(sheet.notTakenNotice()->isHidden());
    EXPECT_EQ(
        sheet.notTakenNotice()->text(),
        "Imported. Not taken from the command:\n\u2022 -A Bot/2\n\u2022 --data-binary @payload.json: the "
        "file was not read; the body is the text \u201C@payload.json\u201D");
    EXPECT_EQ(model().selectedTab()->body(), "@payload.json");
    EXPECT_TRUE(sheet.importButton()->isHidden());
    EXPECT_EQ(sheet.cancelButton()->text(), "Done");
    sheet.cancelButton()->click();
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

TEST_F(ViewsTest, CurlSheetShowsTheErrorAndOpensNoBlankTab) {
    load();
    CurlImportSheet sheet(model());
    EXPECT_TRUE(sheet.openInNewTab()->isChecked());
    EXPECT_TRUE(sheet.errorLine()->isHidden());
    const qsizetype tabs = model().tabs().size();
    sheet.importButton()->click();
    EXPECT_FALSE(sheet.errorLine()->isHidden());
    EXPECT_EQ(sheet.errorLine()->text(), "Paste a curl command.");
    EXPECT_EQ(model().tabs().size(), tabs) << "a failed import opens no tab";
    sheet.editor()->setText("curl 'https://api.test/items?a=1' -X POST -H 'X-K: v'");
    sheet.runImport();
    EXPECT_TRUE(sheet.errorLine()->isHidden());
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_EQ(model().tabs().size(), tabs + 1);
    EXPECT_EQ(model().selectedTab()->method(), "POST");
}

TEST_F(ViewsTest, RepeatSheetSavesItsOwnTabAndNotesAnOmittedBody) {
    load();
    const PostmanTabRef windowTab = model().selectedTab();
    windowTab->setUrl("https://window.test/keep");
    HttpRequest captured;
    captured.method = "POST";
    captured.url = "https://cap.test/upload";
    captured.body = QByteArray("\xff\xfe\x00\x01", 4);
    PostmanTabRef tab = PostmanTabState::fromCapturedRequest(captured, "https://cap.test/upload");
    RepeatRequestView sheet(tab, model(), services());
    EXPECT_EQ(sheet.minimumSize(), QSize(1100, 680));
    EXPECT_EQ(sheet.size(), QSize(1320, 820));
    ASSERT_TRUE(sheet.binaryNote());
    EXPECT_TRUE(sheet.binaryNote()->text().contains("binary"));
    EXPECT_EQ(sheet.workspace()->urlField()->text(), "https://cap.test/upload");

    sheet.workspace()->prepareSave();
    ASSERT_TRUE(sheet.workspace()->saveSheet());
    sheet.workspace()->saveSheet()->saveButton()->click();
    ASSERT_TRUE(tab->savedRequestID());
    const auto saved =
        std::find_if(model().savedRequests().begin(), model().savedRequests().end(),
                     [&](const PostmanRequestDraft& d) { return d.id == *tab->savedRequestID(); });
    ASSERT_NE(saved, model().savedRequests().end());
    EXPECT_EQ(saved->url, "https://cap.test/upload");
    EXPECT_EQ(saved->folderHost, "cap.test");
    EXPECT_EQ(windowTab->url(), "https://window.test/keep");
    EXPECT_FALSE(windowTab->savedRequestID());
    EXPECT_FALSE(model().tabs().contains(tab));

    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
}

TEST_F(ViewsTest, EnvironmentPickerLabelsAndClearsAForeignEnvironment) {
    EnvironmentPickerView picker(*environments, dialogs);
    EXPECT_EQ(picker.labelText(), "No Environment");
    QStringList items;
    for (QAction* a : picker.menu()->actions())
        items << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(items, (QStringList{QString::fromUtf8("Create Environment\u2026"), "-", "No Environment", "-",
                                  QString::fromUtf8("Manage Environments\u2026")}));
    EXPECT_TRUE(picker.menu()->actions()[2]->isChecked());

    const ApiEnvironment shop = environments->addEnvironment("Shop dev", QString("shop"));
    const ApiEnvironment other = environments->addEnvironment("Other", QString("other"));
    environments->setActiveEnvironment(shop.id);
    picker.setCollectionScopeKey(QString(" SHOP "));
    EXPECT_EQ(picker.labelText(), "Shop dev") << "keys compare trimmed and lower-cased";
    environments->setActiveEnvironment(other.id);
    EXPECT_EQ(picker.labelText(), "No Environment");
    picker.setCollectionScopeKey(QString("shop"));
    EXPECT_FALSE(environments->activeEnvironmentID()) << "another scope's environment is cleared";
}

} // namespace
