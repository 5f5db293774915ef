// The share sheet offscreen: its texts, the size, the paths it hands out and the session it clears.

#include "FakePlatform.h"
#include "RulePackTestSupport.h"
#include "TestSupport.h"

#include "Navigation/NavigationManager.h"
#include "TrafficFiles/Views/RulePackShareSheet.h"
#include "Widgets/PillButton.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace rulepack_test;

namespace {

class RulePackShareSheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        session.id = QUuid::createUuid();
        session.displayFileName = QStringLiteral("Quenloft-Rules-2026-01-31T09-05-00Z.quenpack");
        session.fileURL = QUrl::fromLocalFile(folder.filePath(session.displayFileName));
        session.byteCount = 1234;
        navigation.setRulePackShareSession(session);
    }

    QStringList texts(const QWidget& sheet) const {
        QStringList all;
        for (const QLabel* label : sheet.findChildren<QLabel*>()) {
            all << label->text();
        }
        for (const QPushButton* button : sheet.findChildren<QPushButton*>()) {
            all << button->text();
        }
        return all;
    }

    QString path() const { return session.fileURL.toLocalFile(); }

    TempFolder folder;
    RecordingWorkspace workspace;
    RulePackShareSession session;
    NavigationManager navigation{testSettings()};
};

TEST_F(RulePackShareSheetTest, ShowsWhatTheFileHoldsItsNameAndDecimalSize) {
    RulePackShareSheet sheet(navigation, session, workspace);
    sheet.show();

    const QStringList shown = texts(sheet);
    for (const QString& expected : {
             QStringLiteral("Share rule pack"),
             QStringLiteral(
                 "This file contains Map Remote, rewrite, block, script, breakpoint, and Map Local "
                 "rules. Send it like any other document."),
             QStringLiteral("File"),
             session.displayFileName,
             QStringLiteral("Size"),
             QLocale().formattedDataSize(1234, 2, QLocale::DataSizeSIFormat),
             QStringLiteral("Send"),
             QStringLiteral(
                 "Choose an app below. The system share menu opens anchored to the wide button so it "
                 "is easier to scan."),
             QStringLiteral("Choose app to share with\u2026"),
             QStringLiteral("Reveal in Finder"),
             QStringLiteral("Copy path"),
             QStringLiteral("Done"),
         }) {
        EXPECT_TRUE(shown.contains(expected)) << expected.toStdString();
    }
    // Decimal units: 1234 bytes are 1.23 kB, not 1.21 KiB.
    EXPECT_TRUE(shown.contains(QStringLiteral("1.23 kB"))) << shown.join(" | ").toStdString();
    EXPECT_EQ(sheet.windowTitle(), "Share rule pack");
    EXPECT_EQ(sheet.shareButton()->accessibleName(), "Open share menu");
    EXPECT_GE(sheet.shareButton()->height(), 48);
    // Every button is of the app's own family, not the platform's.
    for (const QPushButton* button : sheet.findChildren<QPushButton*>()) {
        EXPECT_NE(qobject_cast<const PillButton*>(button), nullptr) << button->text().toStdString();
    }
}

TEST_F(RulePackShareSheetTest, CopyPathLeavesOnlyThePlainPath) {
    RulePackShareSheet sheet(navigation, session, workspace);
    QApplication::clipboard()->setText(QStringLiteral("earlier"));
    for (QPushButton* button : sheet.findChildren<QPushButton*>()) {
        if (button->text() == QLatin1String("Copy path")) {
            button->click();
        }
    }
    const QMimeData* data = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->text(), path());
    EXPECT_FALSE(data->text().startsWith(QLatin1String("file:")));
    EXPECT_FALSE(data->hasUrls());
}

TEST_F(RulePackShareSheetTest, TheShareMenuOffersTheOneFile) {
    struct Case {
        const char* name;
        QStringList installed;
        QStringList items;
    };
    const Case cases[] = {
        {"with a mail client", {QStringLiteral("xdg-email")}, {"Email\u2026", "Copy File"}},
        {"without one", {}, {"Copy File"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        workspace.installed = c.installed;
        workspace.started.clear();
        RulePackShareSheet sheet(navigation, session, workspace);
        sheet.show();
        QMenu* menu = sheet.shareMenu();
        QStringList items;
        for (QAction* action : menu->actions()) {
            items << action->text();
        }
        EXPECT_EQ(items, c.items);

        for (QAction* action : menu->actions()) {
            action->trigger();
        }
        if (c.installed.isEmpty()) {
            EXPECT_TRUE(workspace.started.empty());
        } else {
            ASSERT_EQ(workspace.started.size(), 1u);
            EXPECT_EQ(workspace.started[0], (QStringList{"/usr/bin/xdg-email", "--attach", path()}));
        }
        const QMimeData* data = QApplication::clipboard()->mimeData();
        ASSERT_TRUE(data);
        EXPECT_EQ(data->urls(), QList<QUrl>{session.fileURL});
    }
}

TEST_F(RulePackShareSheetTest, TheMenuOpensUnderTheWideButton) {
    RulePackShareSheet sheet(navigation, session, workspace);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    sheet.shareButton()->click();
    QMenu* menu = sheet.shareMenu();
    ASSERT_TRUE(waitUntil([menu] { return menu->isVisible(); }));
    const QPoint bottomLeft = sheet.shareButton()->mapToGlobal(QPoint(0, sheet.shareButton()->height()));
    EXPECT_EQ(menu->geometry().topLeft(), bottomLeft);
    menu->hide();
}

TEST_F(RulePackShareSheetTest, RevealAsksTheFileManagerForTheFile) {
    RulePackShareSheet sheet(navigation, session, workspace);
    for (QPushButton* button : sheet.findChildren<QPushButton*>()) {
        if (button->text() == QLatin1String("Reveal in Finder")) {
            button->click();
        }
    }
    EXPECT_EQ(workspace.revealed, QStringList{path()});
}

TEST_F(RulePackShareSheetTest, DoneAndCtrlEscapeClearTheSession) {
    {
        RulePackShareSheet sheet(navigation, session, workspace);
        for (QPushButton* button : sheet.findChildren<QPushButton*>()) {
            if (button->text() == QLatin1String("Done")) {
                button->click();
            }
        }
        EXPECT_FALSE(navigation.rulePackShareSession());
    }
    navigation.setRulePackShareSession(session);
    RulePackShareSheet sheet(navigation, session, workspace);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    sheet.activateWindow();
    QTest::keyClick(&sheet, Qt::Key_Escape, Qt::ControlModifier);
    EXPECT_FALSE(navigation.rulePackShareSession());
}

TEST_F(RulePackShareSheetTest, ANewSessionReplacesTheOneShown) {
    RulePackShareSheet sheet(navigation, session, workspace);
    workspace.installed = {QStringLiteral("xdg-email")};
    sheet.shareMenu();
    RulePackShareSession next = session;
    next.id = QUuid::createUuid();
    next.displayFileName = QStringLiteral("Quenloft-Rules-2026-02-01T00-00-00Z.quenpack");
    next.fileURL = QUrl::fromLocalFile(folder.filePath(next.displayFileName));
    next.byteCount = 2000000;
    sheet.setSession(next);

    const QStringList shown = texts(sheet);
    EXPECT_TRUE(shown.contains(next.displayFileName));
    EXPECT_FALSE(shown.contains(session.displayFileName));
    EXPECT_TRUE(shown.contains(QLocale().formattedDataSize(2000000, 2, QLocale::DataSizeSIFormat)));
    // The menu now hands out the new file.
    for (QAction* action : sheet.shareMenu()->actions()) {
        action->trigger();
    }
    ASSERT_FALSE(workspace.started.empty());
    EXPECT_EQ(workspace.started.back().last(), next.fileURL.toLocalFile());
}

} // namespace
