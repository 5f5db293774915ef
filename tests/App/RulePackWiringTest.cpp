#include "App/AppServices.h"
#include "App/OstrevoApp.h"
#include "FakePlatform.h"
#include "MainWindow/MainWindow.h"
#include "Navigation/NavigationManager.h"
#include "Platform/FileDialogs.h"
#include "RewriteBlock/BlockListManager.h"
#include "RewriteBlock/RewriteBlockServices.h"
#include "TrafficFiles/RulePackEncoder.h"
#include "TrafficFiles/RulePackService.h"
#include "TrafficFiles/TrafficFilesServices.h"
#include "TrafficFiles/Views/RulePackImportConfirmation.h"
#include "TrafficFiles/Views/RulePackShareSheet.h"

#include "FakeFileDialogs.h"
#include "TestSupport.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Answers the import confirmation as a user would, once it is on screen.
class ConfirmationAnswerer : public QObject {
public:
    explicit ConfirmationAnswerer(bool replace) {
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this, replace] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                for (auto* dialog : widget->findChildren<RulePackImportConfirmation*>()) {
                    if (dialog->isVisible()) {
                        ++answered;
                        (replace ? dialog->replaceButton() : dialog->cancelButton())->click();
                    }
                }
            }
        });
        timer->start(10);
    }
    int answered = 0;
};

class RulePackWiringTest : public ::testing::Test {
protected:
    TempFolder folder;
    FakeFileDialogs dialogs;
};

TEST_F(RulePackWiringTest, ShareRulePackExportsAndShowsTheSheet) {
    OstrevoApp app(std::make_unique<AppServices>(fakePlatform(), dialogs));
    app.services().trafficFiles().rulePacks().setExportFolder(folder.filePath(QStringLiteral("packs")));
    app.services().rewriteBlock().block().replaceAll({});
    QAction* share = app.menuAction("Tools", QStringLiteral("Share rule pack\u2026"));
    ASSERT_NE(share, nullptr);
    share->trigger();

    const std::optional<RulePackShareSession> session = app.services().navigation().rulePackShareSession();
    ASSERT_TRUE(session) << (dialogs.alerts.empty() ? std::string()
                                                    : dialogs.alerts[0].informativeText.toStdString());
    EXPECT_EQ(QFileInfo(session->fileURL.toLocalFile()).size(), session->byteCount);
    EXPECT_TRUE(session->fileURL.toLocalFile().startsWith(folder.path()));
    EXPECT_TRUE(waitUntil([&] {
        const auto sheets = app.window()->findChildren<RulePackShareSheet*>();
        return sheets.size() == 1 && sheets[0]->isVisible();
    }));
}

TEST_F(RulePackWiringTest, AnOpenedPackIsImportedAfterTheUserAgreesAndNotWhenCancelled) {
    QuenloftRulePack pack;
    pack.exportedAt = QDateTime::currentDateTimeUtc();
    BlockRule block;
    block.id = QStringLiteral("B1");
    block.name = QStringLiteral("Blocked");
    block.urlPattern = QStringLiteral("*/blocked/*");
    pack.blockRules = {block};
    const QString path = folder.filePath(QStringLiteral("Team Rules.QUENPACK"));
    ASSERT_TRUE(writeFile(path, makeRulePackEncoder().encode(pack)));
    OstrevoApp app(std::make_unique<AppServices>(fakePlatform(), dialogs));
    app.services().trafficFiles().rulePacks().setExportFolder(folder.filePath(QStringLiteral("packs")));
    app.services().rewriteBlock().block().replaceAll({});

    {
        ConfirmationAnswerer cancel(false);
        app.openFiles({path});
        EXPECT_EQ(cancel.answered, 1);
        EXPECT_TRUE(dialogs.alerts.empty()) << "a cancelled import says nothing";
        EXPECT_TRUE(app.services().rewriteBlock().block().rules().isEmpty());
    }
    {
        ConfirmationAnswerer replace(true);
        app.openFiles({path});
        EXPECT_EQ(replace.answered, 1);
        ASSERT_EQ(dialogs.alerts.size(), 1u);
        EXPECT_EQ(dialogs.alerts[0].messageText, "Rule pack imported");
        EXPECT_EQ(
            dialogs.alerts[0].informativeText,
            "Map Remote, rewrite, block, script, breakpoint, and Map Local rules were replaced with the "
            "pack contents.");
        EXPECT_EQ(app.services().rewriteBlock().block().rules(), pack.blockRules);
    }
}

} // namespace
