#include "Mapping/MapRemoteRulesManager.h"
#include "Mapping/Views/MapRemoteEditView.h"
#include "Mapping/Views/MapRemoteRuleRow.h"
#include "Mapping/Views/MapRemoteView.h"

#include "FakeCore.h"
#include "TestSupport.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

MapRemoteRule rule(const QString& id, bool enabled = true, std::optional<qint64> port = std::nullopt) {
    return {id, enabled, id + ".example.test", "https", "staging.example.test", port};
}

QStringList ids(const QList<MapRemoteRule>& rules) {
    QStringList out;
    for (const auto& r : rules) {
        out.append(r.id);
    }
    return out;
}

template <class T> T* child(QWidget& view, const char* name) {
    return view.findChild<T*>(QString::fromLatin1(name));
}

class MapRemoteViewsTest : public ::testing::Test {
protected:
    TempFolder folder_;
    QString path() const { return folder_.filePath("map_remote_rules.json"); }
    QString lastCoreText() const {
        const auto calls = FakeCore::instance().callsTo("ostrevo_set_map_remote_rules");
        return calls.empty() ? QString() : QString::fromStdString(calls.back().args.at(0).value());
    }
};

} // namespace

TEST_F(MapRemoteViewsTest, RowsCountsAndToggling) {
    MapRemoteRulesManager manager(path());
    MapRemoteView view(manager);
    view.show();
    EXPECT_TRUE(view.showsEmptyState());
    EXPECT_EQ(view.countText(), "");

    MapRemoteRule unnamed = rule("n", false, 443);
    unnamed.sourcePattern = "";
    manager.setRules({rule("a"), unnamed});
    manager.save();
    EXPECT_EQ(view.countText(), "2 rules, 1 active");
    auto rows = view.rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->sourceText(), "a.example.test");
    EXPECT_EQ(rows[0]->destinationText(), "https://staging.example.test");
    EXPECT_EQ(rows[1]->sourceText(), "(no pattern)");
    EXPECT_EQ(rows[1]->destinationText(), "https://staging.example.test:443");

    rows[1]->enabledSwitch()->click();
    EXPECT_EQ(view.countText(), "2 rules, 2 active");
    EXPECT_TRUE(lastCoreText().contains(R"("enabled":true,"id":"n")"));
    std::unique_ptr<QMenu> menu(view.createContextMenu(manager.rules()[0], nullptr));
    EXPECT_EQ(menu->actions()[0]->text(), "Disable");
    EXPECT_EQ(menu->actions()[1]->text(), "Edit");
    EXPECT_EQ(menu->actions()[3]->text(), "Delete");
    menu->actions()[0]->trigger();
    EXPECT_EQ(view.countText(), "2 rules, 1 active");
}

TEST_F(MapRemoteViewsTest, ReorderAndDeleteReachTheFileAndTheEngine) {
    MapRemoteRulesManager manager(path());
    manager.setRules({rule("a"), rule("b"), rule("c"), rule("d")});
    manager.save();
    MapRemoteView view(manager);
    view.show();

    view.moveRows({3}, 0);
    EXPECT_EQ(ids(manager.rules()), (QStringList{"d", "a", "b", "c"}));
    EXPECT_EQ(ids(*MapRemoteRule::listFromJson(readFile(path()))), (QStringList{"d", "a", "b", "c"}));
    EXPECT_EQ(lastCoreText(), QString::fromUtf8(MapRemoteRule::listToJsonBytes(manager.rules())));

    // Two rows selected, then the Delete key.
    view.list()->clearSelection();
    view.list()->item(1)->setSelected(true);
    view.list()->item(3)->setSelected(true);
    QTest::keyClick(view.list(), Qt::Key_Delete);
    EXPECT_EQ(ids(manager.rules()), (QStringList{"d", "b"}));
    EXPECT_EQ(ids(*MapRemoteRule::listFromJson(readFile(path()))), (QStringList{"d", "b"}));
    EXPECT_EQ(lastCoreText(), QString::fromUtf8(MapRemoteRule::listToJsonBytes(manager.rules())));

    std::unique_ptr<QMenu> menu(view.createContextMenu(manager.rules()[1], nullptr));
    menu->actions()[3]->trigger();
    EXPECT_EQ(ids(manager.rules()), QStringList{"d"});
    EXPECT_EQ(view.countText(), "1 rule, 1 active");
}

TEST_F(MapRemoteViewsTest, ClickingARowEditsItInPlace) {
    MapRemoteRulesManager manager(path());
    manager.setRules({rule("a", true, 443), rule("b")});
    manager.save();
    MapRemoteView view(manager);
    view.show();
    const QRect first = view.list()->visualItemRect(view.list()->item(0));
    QTest::mouseClick(view.list()->viewport(), Qt::LeftButton, {},
                      first.center() - QPoint(first.width() / 4, 0));
    ASSERT_TRUE(waitUntil([&] { return view.openEditor() != nullptr; }));
    MapRemoteEditView* editor = view.openEditor();
    EXPECT_EQ(editor->titleLabel()->text(), "Edit Map Remote Rule");
    EXPECT_EQ(child<QPushButton>(*editor, "saveButton")->text(), "Save");
    EXPECT_EQ(child<QLineEdit>(*editor, "destinationPortField")->text(), "443");
    child<QLineEdit>(*editor, "destinationPortField")->clear();
    child<QLineEdit>(*editor, "destinationHostField")->setText("  moved.example.test ");
    child<QPushButton>(*editor, "saveButton")->click();
    EXPECT_EQ(ids(manager.rules()), (QStringList{"a", "b"}));
    EXPECT_EQ(manager.rules()[0].destinationHost, "moved.example.test");
    EXPECT_FALSE(manager.rules()[0].destinationPort);
    EXPECT_EQ(view.rows()[0]->destinationText(), "https://moved.example.test");
}

TEST_F(MapRemoteViewsTest, EditorAddsTrimmedRulesAndRefusesPortsThatCannotWork) {
    MapRemoteRulesManager manager(path());
    manager.setRules({rule("first")});
    int done = 0;
    MapRemoteEditView editor(
        std::nullopt, QString("api.example.test"), [&] { ++done; }, manager);
    editor.show();
    EXPECT_EQ(editor.titleLabel()->text(), "Add Map Remote Rule");
    EXPECT_EQ(child<QPushButton>(editor, "saveButton")->text(), "Add Rule");
    EXPECT_EQ(child<QLineEdit>(editor, "sourcePatternField")->text(), "api.example.test");
    EXPECT_TRUE(child<QPushButton>(editor, "httpsSegment")->isChecked());
    EXPECT_TRUE(child<QAbstractButton>(editor, "enabledToggle")->isChecked());
    EXPECT_FALSE(editor.isSaveEnabled()) << "no destination host yet";
    child<QLineEdit>(editor, "destinationHostField")->setText("   ");
    EXPECT_FALSE(editor.isSaveEnabled());
    child<QLineEdit>(editor, "destinationHostField")->setText(" local.example.test ");
    ASSERT_TRUE(editor.isSaveEnabled());

    for (const char* port : {"0", "65536", "-1", "0x50", "8 0", "+", "abc"}) {
        child<QLineEdit>(editor, "destinationPortField")->setText(port);
        child<QPushButton>(editor, "saveButton")->click();
        EXPECT_EQ(editor.problemText(), "Port must be a whole number from 1 to 65535, or empty.") << port;
        EXPECT_EQ(manager.rules().size(), 1) << port;
    }
    EXPECT_EQ(done, 0);
    QTest::keyClick(child<QLineEdit>(editor, "destinationPortField"), Qt::Key_Return);
    EXPECT_EQ(manager.rules().size(), 1) << "Return does not save";

    child<QPushButton>(editor, "httpSegment")->click();
    child<QLineEdit>(editor, "destinationPortField")->setText(" +8080 ");
    child<QPushButton>(editor, "saveButton")->click();
    EXPECT_EQ(done, 1);
    ASSERT_EQ(manager.rules().size(), 2);
    const MapRemoteRule added = manager.rules()[1];
    EXPECT_EQ(added.sourcePattern, "api.example.test");
    EXPECT_EQ(added.destinationScheme, "http");
    EXPECT_EQ(added.destinationHost, "local.example.test");
    EXPECT_EQ(added.destinationPort, 8080);
    EXPECT_EQ(added.id, added.id.toUpper());
    EXPECT_EQ(added.id.size(), 36);
    EXPECT_TRUE(readFile(path()).contains(added.id.toUtf8()));

    const struct {
        QString text;
        std::optional<std::optional<qint64>> parsed;
    } ports[] = {{"", std::optional<qint64>()},
                 {"  ", std::optional<qint64>()},
                 {" 443 ", 443},
                 {"+80", 80},
                 {"1", 1},
                 {"65535", 65535},
                 {"65536", std::nullopt},
                 {"00080", 80},
                 {"\t8\n", std::nullopt}};
    for (const auto& p : ports) {
        EXPECT_EQ(MapRemoteEditView::parsePort(p.text), p.parsed) << p.text.toStdString();
    }
}

TEST_F(MapRemoteViewsTest, CancelChangesNothing) {
    MapRemoteRulesManager manager(path());
    manager.setRules({rule("a")});
    manager.save();
    FakeCore::instance().reset();
    int done = 0;
    {
        MapRemoteEditView editor(
            manager.rules()[0], std::nullopt, [&] { ++done; }, manager);
        editor.show();
        child<QLineEdit>(editor, "destinationHostField")->setText("changed.example.test");
        QTest::keyClick(&editor, Qt::Key_Escape);
    }
    {
        MapRemoteEditView editor(
            manager.rules()[0], std::nullopt, [&] { ++done; }, manager);
        editor.show();
        editor.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
        QTest::keyClick(&editor, Qt::Key_Escape, Qt::ControlModifier);
    }
    {
        MapRemoteEditView editor(
            std::nullopt, std::nullopt, [&] { ++done; }, manager);
        child<QPushButton>(editor, "cancelButton")->click();
    }
    {
        // Adding and editing alike: one button reads "Cancel"; the header's close glyph cancels too.
        MapRemoteEditView editor(
            manager.rules()[0], std::nullopt, [&] { ++done; }, manager);
        editor.show();
        int cancelTitled = 0;
        for (const QAbstractButton* button : editor.findChildren<QAbstractButton*>()) {
            cancelTitled += button->isVisible() && button->text() == QStringLiteral("Cancel") ? 1 : 0;
        }
        EXPECT_EQ(cancelTitled, 1);
        editor.closeButton()->click();
        EXPECT_FALSE(editor.isVisible());
    }
    EXPECT_EQ(done, 4);
    EXPECT_EQ(manager.rules()[0], rule("a"));
    EXPECT_EQ(FakeCore::instance().callCount("ostrevo_set_map_remote_rules"), 0u);
}
