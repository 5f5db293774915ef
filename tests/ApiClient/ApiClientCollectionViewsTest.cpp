#include "ApiClient/Model/CollectionsTreeModel.h"
#include "ApiClient/Views/CollectionsTableView.h"
#include "ApiClient/Views/RequestEditorView.h"
#include "ApiClient/Views/RequestWorkspaceView.h"
#include "ApiClient/Views/ResponsePaneView.h"
#include "ApiClient/Views/SaveRequestSheet.h"

#include "ApiClientViewsFixture.h"
#include "FakePlatform.h"
#include "Widgets/ElidedLabel.h"
#include "Widgets/PillButton.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QToolButton>

namespace {

// ---- request workspace ----

TEST(RequestWorkspaceProposalTest, SaveProposals) {
    struct Case {
        QString url;
        QString name;
        QString folder;
    } cases[] = {
        {"", "Untitled Request", "My Collection"},
        {"https://api.test/v1/users?x=1", "/v1/users", "api.test"},
        {"https://api.test/", "https://api.test/", "api.test"},
        {"https://API.test", "https://API.test", "api.test"},
        {"/just/a/path", "/just/a/path", "My Collection"},
        {"{{base_url}}/items", "{{base_url}}/items", "My Collection"},
    };
    for (const Case& c : cases) {
        PostmanTabRef tab = PostmanTabState::create();
        tab->setUrl(c.url);
        const auto proposal = RequestWorkspaceView::proposeSave(*tab);
        EXPECT_EQ(proposal.name, c.name) << c.url.toStdString();
        EXPECT_EQ(proposal.folder, c.folder) << c.url.toStdString();
    }
}

// The URL field shows the query that is sent; it and the Params rows follow each other.
TEST_F(ViewsTest, TheUrlFieldShowsTheQueryInStepWithTheRows) {
    load();
    PostmanTabRef tab = model().selectedTab();
    ASSERT_TRUE(tab);
    RequestWorkspaceView workspace(tab, model(), services());
    workspace.resize(1200, 700);
    workspace.show();
    workspace.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&workspace));
    const auto rows = [&] {
        QStringList out;
        for (const KVRow& row : tab->query())
            if (!row.key.isEmpty())
                out << (row.isEnabled ? "" : "off:") + row.key + "=" + row.value;
        return out;
    };
    QLineEdit* field = workspace.urlField();
    tab->setUrl("http://h/q");
    tab->setQuery({KVRow::make("x", "1"), KVRow::make("y", "2"), KVRow()});
    EXPECT_EQ(field->text(), "http://h/q?x=1&y=2");

    // A pair typed at the end of the query joins it, in the rows as in the field.
    field->setFocus();
    field->end(false);
    QTest::keyClicks(field, "&z=3");
    EXPECT_EQ(rows(), (QStringList{"x=1", "y=2", "z=3"}));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->text(), "http://h/q?x=1&y=2&z=3");
    EXPECT_EQ(tab->url(), "http://h/q");

    // A row switched off leaves the field; a pasted URL replaces the shown pairs, the switched-off row stays.
    QList<KVRow> edited = tab->query();
    edited[1].isEnabled = false;
    tab->setQuery(edited);
    EXPECT_EQ(field->text(), "http://h/q?x=1&z=3");
    QApplication::clipboard()->setText("http://h/q?x=2#top");
    field->selectAll();
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field->text(), "http://h/q?x=2#top");
    EXPECT_EQ(rows(), (QStringList{"x=2", "off:y=2"}));
    EXPECT_EQ(tab->url(), "http://h/q#top");

    // A lone "?" stays while typing; leaving the field shows what is sent. A row's "&", "%" or blank is
    // escaped, so the text reads back as the same rows.
    field->selectAll();
    QTest::keyClicks(field, "http://h/q?");
    EXPECT_EQ(field->text(), "http://h/q?");
    tab->setMethod("POST");
    EXPECT_EQ(field->text(), "http://h/q?") << "another change of the tab leaves the typing alone";
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->text(), "http://h/q");
    EXPECT_EQ(rows(), (QStringList{"off:y=2"}));
    tab->setQuery({KVRow::make("a&b", "1 2%"), KVRow()});
    EXPECT_EQ(field->text(), "http://h/q?a%26b=1%202%25");
    const QString shown = field->text();
    field->selectAll();
    QTest::keyClicks(field, shown);
    EXPECT_EQ(rows(), (QStringList{"a&b=1 2%"}));
}

TEST_F(ViewsTest, WorkspaceSendEnablementMethodAndSaveSheet) {
    load();
    PostmanTabRef tab = model().selectedTab();
    ASSERT_TRUE(tab);
    RequestWorkspaceView workspace(tab, model(), services());
    workspace.resize(1200, 700);
    workspace.show();
    workspace.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&workspace));
    EXPECT_FALSE(workspace.sendButton()->isEnabled());
    EXPECT_EQ(workspace.editor()->minimumWidth(), 430);
    EXPECT_EQ(workspace.responsePane()->minimumWidth(), 380);
    QTest::keyClicks(workspace.urlField(), "   ");
    EXPECT_EQ(tab->url(), "   ");
    EXPECT_TRUE(workspace.sendButton()->isEnabled()) << "a URL of spaces is not empty";
    tab->setIsExecuting(true);
    EXPECT_FALSE(workspace.sendButton()->isEnabled());
    EXPECT_TRUE(workspace.progressIndicator()->isVisible());
    EXPECT_EQ(workspace.sendButton()->text(), "Send");
    tab->setIsExecuting(false);
    EXPECT_FALSE(workspace.progressIndicator()->isVisible());

    // The method menu offers the seven methods; an unknown stored method is shown as stored.
    QStringList methods;
    for (QAction* a : workspace.methodMenu()->menu()->actions())
        methods << a->text();
    EXPECT_EQ(methods, (QStringList{"GET", "POST", "PUT", "DELETE", "PATCH", "HEAD", "OPTIONS"}));
    tab->setMethod("PROPFIND");
    EXPECT_EQ(workspace.methodMenu()->text(), "PROPFIND");
    workspace.methodMenu()->menu()->actions()[4]->trigger();
    EXPECT_EQ(tab->method(), "PATCH");

    // Ctrl+S opens Save with fresh proposals each time.
    workspace.urlField()->selectAll();
    QTest::keyClicks(workspace.urlField(), "https://shop.test/cart");
    QTest::keyClick(workspace.urlField(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(workspace.saveSheet());
    EXPECT_EQ(workspace.saveSheet()->nameField()->text(), "/cart");
    EXPECT_EQ(workspace.saveSheet()->folderField()->text(), "shop.test");
    workspace.saveSheet()->nameField()->setText("typed");
    workspace.saveSheet()->reject();
    workspace.saveButton()->click();
    ASSERT_TRUE(workspace.saveSheet());
    EXPECT_EQ(workspace.saveSheet()->nameField()->text(), "/cart");

    SaveRequestSheet* sheet = workspace.saveSheet();
    sheet->folderField()->clear();
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    QTest::keyClicks(sheet->folderField(), " ");
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    sheet->folderField()->setText("Shop / Cart");
    const qsizetype before = model().savedRequests().size();
    QTest::keyClick(sheet->folderField(), Qt::Key_Return);
    ASSERT_EQ(model().savedRequests().size(), before + 1);
    ASSERT_TRUE(tab->savedRequestID());
    const auto saved =
        std::find_if(model().savedRequests().begin(), model().savedRequests().end(),
                     [&](const PostmanRequestDraft& d) { return d.id == *tab->savedRequestID(); });
    ASSERT_NE(saved, model().savedRequests().end());
    EXPECT_EQ(saved->name, "/cart");
    EXPECT_EQ(saved->folderHost, "Shop / Cart");
}

// Save and Send sit side by side in the URL bar: one height, and their titles in the same letters.
TEST_F(ViewsTest, WorkspaceSaveAndSendShareOneSizeOfLetters) {
    load();
    RequestWorkspaceView workspace(model().selectedTab(), model(), services());
    workspace.resize(1200, 700);
    workspace.show();
    QApplication::processEvents();
    auto* save = qobject_cast<PillButton*>(workspace.saveButton());
    ASSERT_TRUE(save);
    const QFontInfo saveLetters(save->labelFont());
    const QFontInfo sendLetters(workspace.sendButton()->font());
    EXPECT_EQ(saveLetters.pixelSize(), sendLetters.pixelSize());
    EXPECT_EQ(saveLetters.weight(), sendLetters.weight());
    EXPECT_EQ(save->height(), workspace.sendButton()->height());
    EXPECT_EQ(save->y(), workspace.sendButton()->y()) << "one row";
}

TEST_F(ViewsTest, SaveSheetListsExistingFoldersInCodePointOrder) {
    load();
    model().mergeImportedDrafts(
        {draft("x", "beta"), draft("y", "Alpha"), draft("z", "alpha"), draft("w", "beta")});
    QStringList folders = SaveRequestSheet::existingFolders(model());
    folders.removeIf([](const QString& f) { return f.startsWith("Sample Collections"); });
    EXPECT_EQ(folders, (QStringList{"Alpha", "alpha", "beta"}));

    SaveRequestSheet sheet(model().selectedTab(), model(), "n", "My API / Auth");
    ASSERT_TRUE(sheet.existingMenu());
    const QList<QAction*> items = sheet.existingMenu()->menu()->actions();
    ASSERT_FALSE(items.isEmpty());
    items.first()->trigger();
    EXPECT_EQ(sheet.folderField()->text(), items.first()->text()) << "replaces, does not append";
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
}

// ---- collections tree ----

TEST_F(ViewsTest, CollectionsRowsFirstRunAndStoredExpansion) {
    auto& defaults = Platform::UserDefaults::standard();
    const QList<PostmanGroup> groups = {{"My API / Auth", {draft("login", "My API / Auth", "post")}},
                                        {"shop", {draft("cart", "shop"), draft("pay", "shop", "PUT")}}};
    {
        CollectionsTreeModel tree{testSettings()};
        tree.setGrouped({});
        EXPECT_TRUE(tree.rows().isEmpty()) << "no root without groups";
        tree.setGrouped(groups);
        ASSERT_EQ(tree.rows().size(), 6) << "first run: every folder expanded";
        EXPECT_EQ(tree.rows()[0].title, "Sample Collections");
        EXPECT_EQ(tree.rows()[1].title, "Auth");
        EXPECT_EQ(tree.rows()[1].host, "My API / Auth");
        EXPECT_EQ(tree.rows()[1].key, "my api / auth");
        EXPECT_FALSE(defaults.contains(CollectionsTreeModel::expandedFoldersKey)) << "nothing stored yet";

        EXPECT_EQ(tree.menuFor(0)[0].title,
                  QString::fromUtf8("Export Postman Package (Sample Collections)\u2026"));
        const auto folderMenu = tree.menuFor(1);
        ASSERT_EQ(folderMenu.size(), 3);
        EXPECT_EQ(folderMenu[0].title, QString::fromUtf8("Export Postman Package\u2026"));
        EXPECT_EQ(folderMenu[2].title, "Delete Collection \"Auth\"");
        EXPECT_EQ(folderMenu[2].payload, "My API / Auth");
        EXPECT_EQ(tree.menuFor(2)[0].title, "Delete Request");

        // Toggling a folder stores the whole set.
        tree.activate(3);
        EXPECT_EQ(tree.rows().size(), 4);
        EXPECT_EQ(defaults.value(CollectionsTreeModel::expandedFoldersKey).toStringList(),
                  QStringList{"my api / auth"});
        EXPECT_TRUE(defaults.boolValue(CollectionsTreeModel::expansionInitializedKey));
    }
    {
        CollectionsTreeModel tree{testSettings()};
        tree.setGrouped(groups);
        EXPECT_EQ(tree.rows().size(), 4) << "the stored set decides after the first toggle";
        tree.activate(0);
        EXPECT_EQ(tree.rows().size(), 1);
        EXPECT_FALSE(defaults.boolValue(CollectionsTreeModel::rootExpandedKey, true));
    }
    // Toggling only the root on a first run leaves every folder collapsed next time.
    defaults.clearAll();
    {
        CollectionsTreeModel tree{testSettings()};
        tree.setGrouped(groups);
        tree.activate(0);
        tree.activate(0);
    }
    CollectionsTreeModel tree{testSettings()};
    tree.setGrouped(groups);
    EXPECT_EQ(tree.rows().size(), 3);
    EXPECT_EQ(CollectionsTreeModel::rowHeight(CollectionsTreeModel::Row::Kind::root), 34);
    EXPECT_EQ(CollectionsTreeModel::rowHeight(CollectionsTreeModel::Row::Kind::folder), 30);
    EXPECT_EQ(CollectionsTreeModel::rowHeight(CollectionsTreeModel::Row::Kind::item), 36);
}

TEST_F(ViewsTest, CollectionsTableActivatesAndAsksBeforeDeleting) {
    const PostmanRequestDraft login = draft("login", " Shop ", "put");
    const QList<PostmanGroup> groups = {
        {" Shop ", {login}}, {"shop", {draft("cart", "shop")}}, {"other", {draft("x", "other", "HEAD")}}};
    CollectionsTableView table(*environments, dialogs);
    QList<QUuid> opened, deletedRequests;
    QStringList deletedCollections;
    table.onSelect = [&](const PostmanRequestDraft& d) { opened.append(d.id); };
    table.onDeleteRequest = [&](const QUuid& id) { deletedRequests.append(id); };
    table.onDeleteCollection = [&](const QString& host) { deletedCollections.append(host); };
    table.resize(260, 400);
    table.show();
    table.setCollections(groups, std::nullopt);
    ASSERT_EQ(table.rowCount(), 7);
    EXPECT_EQ(table.rowHeight(2), 36);
    auto* badge = table.cellWidget(2, 0)->findChild<QLabel*>("methodBadge");
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->text(), "PUT");
    EXPECT_EQ(badge->size(), QSize(44, 20));
    EXPECT_EQ(CollectionsTableView::methodBadgeColor("put"), QColor(255, 149, 0));
    EXPECT_EQ(CollectionsTableView::methodBadgeColor("HEAD"), rgb(0.99, 0.50, 0.26));

    // A click opens an item; Return opens it again; a folder click toggles and clears the selection.
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {},
                      table.visualRect(table.model()->index(2, 0)).center());
    EXPECT_EQ(opened, QList<QUuid>{login.id});
    EXPECT_TRUE(table.cellWidget(2, 0)->property("selectedItem").toBool());
    QTest::keyClick(&table, Qt::Key_Return);
    EXPECT_EQ(opened.size(), 2);
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {},
                      table.visualRect(table.model()->index(1, 0)).center());
    EXPECT_EQ(table.rowCount(), 5) << "both folders of the key collapse together";
    EXPECT_TRUE(table.selectedRanges().isEmpty());
    QTest::keyClick(&table, Qt::Key_Space);
    EXPECT_EQ(table.rowCount(), 5) << "nothing selected: Space does nothing";

    // Right-clicking a folder that is not selected toggles it, then offers its menu; deleting asks first
    // and names the collections that share the key.
    QMenu* menu = table.openContextMenu(1);
    EXPECT_EQ(table.rowCount(), 7);
    ASSERT_TRUE(menu);
    menu->actions().last()->trigger();
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].messageText, "Delete Collection \"Shop\"?");
    EXPECT_TRUE(dialogs.alerts[0].informativeText.contains("\" Shop \""));
    EXPECT_TRUE(dialogs.alerts[0].informativeText.contains("\"shop\""));
    EXPECT_TRUE(deletedCollections.isEmpty()) << "the alert was dismissed";
    dialogs.alertAnswers.push_back(0);
    menu->actions().last()->trigger();
    EXPECT_EQ(deletedCollections, QStringList{" Shop "});
    delete menu;

    QMenu* itemMenu = table.openContextMenu(6);
    ASSERT_TRUE(itemMenu);
    EXPECT_EQ(itemMenu->actions()[0]->text(), "Delete Request");
    dialogs.alertAnswers.push_back(0);
    itemMenu->actions()[0]->trigger();
    EXPECT_EQ(dialogs.alerts.back().messageText, "Delete Request \"x\"?");
    EXPECT_EQ(deletedRequests.size(), 1);
    delete itemMenu;
}

// A name or folder longer than the sidebar is cut with an ellipsis inside the row, never clipped at its edge.
TEST_F(ViewsTest, CollectionsRowsCutLongNamesWithAnEllipsisInsideTheRow) {
    const QString longFolder = "service-12.internal.example.test.with-a-long-staging-suffix";
    const QString longName = "Export every transaction of the account with metadata and attachments";
    CollectionsTableView table(*environments, dialogs);
    table.resize(260, 400);
    table.show();
    table.setCollections({{longFolder, {draft(longName, longFolder), draft("cart", longFolder)}}},
                         std::nullopt);
    ASSERT_EQ(table.rowCount(), 4);
    QApplication::processEvents();
    struct Case {
        int row;
        const char* label;
        QString text;
        bool cut;
    };
    for (const Case& c : {Case{1, "rowTitle", longFolder, true}, Case{2, "itemName", longName, true},
                          Case{3, "itemName", "cart", false}}) {
        SCOPED_TRACE(c.label + std::to_string(c.row));
        QWidget* cell = table.cellWidget(c.row, 0);
        auto* label = cell->findChild<QLabel*>(c.label);
        ASSERT_TRUE(label);
        const auto* elided = qobject_cast<ElidedLabel*>(label);
        if (elided) {
            EXPECT_EQ(elided->text(), c.text) << "the whole text is kept for its tooltip";
        }
        EXPECT_LE(label->geometry().right(), cell->width() - 1) << "the label ends inside its row";
        const QString shown = elided ? elided->shownText() : label->text();
        EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width());
        EXPECT_EQ(shown.endsWith(QChar(0x2026)), c.cut) << shown.toStdString();
        EXPECT_EQ(shown == c.text, !c.cut);
    }
}

TEST_F(ViewsTest, CollectionExportsAskForAFileNamedAfterTheCollection) {
    const QList<PostmanGroup> groups = {{"My API / Auth", {draft("login", "My API / Auth")}},
                                        {" my api / auth ", {draft("me", " my api / auth ")}}};
    CollectionsTableView table(*environments, dialogs);
    table.setCollections(groups, std::nullopt);
    std::unique_ptr<QMenu> root(table.buildMenu(0));
    ASSERT_TRUE(root);
    root->actions()[0]->trigger();
    ASSERT_EQ(dialogs.savePanels.size(), 1u);
    EXPECT_EQ(dialogs.savePanels[0].proposedFileName, "sample-collections.json");
    std::unique_ptr<QMenu> folderMenu(table.buildMenu(1));
    ASSERT_TRUE(folderMenu);
    folderMenu->actions()[0]->trigger();
    ASSERT_EQ(dialogs.savePanels.size(), 2u);
    EXPECT_TRUE(dialogs.savePanels[1].proposedFileName.endsWith(".json"));
    EXPECT_TRUE(dialogs.alerts.empty()) << "a cancelled panel ends silently";
}

} // namespace
