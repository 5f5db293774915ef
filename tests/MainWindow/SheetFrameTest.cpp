#include "ContentViewFixture.h"
#include "TypeScaleCheck.h"

#include "Certificates/CertificatesServices.h"
#include "Certificates/SetupMenuCoordinator.h"
#include "MainWindow/ContentView.h"
#include "Navigation/NavigationManager.h"
#include "Platform/PlatformTexts.h"
#include "TrafficList/TrafficListView.h"
#include "Widgets/AppStyle.h"
#include "Widgets/PillButton.h"
#include "Widgets/RailEmptyState.h"
#include "Widgets/RailPanelHeader.h"
#include "Widgets/SheetBackdrop.h"
#include "Widgets/SheetFrame.h"
#include "Widgets/TypeScale.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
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
        return awaitSheet(view, nullptr);
    }

    // The newest sheet shown over the window, other than one already open.
    QDialog* awaitSheet(ContentView& view, QDialog* besides) {
        QDialog* sheet = nullptr;
        waitUntil([&] {
            for (QDialog* shownSheet : shown<QDialog>(&view)) {
                if (shownSheet != besides && !shownSheet->findChild<QDialog*>()) {
                    sheet = shownSheet;
                }
            }
            return sheet != nullptr;
        });
        settle();
        return sheet;
    }

    // How each sheet of the window is reached.
    enum class Way { addButton, trafficRow, mapRemoteSheet, mapRemoteList, setupMenu };
    struct Case {
        Way way;
        TrafficRailSection section;
        QString title;
        QString primary;
        QString cancel = QStringLiteral("Cancel"); // none where there is nothing to cancel
    };
    static QList<Case> everySheet() {
        return {
            {Way::addButton, TrafficRailSection::blockList, QStringLiteral("Add Block Rule"),
             QStringLiteral("Add Rule")},
            {Way::addButton, TrafficRailSection::breakpoints, QStringLiteral("Add Breakpoint Rule"),
             QStringLiteral("Add Rule")},
            {Way::addButton, TrafficRailSection::rewriteRules, QStringLiteral("Add Rewrite Rule"),
             QStringLiteral("Add Rule")},
            {Way::addButton, TrafficRailSection::scripts, QStringLiteral("Add Script Rule"),
             QStringLiteral("Add Rule")},
            {Way::addButton, TrafficRailSection::sslProxying, QStringLiteral("Add SSL Proxying Rule"),
             QStringLiteral("Add Rule")},
            {Way::addButton, TrafficRailSection::mocks, QStringLiteral("Add Map Local Rule"),
             QStringLiteral("Add Rule")},
            {Way::trafficRow, TrafficRailSection::all, QStringLiteral("Add Map Local Rule"),
             QStringLiteral("Add Rule")},
            {Way::mapRemoteSheet, TrafficRailSection::all, QStringLiteral("Map Remote"),
             QStringLiteral("Done"), QString()},
            {Way::mapRemoteList, TrafficRailSection::all, QStringLiteral("Add Map Remote Rule"),
             QStringLiteral("Add Rule")},
            {Way::setupMenu, TrafficRailSection::all,
             Platform::platformText(QStringLiteral("Mac Certificate Setup")), QStringLiteral("Done"),
             QString()},
        };
    }

    QDialog* open(ContentView& view, const Case& c) {
        services.app.navigation().setTrafficRailSection(c.section);
        settle();
        switch (c.way) {
        case Way::addButton:
            return openAddSheet(view);
        case Way::trafficRow: {
            view.trafficListViewModel()->openEditor(EditorKind::mapLocal,
                                                    makeTrafficEntry("m", 2, 200, "api.example.test"));
            return awaitSheet(view, nullptr);
        }
        case Way::mapRemoteSheet:
            services.app.navigation().setMapRemotePresented(true);
            return awaitSheet(view, nullptr);
        case Way::mapRemoteList: {
            services.app.navigation().setMapRemotePresented(true);
            QDialog* list = awaitSheet(view, nullptr);
            if (!list) {
                return nullptr;
            }
            auto* add = list->findChild<QAbstractButton*>(QStringLiteral("emptyAddButton"));
            if (!add || !add->isVisible()) {
                add = list->findChild<QAbstractButton*>(QStringLiteral("headerAddButton"));
            }
            add->click();
            return awaitSheet(view, list);
        }
        case Way::setupMenu:
            services.app.certificates().setupMenu().setShowingDesktopCertificateGuide(true);
            return awaitSheet(view, nullptr);
        }
        return nullptr;
    }

    void closeAll(ContentView& view) {
        for (int round = 0; round < 3 && !shown<QDialog>(&view).isEmpty(); ++round) {
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClick(focus ? focus : shown<QDialog>(&view).last(), Qt::Key_Escape);
            waitUntil([&] { return shown<QDialog>(&view).size() < 2; });
            settle();
        }
        services.app.navigation().setMapRemotePresented(false);
        services.app.certificates().setupMenu().setShowingDesktopCertificateGuide(false);
        waitUntil([&] { return shown<QDialog>(&view).isEmpty(); });
        settle();
    }

    // Every text the sheet shows whose size is not a step of the type scale, with where it is.
    static QStringList offScale(QWidget* sheet) { return offTypeScale(sheet); }
};

// Every sheet of the window, whether a panel's add button, a traffic row, the Tools menu, the Map Remote
// list or the Setup menu opens it, is the one frame: its title in the scale's title font and named
// "Add … Rule" where it adds a rule, the close button beside it, the button row below with Cancel (none
// where nothing is to cancel) and the primary button, single-line fields of one height, no card drawn inside
// the sheet, switches rather than check boxes, and no text off the scale.
TEST_F(SheetFrameTest, EverySheetFillsTheOneFrame) {
    ContentView& view = build({1200, 800});
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    const QFont titleFont = TypeScale::font(TypeScale::Role::title);
    int fieldHeight = 0;
    for (const Case& c : everySheet()) {
        const std::string name = c.title.toStdString() + " (way " + std::to_string(int(c.way)) + ")";
        QDialog* opened = open(view, c);
        ASSERT_TRUE(opened) << name << ": no sheet opened";
        auto* sheet = qobject_cast<SheetFrame*>(opened);
        ASSERT_TRUE(sheet) << name << " is a dialog of its own design";

        EXPECT_EQ(sheet->titleLabel()->text(), c.title) << name;
        EXPECT_TRUE(sheet->titleLabel()->isVisible()) << name;
        EXPECT_EQ(sheet->titleLabel()->font().pointSizeF(), titleFont.pointSizeF()) << name;
        EXPECT_EQ(sheet->titleLabel()->font().weight(), titleFont.weight()) << name;
        EXPECT_TRUE(sheet->closeButton()->isVisible()) << name;
        EXPECT_EQ(sheet->cancelButton()->isVisible(), !c.cancel.isEmpty()) << name;
        if (!c.cancel.isEmpty()) {
            EXPECT_EQ(sheet->cancelButton()->text(), c.cancel) << name;
        }
        EXPECT_EQ(sheet->primaryButton()->text(), c.primary) << name;
        EXPECT_TRUE(sheet->primaryButton()->isVisible()) << name;
        EXPECT_TRUE(sheet->primaryButton()->isDefault()) << name << ": Return presses the primary button";
        // The close button sits on the title's line, Cancel and the primary button on the last one.
        const QRect title(sheet->titleLabel()->mapTo(sheet, QPoint()), sheet->titleLabel()->size());
        const QRect close(sheet->closeButton()->mapTo(sheet, QPoint()), sheet->closeButton()->size());
        const QRect cancel(sheet->cancelButton()->mapTo(sheet, QPoint()), sheet->cancelButton()->size());
        const QRect primary(sheet->primaryButton()->mapTo(sheet, QPoint()), sheet->primaryButton()->size());
        EXPECT_LT(close.top(), title.bottom()) << name;
        EXPECT_GT(close.left(), title.left()) << name;
        if (sheet->cancelButton()->isVisible()) {
            EXPECT_EQ(cancel.center().y(), primary.center().y()) << name;
            EXPECT_LT(cancel.right(), primary.left()) << name << ": the primary button comes last";
        }
        EXPECT_EQ(title.left(), SheetFrame::margin) << name;
        EXPECT_EQ(sheet->width() - 1 - primary.right(), SheetFrame::margin) << name;
        EXPECT_GE(sheet->height() - 1 - primary.bottom(), SheetFrame::margin) << name;
        // Help lines belong to the fields they explain: the button row holds buttons and switches only.
        for (QLabel* label : shown<QLabel>(sheet)) {
            const bool frame = label == sheet->titleLabel() || label == sheet->subtitleLabel();
            if (!frame && !label->text().isEmpty() && !sheet->contentArea()->isAncestorOf(label)) {
                ADD_FAILURE() << name << ": a text in the button row: " << label->text().toStdString();
            }
        }

        for (QLineEdit* field : shown<QLineEdit>(sheet)) {
            if (qobject_cast<QComboBox*>(field->parentWidget())) {
                continue;
            }
            fieldHeight = fieldHeight ? fieldHeight : field->height();
            EXPECT_EQ(field->height(), fieldHeight) << name << ": " << field->objectName().toStdString();
        }
        // No card in the card: nothing inside the sheet draws a filled, rounded panel of its own.
        for (QWidget* widget : sheet->findChildren<QWidget*>()) {
            const QString css = widget->styleSheet();
            const bool panel = widget->width() > 40 && widget->height() > 40;
            if (widget->isVisible() && panel && qobject_cast<QFrame*>(widget) &&
                css.contains("border-radius") && css.contains("background")) {
                ADD_FAILURE() << name << ": a card " << widget->objectName().toStdString();
            }
        }

        // On and off are the app's own switch, as on the rule rows, never the platform's check box.
        EXPECT_TRUE(sheet->findChildren<QCheckBox*>().isEmpty()) << name;

        const QStringList off = offScale(sheet);
        EXPECT_TRUE(off.isEmpty()) << name << ":\n" << off.join(QLatin1Char('\n')).toStdString();

        closeAll(view);
    }
}

// A sheet is as tall as what it holds while the window has room for it, and scrolls only once the window has
// less: at 1600 by 1000 no sheet shows a scroll bar; at 1024 by 700 every sheet stays between the toolbar
// and the window's bottom edge.
TEST_F(SheetFrameTest, SheetsAreAsTallAsTheirFieldsUpToTheWindow) {
    for (const QSize size : {QSize(1600, 1000), QSize(1024, 700)}) {
        ContentView& view = build(size);
        view.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
        const auto* toolbar = view.findChild<QWidget*>(QStringLiteral("mainToolbar"));
        ASSERT_TRUE(toolbar);
        const int toolbarBottom = toolbar->mapTo(&view, QPoint(0, toolbar->height())).y();
        for (const Case& c : everySheet()) {
            const std::string name = c.title.toStdString() + " at " + std::to_string(size.width()) + "x" +
                                     std::to_string(size.height());
            QDialog* sheet = open(view, c);
            ASSERT_TRUE(sheet) << name;
            const QRect frame(sheet->mapTo(&view, QPoint()), sheet->size());
            EXPECT_GE(frame.top(), toolbarBottom) << name << ": over the toolbar";
            EXPECT_LE(frame.bottom(), view.height() - 1) << name;
            auto* scroll = sheet->findChild<QScrollArea*>(QStringLiteral("sheetScroll"));
            const bool scrolls = scroll && scroll->verticalScrollBar()->maximum() > 0;
            if (scrolls) {
                EXPECT_GE(frame.height(), view.height() - toolbarBottom - 2 * SheetBackdrop::windowMargin - 1)
                    << name << ": a scroll bar with " << view.height() - toolbarBottom - frame.height()
                    << " px under the toolbar left";
            }
            closeAll(view);
        }
        content.reset();
    }
}

} // namespace
