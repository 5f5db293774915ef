#include "Settings/Views/SettingsView.h"

#include "App/AppServices.h"
#include "Certificates/CertificatesServices.h"
#include "Certificates/SetupMenuCoordinator.h"
#include "Certificates/SslMitmRulesManager.h"
#include "CoreClient/CoreControls.h"
#include "FakePlatform.h"
#include "Navigation/NavigationManager.h"
#include "Platform/FileDialogs.h"
#include "Session/ProxyManager.h"
#include "Settings/UpstreamProxyManager.h"
#include "Settings/Views/CertificateInstructionsView.h"
#include "Settings/Views/InstructionStep.h"
#include "Settings/Views/ProxyInstructionsView.h"
#include "Settings/Views/SettingsSection.h"
#include "Settings/Views/SslProxyingSection.h"
#include "Settings/Views/UpstreamProxySection.h"

#include "FakeCore.h"
#include "FakeFileDialogs.h"
#include "FakeSecretStore.h"
#include "FullDisk.h"
#include "TestSupport.h"
#include "TypeScaleCheck.h"
#include "ostrevo_core.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <functional>

namespace {

QStringList texts(QWidget* root) {
    QStringList out;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (label->isVisibleTo(root)) {
            out.append(label->text());
        }
    }
    for (QPushButton* button : root->findChildren<QPushButton*>()) {
        if (button->isVisibleTo(root)) {
            out.append(button->text());
        }
    }
    return out;
}

class SettingsViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        coordinator().setPendingCommand(std::nullopt);
        coordinator().setPendingPresentSystemProxy(false);
        dialogs.onSavePanel = [this] { log.append("save panel"); };
        dialogs.onAlert = [this](const Platform::AlertOptions& alert) {
            log.append("alert: " + alert.messageText);
        };
        QObject::connect(&coordinator(), &SetupMenuCoordinator::systemProxySheetRequested, &context,
                         [this] { log.append("system proxy sheet"); });
        ASSERT_TRUE(waitUntil([&] { return upstream.isSecretStoreSettled(); }));
    }
    void TearDown() override {
        view.reset();
        waitForBackgroundWork();
        QCoreApplication::sendPostedEvents();
    }

    SetupMenuCoordinator& coordinator() { return app.certificates().setupMenu(); }
    SettingsView& makeView() {
        view = std::make_unique<SettingsView>(
            SettingsViewServices{app.proxy(), app.navigation(), app.certificates().interception(), upstream,
                                 core, coordinator(), app.platform().caTrust, app.scheduler(), dialogs});
        view->resize(700, 1400);
        return *view;
    }

    FakeFileDialogs dialogs;
    AppServices app{fakePlatform(), dialogs};
    QStringList log;
    QObject context;
    TempFolder folder;
    UpstreamProxyManager upstream{folder.filePath("upstream_proxy.json"),
                                  std::make_shared<FakeSecretStore>(false)};
    CoreControls core;
    std::unique_ptr<SettingsView> view;
};

TEST_F(SettingsViewTest, TheVpnWarningFollowsTheCoresAnswerWhenThePaneAppears) {
    struct Case {
        const char* name;
        std::optional<std::string> answer;
        bool shown;
    };
    const Case cases[] = {
        {"no answer", std::nullopt, false},
        {"inactive", R"({"is_active":false})", false},
        {"active with type and warning",
         R"({"is_active":true,"vpn_type":"WireGuard","interface":"utun4","warning":"Traffic may bypass"})",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCore::instance().setReply("ostrevo_check_vpn", c.answer);
        SettingsView& settings = makeView();
        const size_t checksBefore = FakeCore::instance().callCount("ostrevo_check_vpn");
        settings.show();
        ASSERT_TRUE(waitUntil([&] {
            return FakeCore::instance().callCount("ostrevo_check_vpn") > checksBefore &&
                   QThreadPool::globalInstance()->activeThreadCount() == 0;
        }));
        QCoreApplication::sendPostedEvents();
        if (c.shown) {
            ASSERT_TRUE(waitUntil([&] { return settings.vpnSection()->isVisible(); }));
            const QStringList shown = texts(settings.vpnSection());
            for (const char* expected :
                 {"VPN Conflict Warning", "VPN Detected", "WireGuard", "Traffic may bypass",
                  "Alternatives:", "View Manual Configuration Guide"}) {
                EXPECT_TRUE(shown.contains(QString::fromUtf8(expected))) << expected;
            }
            EXPECT_FALSE(shown.contains("utun4"));
            settings.findChild<QPushButton*>("viewManualConfigurationGuideButton")->click();
            ASSERT_NE(settings.proxyInstructionsSheet(), nullptr);
            EXPECT_TRUE(settings.proxyInstructionsSheet()->isVisible());
        } else {
            EXPECT_FALSE(settings.vpnSection()->isVisible());
        }
        view.reset();
        // The status lives on in the proxy manager: clear it for the next case.
        FakeCore::instance().setReply("ostrevo_check_vpn", R"({"is_active":false})");
        app.proxy().checkVPN();
        waitForBackgroundWork();
        QCoreApplication::sendPostedEvents();
    }
}

// Section titles, help lines, fields and buttons all take a step of the app's type scale, in each state the
// pane can show: as it opens, and with the VPN warning and the upstream proxy's fields out. Its on/off
// controls are the app's switches.
TEST_F(SettingsViewTest, EveryTextIsOnTheTypeScale) {
    struct Case {
        const char* name;
        const char* vpnAnswer;
        bool upstreamOn;
    };
    const Case cases[] = {
        {"as it opens", R"({"is_active":false})", false},
        {"VPN warning and upstream fields",
         R"({"is_active":true,"vpn_type":"WireGuard","warning":"Traffic may bypass"})", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCore::instance().setReply("ostrevo_check_vpn", std::string(c.vpnAnswer));
        SettingsView& settings = makeView();
        settings.show();
        ASSERT_TRUE(waitUntil([&] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }));
        waitForBackgroundWork();
        QCoreApplication::sendPostedEvents();
        if (c.upstreamOn) {
            ASSERT_TRUE(waitUntil([&] { return settings.vpnSection()->isVisible(); }));
            settings.findChild<UpstreamProxySection*>()->enableToggle()->click();
            QCoreApplication::sendPostedEvents();
        }
        EXPECT_EQ(offTypeScale(&settings), QStringList());
        // On and off are the app's own switch, as on the rule rows, never the platform's check box.
        EXPECT_TRUE(settings.findChildren<QCheckBox*>().isEmpty());
        view.reset();
        FakeCore::instance().setReply("ostrevo_check_vpn", R"({"is_active":false})");
        app.proxy().checkVPN();
        waitForBackgroundWork();
        QCoreApplication::sendPostedEvents();
    }
}

TEST_F(SettingsViewTest, PendingRequestsRunWhenThePaneAppearsSheetFirst) {
    coordinator().setPendingPresentSystemProxy(true);
    coordinator().setPendingCommand(SetupMenuCommand::resetOstrevoCA);
    SettingsView& settings = makeView();
    EXPECT_TRUE(log.isEmpty()); // not on screen yet
    settings.show();
    EXPECT_EQ(log, (QStringList{"system proxy sheet", "alert: Reset CA Trust"}));
    EXPECT_FALSE(coordinator().pendingPresentSystemProxy());
    EXPECT_FALSE(coordinator().pendingCommand().has_value());

    // While shown, a request is carried out at once.
    log.clear();
    coordinator().handle(SetupMenuCommand::iosPhysicalDevices);
    EXPECT_EQ(log, QStringList{"alert: Physical iOS Device"});
    EXPECT_FALSE(coordinator().pendingCommand().has_value());
}

TEST_F(SettingsViewTest, SslModeChangesPushOnceAndAddedPatternsAreTrimmed) {
    SslMitmRulesManager& rules = app.certificates().interception();
    rules.setMode(SslMitmRulesManager::Mode::includeOnly);
    rules.setPatterns(
        {QStringLiteral("a.example.com"), QStringLiteral("b.example.com"), QStringLiteral("c.example.com")});
    SettingsView& settings = makeView();
    SslProxyingSection* ssl = settings.sslSection();
    settings.show();
    EXPECT_EQ(FakeCore::instance().callCount("ostrevo_set_ssl_mitm_rules"), 0u); // nothing on appearing

    ssl->allExceptChoice()->click();
    EXPECT_EQ(FakeCore::instance().callCount("ostrevo_set_ssl_mitm_rules"), 1u);
    EXPECT_EQ(ssl->explanationLabel()->text(), QString::fromUtf8(SslProxyingSection::allExceptExplanation));
    EXPECT_EQ(rules.patterns().size(), 3);
    ssl->includeOnlyChoice()->click();
    EXPECT_EQ(FakeCore::instance().callCount("ostrevo_set_ssl_mitm_rules"), 2u);
    EXPECT_EQ(ssl->explanationLabel()->text(), QString::fromUtf8(SslProxyingSection::includeOnlyExplanation));

    QTest::keyClicks(ssl->patternField(), QStringLiteral("   "));
    EXPECT_FALSE(ssl->addButton()->isEnabled());
    QTest::keyClicks(ssl->patternField(), QStringLiteral("api.example.org  "));
    QTest::keyClick(ssl->patternField(), Qt::Key_Return);
    EXPECT_EQ(rules.patterns().size(), 3); // Return adds nothing
    EXPECT_EQ(ssl->patternField()->text(), "   api.example.org  ");
    ssl->addButton()->click();
    EXPECT_EQ(rules.patterns().last(), "api.example.org");
    EXPECT_TRUE(ssl->patternField()->text().isEmpty());
    EXPECT_EQ(ssl->patternList()->count(), 4);

    const size_t pushes = FakeCore::instance().callCount("ostrevo_set_ssl_mitm_rules");
    ssl->patternList()->item(0)->setSelected(true);
    ssl->patternList()->item(2)->setSelected(true);
    ssl->deleteSelectedRows();
    EXPECT_EQ(rules.patterns(), (QStringList{"b.example.com", "api.example.org"}));
    EXPECT_EQ(FakeCore::instance().callCount("ostrevo_set_ssl_mitm_rules"), pushes + 1);
}

TEST_F(SettingsViewTest, InstructionSheetsShowTheirStepsAndClose) {
    SettingsView& settings = makeView();
    settings.show();
    settings.showCertificateInstructions();
    CertificateInstructionsView* certificate = settings.certificateInstructionsSheet();
    ASSERT_NE(certificate, nullptr);
    const auto certificateSteps = certificate->findChildren<InstructionStep*>();
    ASSERT_EQ(certificateSteps.size(), 14);
    EXPECT_EQ(certificateSteps[9]->text(), "Close the window and enter your password again to confirm");
    EXPECT_EQ(certificateSteps[13]->number(), 4);
    EXPECT_EQ(certificate->commandLabel()->text(),
              "curl -x http://localhost:9090 --cacert ~/quenloft-ca.pem https://example.com");
    EXPECT_TRUE(certificate->commandLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    certificate->doneButton()->click();
    ASSERT_TRUE(waitUntil([&] { return settings.certificateInstructionsSheet() == nullptr; }));
    settings.showCertificateInstructions();
    EXPECT_NE(settings.certificateInstructionsSheet(), nullptr);

    FakeCore::instance().setNumber("ostrevo_get_port", 9191);
    settings.showProxyInstructions();
    const auto proxySteps = settings.proxyInstructionsSheet()->findChildren<InstructionStep*>();
    ASSERT_EQ(proxySteps.size(), 11);
    EXPECT_EQ(proxySteps[7]->text(), "Enter Port: 9191");
}

TEST_F(SettingsViewTest, RulesTheProxyDidNotTakeAreReportedInTheSslSection) {
    SslMitmRulesManager& rules = app.certificates().interception();
    SettingsView& settings = makeView();
    settings.show();
    QLabel* error = settings.sslSection()->errorLabel();
    EXPECT_FALSE(error->isVisible());
    FakeCore::instance().setStatus("ostrevo_set_ssl_mitm_rules", -1);
    FakeCore::instance().setReply("ostrevo_get_ssl_mitm_rules", std::nullopt);
    QTest::keyClicks(settings.sslSection()->patternField(), QStringLiteral("pinned.example.com"));
    settings.sslSection()->addButton()->click();
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), QString::fromLatin1(SslMitmRulesManager::rulesNotAppliedMessage));
    FakeCore::instance().setStatus("ostrevo_set_ssl_mitm_rules", 0);
    rules.removePattern(QStringLiteral("pinned.example.com"));
    EXPECT_FALSE(error->isVisible());
}

TEST_F(SettingsViewTest, FirstTimeSetupOpensTheOnboarding) {
    app.navigation().setOnboardingPresented(false);
    SettingsView& settings = makeView();
    settings.show();
    QPushButton* open = settings.findChild<QPushButton*>("openFirstTimeSetupButton");
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->text(), QString::fromUtf8("Open first-time setup…"));
    app.navigation().setSelectedTab(1);
    open->click();
    EXPECT_TRUE(app.navigation().isOnboardingPresented());
    // The guide shows beside the traffic, so the window goes there at once.
    EXPECT_EQ(app.navigation().selectedTab(), 0);
    app.navigation().setOnboardingPresented(false);
}

// The limit the user sets reaches the core at once and again at the next start; "Automatic" hands the
// core its own default.
TEST_F(SettingsViewTest, TheBodyFileLimitReachesTheCoreNowAndAtTheNextStart) {
    auto& fake = FakeCore::instance();
    app.initialise();
    QSpinBox& field = *makeView().bodyFileLimitField();
    EXPECT_EQ(field.text(), "Automatic");

    field.setValue(5);
    ASSERT_FALSE(fake.callsTo("ostrevo_set_body_file_limit").empty());
    EXPECT_EQ(fake.callsTo("ostrevo_set_body_file_limit").back().args[0],
              std::optional<std::string>("5000000000"));
    EXPECT_EQ(field.text(), "5 GB");

    const size_t before = fake.callCount("ostrevo_set_body_file_limit");
    {
        AppServices next{fakePlatform()};
        next.initialise();
        ASSERT_EQ(fake.callCount("ostrevo_set_body_file_limit"), before + 1);
        EXPECT_EQ(fake.callsTo("ostrevo_set_body_file_limit").back().args[0],
                  std::optional<std::string>("5000000000"));
        SettingsView shown(SettingsViewServices{
            next.proxy(), next.navigation(), next.certificates().interception(), upstream, core,
            coordinator(), next.platform().caTrust, next.scheduler(), dialogs});
        EXPECT_EQ(shown.bodyFileLimitField()->text(), "5 GB");
    }

    field.setValue(0);
    EXPECT_EQ(fake.callsTo("ostrevo_set_body_file_limit").back().args[0], std::optional<std::string>("0"));
    AppServices after{fakePlatform()};
    after.initialise();
    EXPECT_EQ(fake.callsTo("ostrevo_set_body_file_limit").back().args[0], std::optional<std::string>("0"))
        << "Automatic: nothing more is handed over at the next start";
}

// A setting the disk could not take is not shown as made: its field shows the stored value again and the
// engine keeps the stored value, which is what the next launch reads. The SSL rules' file is the engine's,
// which takes them and says it could not write them.
TEST_F(SettingsViewTest, ASettingThatCouldNotBeSavedShowsTheStoredValueAgain) {
    auto& fake = FakeCore::instance();
    app.initialise();
    SettingsView& settings = makeView();
    settings.show();
    UpstreamProxySection& form = *settings.upstreamSection();
    settings.bodyFileLimitField()->setValue(5);
    UpstreamProxyConfig stored;
    stored.enabled = true;
    stored.host = QStringLiteral("proxy.test");
    stored.port = 3128;
    upstream.setConfig(stored);
    SslProxyingSection& ssl = *settings.sslSection();
    QTest::keyClicks(ssl.patternField(), QStringLiteral("kept.test"));
    ssl.addButton()->click();
    const auto lastArgument = [&](const std::string& function) {
        const auto calls = fake.callsTo(function);
        return calls.empty() ? std::optional<std::string>("<none>") : calls.back().args.at(0);
    };
    const std::optional<std::string> storedUpstream = lastArgument("ostrevo_set_upstream_proxy");
    const std::optional<std::string> storedSsl = lastArgument("ostrevo_set_ssl_mitm_rules");
    const auto sslPatterns = [&] {
        QStringList out;
        for (int i = 0; i < ssl.patternList()->count(); ++i) {
            out << ssl.patternList()->item(i)->text();
        }
        return out;
    };
    const auto typeInto = [](QLineEdit* field, const QString& text) {
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    };
    const struct {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"body file limit", [&] { settings.bodyFileLimitField()->setValue(7); }},
        {"upstream switch", [&] { form.enableToggle()->click(); }},
        {"upstream host", [&] { typeInto(form.hostField(), QStringLiteral("other.test")); }},
        {"upstream port", [&] { typeInto(form.portField(), QStringLiteral("8081")); }},
        {"upstream password", [&] { typeInto(form.passwordField(), QStringLiteral("secret")); }},
        {"SSL pattern",
         [&] {
             fake.queueStatus("ostrevo_set_ssl_mitm_rules", OSTREVO_ERR_IO);
             QTest::keyClicks(ssl.patternField(), QStringLiteral("refused.test"));
             ssl.addButton()->click();
         }},
        {"SSL mode",
         [&] {
             fake.queueStatus("ostrevo_set_ssl_mitm_rules", OSTREVO_ERR_IO);
             ssl.allExceptChoice()->click();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            FullDisk full;
            c.change();
        }
        EXPECT_EQ(settings.bodyFileLimitField()->text(), "5 GB");
        EXPECT_TRUE(form.enableToggle()->isChecked());
        EXPECT_TRUE(form.detailRows()->isVisibleTo(&settings));
        EXPECT_EQ(form.hostField()->text(), "proxy.test");
        EXPECT_EQ(form.portField()->text(), "3128");
        EXPECT_EQ(form.passwordField()->text(), "");
        EXPECT_EQ(lastArgument("ostrevo_set_body_file_limit"), std::optional<std::string>("5000000000"));
        EXPECT_EQ(lastArgument("ostrevo_set_upstream_proxy"), storedUpstream);
        EXPECT_TRUE(ssl.includeOnlyChoice()->isChecked());
        EXPECT_EQ(sslPatterns(), QStringList{"kept.test"});
        EXPECT_EQ(lastArgument("ostrevo_set_ssl_mitm_rules"), storedSsl);
    }
}

// The help says where things are in this window, in plain words, in lines short enough to read at 1600 px.
TEST_F(SettingsViewTest, HelpNamesWhereThingsAreInPlainWords) {
    SettingsView& settings = makeView();
    settings.resize(1600, 1000);
    settings.show();
    QCoreApplication::processEvents();
    for (QLabel* label : settings.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&settings) || label->text().isEmpty()) {
            continue;
        }
        const QString text = label->text();
        EXPECT_FALSE(text.contains(QStringLiteral("menu bar"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("MITM"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("Ostrevo"))) << text.toStdString();
        if (label->wordWrap()) {
            const int perLine = label->width() / std::max(1, QFontMetrics(label->font()).averageCharWidth());
            EXPECT_LE(perLine, 120) << text.toStdString();
        }
    }
}

TEST(InstructionStepLayout, LongTextWrapsAndTheNumberStaysOnTop) {
    InstructionStep step(3, QString(40, QLatin1Char('w')).append(' ').repeated(8));
    step.resize(260, step.heightForWidth(260) > 0 ? step.heightForWidth(260) : 200);
    step.show();
    ASSERT_TRUE(waitUntil([&] { return step.textLabel()->height() > 0; }));
    EXPECT_GT(step.textLabel()->height(), 3 * step.textLabel()->fontMetrics().lineSpacing());
    EXPECT_EQ(step.numberLabel()->y(), step.textLabel()->y());
    EXPECT_EQ(step.numberLabel()->size(), QSize(24, 24));
}

} // namespace
