#include "ContentViewFixture.h"
#include "TypeScaleCheck.h"

#include "MainWindow/ContentView.h"
#include "TrafficList/TrafficListView.h"
#include "Widgets/AppStyle.h"
#include "Widgets/PillButton.h"
#include "Widgets/RailEmptyState.h"
#include "Widgets/RailPanelHeader.h"
#include "Widgets/SheetFrame.h"
#include "Widgets/TypeScale.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTest>

#include <set>

namespace {

class SheetFrameTest : public ContentViewFixture {
protected:
    void SetUp() override {
        // The controls as the app draws them.
        AppStyle::install();
        ContentViewFixture::SetUp();
    }

    template <typename T> static QList<T*> shown(QWidget* root) {
        QList<T*> visible;
        for (T* widget : root->findChildren<T*>()) {
            if (widget->isVisible()) {
                visible << widget;
            }
        }
        return visible;
    }

    // The sheet the shown panel's add button opens.
    QDialog* openAddSheet(ContentView& view) {
        PillButton* add = nullptr;
        for (RailPanelHeader* header : shown<RailPanelHeader>(&view)) {
            if (header->addButton()->isVisible()) {
                add = header->addButton();
            }
        }
        for (RailEmptyState* empty : shown<RailEmptyState>(&view)) {
            add = add ? add : empty->addButton();
        }
        if (!add) {
            return nullptr;
        }
        add->click();
        QDialog* sheet = nullptr;
        waitUntil([&] {
            sheet = shown<QDialog>(&view).value(0);
            return sheet != nullptr;
        });
        settle();
        return sheet;
    }

    // Every text the sheet shows whose size is not a step of the type scale, with where it is.
    static QStringList offScale(QWidget* sheet) { return offTypeScale(sheet); }
};

// Every rule panel's add sheet, and the Map Local editor a traffic row opens, is the one frame: its title in
// the scale's title font with the close button beside it, Cancel and the primary button in the row below, and
// no text off the scale. Escape closes it having stored nothing.
TEST_F(SheetFrameTest, EveryAddSheetFillsTheOneFrame) {
    ContentView& view = build({1200, 800});
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    struct Case {
        TrafficRailSection section;
        QString title;
        QString primary; // how the primary button's text begins
        // Opened from a traffic row rather than from its panel's add button.
        std::optional<EditorKind> fromRow = std::nullopt;
    };
    const QList<Case> cases = {
        {TrafficRailSection::blockList, QStringLiteral("Block this Request"),
         QStringLiteral("Block Request")},
        {TrafficRailSection::breakpoints, QStringLiteral("Add Breakpoint Rule"), QStringLiteral("Save")},
        {TrafficRailSection::rewriteRules, QStringLiteral("Add Rewrite Rule"), QStringLiteral("Add Rule")},
        {TrafficRailSection::all, QStringLiteral("Map Local Editor"), QStringLiteral("Save"),
         EditorKind::mapLocal},
        {TrafficRailSection::scripts, QStringLiteral("New Script"), QStringLiteral("Add")},
        {TrafficRailSection::sslProxying, QStringLiteral("Add SSL pattern"), QStringLiteral("Add")},
    };
    const QFont titleFont = TypeScale::font(TypeScale::Role::title);
    for (const Case& c : cases) {
        const std::string name = c.title.toStdString();
        services.app.navigation().setTrafficRailSection(c.section);
        settle();
        QDialog* opened = nullptr;
        if (c.fromRow) {
            view.trafficListViewModel()->openEditor(*c.fromRow,
                                                    makeTrafficEntry("m", 2, 200, "api.example.test"));
            opened = view.trafficListView()->openSheet();
            settle();
        } else {
            opened = openAddSheet(view);
        }
        ASSERT_TRUE(opened) << name << ": no sheet opened";
        auto* sheet = qobject_cast<SheetFrame*>(opened);
        ASSERT_TRUE(sheet) << name << " is a dialog of its own design";

        EXPECT_EQ(sheet->titleLabel()->text(), c.title) << name;
        EXPECT_TRUE(sheet->titleLabel()->isVisible()) << name;
        EXPECT_EQ(sheet->titleLabel()->font().pointSizeF(), titleFont.pointSizeF()) << name;
        EXPECT_EQ(sheet->titleLabel()->font().weight(), titleFont.weight()) << name;
        EXPECT_TRUE(sheet->closeButton()->isVisible()) << name;
        EXPECT_EQ(sheet->cancelButton()->text(), QStringLiteral("Cancel")) << name;
        EXPECT_TRUE(sheet->cancelButton()->isVisible()) << name;
        // Block's names its shortcut after the action.
        EXPECT_TRUE(sheet->primaryButton()->text().startsWith(c.primary)) << name;
        EXPECT_TRUE(sheet->primaryButton()->isVisible()) << name;
        EXPECT_TRUE(sheet->primaryButton()->isDefault()) << name << ": Return presses the primary button";
        // The close button sits on the title's line, Cancel and the primary button on the last one.
        const QRect title(sheet->titleLabel()->mapTo(sheet, QPoint()), sheet->titleLabel()->size());
        const QRect close(sheet->closeButton()->mapTo(sheet, QPoint()), sheet->closeButton()->size());
        const QRect cancel(sheet->cancelButton()->mapTo(sheet, QPoint()), sheet->cancelButton()->size());
        const QRect primary(sheet->primaryButton()->mapTo(sheet, QPoint()), sheet->primaryButton()->size());
        EXPECT_LT(close.top(), title.bottom()) << name;
        EXPECT_GT(close.left(), title.left()) << name;
        EXPECT_EQ(cancel.center().y(), primary.center().y()) << name;
        EXPECT_LT(cancel.right(), primary.left()) << name << ": the primary button comes last";
        EXPECT_EQ(title.left(), SheetFrame::margin) << name;
        EXPECT_EQ(sheet->width() - 1 - primary.right(), SheetFrame::margin) << name;
        // A wrapped help line on the row's leading side may make the row taller; the buttons stay centred on
        // it.
        EXPECT_GE(sheet->height() - 1 - primary.bottom(), SheetFrame::margin) << name;

        const QStringList off = offScale(sheet);
        EXPECT_TRUE(off.isEmpty()) << name << ":\n" << off.join(QLatin1Char('\n')).toStdString();

        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : sheet, Qt::Key_Escape);
        EXPECT_TRUE(waitUntil([&] { return shown<QDialog>(&view).isEmpty(); })) << name;
        settle();
    }
}

} // namespace
