// On a Linux desktop the windows speak of this computer, its folders and Ctrl, never of a Mac.

#include "App/AppServices.h"
#include "Certificates/MacCertificateGuideModel.h"
#include "Certificates/SetupMenuCommandsContent.h"
#include "Certificates/SetupMenuCoordinator.h"
#include "Certificates/SslMitmRulesManager.h"
#include "Certificates/Views/MacCertificateSetupGuideView.h"
#include "CoreClient/CoreControls.h"
#include "Navigation/NavigationManager.h"
#include "Onboarding/OnboardingServices.h"
#include "Onboarding/ProxyOnboardingModel.h"
#include "Onboarding/Views/OnboardingChoiceScreen.h"
#include "Onboarding/Views/OnboardingSetupScreen.h"
#include "Onboarding/Views/ProxyOnboardingView.h"
#include "Onboarding/Views/TargetRowButton.h"
#include "Platform/PlatformTexts.h"
#include "RewriteBlock/BlockRuleForm.h"
#include "Session/ProxyManager.h"
#include "Settings/UpstreamProxyManager.h"
#include "Settings/Views/CertificateInstructionsView.h"
#include "Settings/Views/ProxyInstructionsView.h"
#include "Settings/Views/SettingsView.h"
#include "SystemProxy/HelperToolManager.h"
#include "SystemProxy/SystemProxyManager.h"
#include "SystemProxy/Views/ProxyPermissionView.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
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
         "Could not determine LAN IP. Connect this computer and phone to the same network (Wired connection 1)."},
        {"Some text of no platform", "Some text of no platform"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Platform::platformText(c.mac), c.linux);
    }
    EXPECT_EQ(BlockRuleForm(std::nullopt, {}, {}).confirmTitle(), "Block Request  Ctrl+Return");

    Platform::setTextFlavor(Platform::TextFlavor::macOS);
    for (const Case& c : cases) {
        EXPECT_EQ(Platform::platformText(c.mac), c.mac) << "macOS keeps the system's own words";
    }
}

TEST_F(LinuxWords, SettingsSheetsAndGuidesShowNoMacWord) {
    AppServices app;
    SettingsView settings(SettingsServices{app.proxy(), app.navigation(), app.interception(),
                                           app.upstreamProxy(), app.core(), app.setupMenu()});
    CertificateInstructionsView certificateSheet;
    ProxyInstructionsView proxySheet(9090);
    ProxyPermissionView permission(app.systemProxy(), app.helperTool());
    // The guide owns its model.
    MacCertificateSetupGuideView guide(new MacCertificateGuideModel([] { return std::optional<QString>(); }));
    QMenu setupMenu;
    addSetupMenuCommands(&setupMenu, app.setupMenu(), app.navigation());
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

TEST_F(LinuxWords, TheGuideStartsAtTheBrowserAndTheSimulatorSaysItNeedsAMac) {
    AppServices app;
    ProxyOnboardingView view(app.onboarding(), OnboardingPanePlacement::alongsideTraffic);
    EXPECT_EQ(view.model().selectedTarget(), TargetOption::browser);
    const QList<TargetRowButton*> rows = view.choiceScreen()->rows();
    TargetRowButton* simulator = rows.at(OnboardingTargets::allCases().indexOf(TargetOption::iosSimulator));
    EXPECT_FALSE(simulator->isEnabled());
    EXPECT_TRUE(shownTexts(view.choiceScreen()).contains("Needs a Mac with Xcode"));

    view.model().selectTarget(TargetOption::browser);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_NE(view.setupScreen(), nullptr);
    EXPECT_EQ(macWords(shownTexts(view.setupScreen())), QStringList());
}

} // namespace
