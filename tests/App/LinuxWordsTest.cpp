// On a Linux desktop the windows speak of this computer, its folders and Ctrl, never of a Mac.

#include "App/AppServices.h"
#include "Certificates/CertificatesServices.h"
#include "Certificates/DesktopCertificateGuideModel.h"
#include "Certificates/SetupMenuCommandsContent.h"
#include "Certificates/SetupMenuCoordinator.h"
#include "Certificates/SslMitmRulesManager.h"
#include "Certificates/Views/DesktopCertificateSetupGuideView.h"
#include "CoreClient/CoreControls.h"
#include "FakeFileDialogs.h"
#include "FakePlatform.h"
#include "Navigation/NavigationManager.h"
#include "Onboarding/OnboardingServices.h"
#include "Onboarding/ProxyOnboardingModel.h"
#include "Onboarding/Views/OnboardingChoiceScreen.h"
#include "Onboarding/Views/OnboardingSetupScreen.h"
#include "Onboarding/Views/ProxyOnboardingView.h"
#include "Onboarding/Views/SetupStepRow.h"
#include "Onboarding/Views/TargetRowButton.h"
#include "Platform/PlatformTexts.h"
#include "RewriteBlock/BlockRuleForm.h"
#include "Session/ProxyManager.h"
#include "Settings/SettingsServices.h"
#include "Settings/UpstreamProxyManager.h"
#include "Settings/Views/CertificateInstructionsView.h"
#include "Settings/Views/ProxyInstructionsView.h"
#include "Settings/Views/SettingsView.h"
#include "SystemProxy/HelperToolManager.h"
#include "SystemProxy/SystemProxyManager.h"
#include "SystemProxy/SystemProxyServices.h"
#include "SystemProxy/Views/ProxyPermissionView.h"
#include "TestSupport.h"
#include "TrafficFiles/TrafficFilesServices.h"
#include "TrafficFiles/Views/SessionMainPanelView.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QParallelAnimationGroup>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Every text a widget tree shows: labels, buttons, fields, tool tips and window titles.
QStringList shownTexts(QWidget* root) {
    QStringList texts{root->windowTitle()};
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        texts << widget->toolTip() << widget->accessibleName();
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            texts << label->text();
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            texts << button->text();
        } else if (auto* field = qobject_cast<QLineEdit*>(widget)) {
            texts << field->text() << field->placeholderText();
        } else if (auto* edit = qobject_cast<QPlainTextEdit*>(widget)) {
            texts << edit->toPlainText();
        }
    }
    texts.removeAll(QString());
    return texts;
}

QStringList macWords(const QStringList& texts) {
    static const QRegularExpression words(QStringLiteral(
        "\\bMac\\b|macOS|\u2318|Wi-Fi|Wi\u2011Fi|Finder|Keychain|Safari|Login Items|AirDrop to"));
    QStringList found;
    for (const QString& text : texts) {
        if (words.match(text).hasMatch()) {
            found << text;
        }
    }
    return found;
}

// A desktop is clicked, not tapped.
QStringList touchWords(const QStringList& texts) {
    static const QRegularExpression words(QStringLiteral("\\b[Tt]ap(ping|ped)?\\b"));
    QStringList found;
    for (const QString& text : texts) {
        if (words.match(text).hasMatch()) {
            found << text;
        }
    }
    return found;
}

class LinuxWords : public ::testing::Test {
protected:
    void SetUp() override {
        Platform::setTextFlavor(Platform::TextFlavor::linuxDesktop);
        Platform::setConnectionNameLookup([] { return QStringLiteral("Wired connection 1"); });
    }
    void TearDown() override {
        Platform::setConnectionNameLookup(nullptr);
        Platform::setTextFlavor(Platform::TextFlavor::macOS);
    }
};

TEST_F(LinuxWords, TheTableSpeaksOfThisComputerAndCtrl) {
    struct Case {
        QString mac;
        QString linux;
    };
    const QList<Case> cases{
        {"Install Certificate on this Mac\u2026", "Install Certificate on this computer\u2026"},
        {"Reveal in Finder", "Show in Folder"},
        {"Save Changes  \u2318\u21A9", "Save Changes  Ctrl+Return"},
        {"Open Keychain Access", "Open Certificate Folder"},
        {"Could not determine LAN IP. Connect Mac and phone to the same Wi\u2011Fi.",
         "Could not determine LAN IP. Connect this computer and phone to the same network (Wired connection "
         "1)."},
        {"Some text of no platform", "Some text of no platform"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Platform::platformText(c.mac), c.linux);
    }
    EXPECT_EQ(BlockRuleForm(std::nullopt, {}, {}).confirmTitle(), "Add Rule");

    Platform::setTextFlavor(Platform::TextFlavor::macOS);
    for (const Case& c : cases) {
        EXPECT_EQ(Platform::platformText(c.mac), c.mac) << "macOS keeps the system's own words";
    }
}

TEST_F(LinuxWords, SettingsSheetsAndGuidesShowNoMacWord) {
    AppServices app{fakePlatform()};
    SettingsView settings(
        SettingsViewServices{app.proxy(), app.navigation(), app.certificates().interception(),
                             app.settingsArea().upstreamProxy(), app.core(), app.certificates().setupMenu(),
                             app.platform().caTrust, app.scheduler(), app.fileDialogs()});
    CertificateInstructionsView certificateSheet;
    ProxyInstructionsView proxySheet(9090);
    ProxyPermissionView permission(app.systemProxy().manager(), app.systemProxy().helperTool());
    // The guide owns its model.
    DesktopCertificateSetupGuideView guide(new DesktopCertificateGuideModel(
        [] { return std::optional<QString>(); }, app.platform().caTrust, app.fileDialogs()));
    QMenu setupMenu;
    addSetupMenuCommands(&setupMenu, app.certificates().setupMenu(), app.navigation());
    QStringList menuTexts;
    for (QAction* action : setupMenu.actions()) {
        menuTexts << action->text();
    }

    for (QWidget* window : QList<QWidget*>{&settings, &certificateSheet, &proxySheet, &permission, &guide}) {
        EXPECT_EQ(macWords(shownTexts(window)), QStringList()) << window->metaObject()->className();
    }
    EXPECT_EQ(macWords(menuTexts), QStringList());
    EXPECT_TRUE(menuTexts.contains("Install Certificate on this computer\u2026"));
    EXPECT_TRUE(shownTexts(&guide).contains("Open Certificate Folder"));
}

// The simulator's choice says plainly that it is not available here, in the words of this system.
TEST_F(LinuxWords, TheGuideStartsAtTheBrowserAndTheSimulatorSaysItIsNotAvailableHere) {
    AppServices app{fakePlatform()};
    ProxyOnboardingView view(app.onboarding(), OnboardingPanePlacement::alongsideTraffic);
    EXPECT_EQ(view.model().selectedTarget(), TargetOption::browser);
    const QList<TargetRowButton*> rows = view.choiceScreen()->rows();
    TargetRowButton* simulator = rows.at(OnboardingTargets::allCases().indexOf(TargetOption::iosSimulator));
    EXPECT_FALSE(simulator->isEnabled());
    const QStringList shown = shownTexts(view.choiceScreen());
    EXPECT_TRUE(shown.contains("The iOS Simulator is not available on this system"))
        << shown.join(" | ").toStdString();
    QStringList described;
    for (TargetRowButton* row : rows) {
        described << row->accessibleDescription();
    }
    EXPECT_EQ(macWords(shown + described), QStringList());

    view.model().selectTarget(TargetOption::browser);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_NE(view.setupScreen(), nullptr);
    EXPECT_EQ(macWords(shownTexts(view.setupScreen())), QStringList());
}

} // namespace

namespace {

// The guide's hint toast as it comes to rest.
QLabel* restingToast(ProxyOnboardingView& view) {
    if (auto* entering = view.findChild<QParallelAnimationGroup*>(QStringLiteral("toastTransition"))) {
        entering->setCurrentTime(entering->duration());
    }
    auto* toast = view.findChild<QLabel*>(QStringLiteral("successToast"));
    return toast && toast->isVisible() ? toast : nullptr;
}

} // namespace

TEST_F(LinuxWords, TheGuidesHintsSayClickAndLeaveSkipUncovered) {
    AppServices app{fakePlatform()};
    ProxyOnboardingView view(app.onboarding(), OnboardingPanePlacement::alongsideTraffic);
    view.resize(440, 860);
    view.show();
    for (const TargetOption target : {TargetOption::browser, TargetOption::iosDevice}) {
        view.model().goBackToDeviceSelection();
        view.model().selectTarget(target);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        OnboardingSetupScreen* screen = view.setupScreen();
        ASSERT_NE(screen, nullptr);
        QStringList texts = shownTexts(screen);
        for (SetupStepRow* step : {screen->pinRow(), screen->sslRow()}) {
            step->button()->click();
            QCoreApplication::processEvents();
            QLabel* toast = restingToast(view);
            ASSERT_NE(toast, nullptr) << OnboardingTargets::rawValue(target).toStdString();
            texts << toast->text();
            const QPushButton* skip = screen->skipButton();
            const QRect skipArea(skip->mapTo(&view, QPoint(0, 0)), skip->size());
            EXPECT_FALSE(toast->geometry().intersects(skipArea)) << toast->text().toStdString();
            EXPECT_TRUE(view.rect().contains(toast->geometry())) << toast->text().toStdString();
        }
        EXPECT_EQ(touchWords(texts), QStringList()) << OnboardingTargets::rawValue(target).toStdString();
        EXPECT_EQ(macWords(texts), QStringList());
    }
}

TEST_F(LinuxWords, InstructionSheetsAndPanelsNameWhatIsThere) {
    AppServices app{fakePlatform()};
    CertificateInstructionsView certificateSheet;
    ProxyInstructionsView proxySheet(9090);
    SessionMainPanelView sessions(app.trafficFiles().sessions(), app.fileDialogs());
    for (QWidget* window : QList<QWidget*>{&certificateSheet, &proxySheet, &sessions}) {
        EXPECT_EQ(touchWords(shownTexts(window)), QStringList()) << window->metaObject()->className();
        EXPECT_EQ(macWords(shownTexts(window)), QStringList()) << window->metaObject()->className();
    }
    // The sheet's first step sends the user to the Setup menu's export, which is there.
    const QString exportItem = QStringLiteral("CA Certificate (PEM)\u2026");
    EXPECT_TRUE(shownTexts(&certificateSheet).filter(exportItem).size() == 1);
    QMenu setupMenu;
    addSetupMenuCommands(&setupMenu, app.certificates().setupMenu(), app.navigation());
    QStringList items;
    for (QAction* action : setupMenu.actions()) {
        if (action->menu() && action->text() == QStringLiteral("Export")) {
            for (QAction* item : action->menu()->actions()) {
                items << item->text();
            }
        }
    }
    EXPECT_TRUE(items.contains(exportItem)) << items.join(", ").toStdString();
}

TEST_F(LinuxWords, TheSimulatorItemSaysItIsNotAvailableHereAndStartsNoTool) {
    FakeFileDialogs dialogs;
    AppServices app(fakePlatform(), dialogs);
    app.certificates().setupMenu().installCAOnSimulatorWithAlerts();
    ASSERT_EQ(dialogs.alerts.size(), 1);
    EXPECT_EQ(dialogs.alerts[0].messageText, "iOS Simulator Not Available");
    EXPECT_TRUE(
        dialogs.alerts[0].informativeText.startsWith("The iOS Simulator is not available on this system."));
    EXPECT_EQ(macWords({dialogs.alerts[0].messageText, dialogs.alerts[0].informativeText}), QStringList());
    EXPECT_FALSE(dialogs.alerts[0].informativeText.contains("Could not start"));
}
