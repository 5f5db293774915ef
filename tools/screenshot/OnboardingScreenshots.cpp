// --onboarding-screens FOLDER: the target choice, the Browser/Desktop checklist with each step's outcome (the
// certificate ticked once trusted, the hints of the pin and SSL steps), and the iPhone checklist with a
// tracked host and a toast.

#include "ScreenshotModes.h"

#include "App/AppServices.h"
#include "Certificates/CaTrustStore.h"
#include "Certificates/CertificatesServices.h"
#include "Certificates/SetupMenuCoordinator.h"
#include "Certificates/SslMitmRulesManager.h"
#include "FakeCore.h"
#include "FakePlatform.h"
#include "Navigation/NavigationManager.h"
#include "Onboarding/OnboardingServices.h"
#include "Onboarding/ProxyOnboardingModel.h"
#include "Onboarding/Views/OnboardingSetupScreen.h"
#include "Onboarding/Views/ProxyOnboardingView.h"
#include "Onboarding/Views/SetupStepRow.h"
#include "Platform/Scheduler.h"
#include "ScreenshotSupport.h"
#include "Session/ProxyManager.h"
#include "Sidebar/PinManager.h"
#include "Sidebar/SidebarServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>

#include <atomic>

namespace {

OnboardingServices stillServices(AppServices& app) {
    OnboardingServices services = app.onboarding();
    services.checkSystemProxy = [](std::function<void(bool)> done) { done(false); };
    services.enableSystemProxy = [](std::function<void(bool, std::optional<QString>)>) {};
    services.installCAOnSimulator = [](std::function<void()>) {};
    services.installCAOnSimulatorWithAlerts = [] {};
    services.startFunnel = [] {};
    services.relaunch = [] {};
    return services;
}

bool save(QWidget& widget, const QString& path) {
    widget.show();
    settle(150);
    return widget.grab().save(path);
}

// A computer whose stores come to hold the CA, so the certificate step ticks by itself.
class TrustingStore : public CaTrustStore {
public:
    CaTrustResult install(const QString&, const QString&) override {
        return {CaTrustResult::Status::installed, {}};
    }
    bool contains(const QString&) override { return trusts; }
    CaTrustResult remove(const QString&) override { return {}; }
    bool trustCertificateFile(const QString&) override { return true; }
    bool untrustCertificateFile(const QString&) override { return true; }
    void openManualInstall(const QString&) override {}

    std::atomic<bool> trusts = false;
};

// The Browser/Desktop checklist after each of its steps.
bool renderBrowserSteps(AppServices& app, const QString& outputDir) {
    bool ok = true;
    auto trust = std::make_shared<TrustingStore>();
    OnboardingServices services = stillServices(app);
    services.caTrust = trust;
    ProxyOnboardingView view(services, OnboardingPanePlacement::alongsideTraffic);
    view.resize(440, 700);
    view.show();
    view.model().selectTarget(TargetOption::browser);
    settle(150);
    OnboardingSetupScreen* screen = view.setupScreen();
    screen->pinRow()->button()->click();
    ok &= save(view, QDir(outputDir).filePath("onboarding-browser-step3-hint.png"));
    screen->sslRow()->button()->click();
    ok &= save(view, QDir(outputDir).filePath("onboarding-browser-step4-hint.png"));
    settle(1500); // the hint goes
    app.navigation().setOnboardingPresented(true);
    FakeCore::instance().setReply("ostrevo_get_ca_cert",
                                  "-----BEGIN CERTIFICATE-----\nQ1VSUkVOVA==\n-----END CERTIFICATE-----\n");
    app.proxy().loadCACertificate();
    settle(300);
    trust->trusts = true;
    app.certificates().setupMenu().setShowingDesktopCertificateGuide(true);
    app.certificates().setupMenu().setShowingDesktopCertificateGuide(false);
    settle(400);
    ok &= save(view, QDir(outputDir).filePath("onboarding-browser-step1-trusted.png"));
    return ok;
}

int render(const QString& outputDir) {
    QDir().mkpath(outputDir);
    AppServices app{fakePlatform()};
    app.initialise();
    app.navigation().setOnboardingPresented(true);
    bool ok = true;
    {
        ProxyOnboardingView view(stillServices(app), OnboardingPanePlacement::alongsideTraffic);
        view.resize(440, 560);
        ok &= save(view, QDir(outputDir).filePath("onboarding-choice.png"));
    }
    {
        ProxyOnboardingView view(stillServices(app), OnboardingPanePlacement::alongsideTraffic);
        view.resize(440, 620);
        view.show();
        view.model().selectTarget(TargetOption::browser);
        ok &= save(view, QDir(outputDir).filePath("onboarding-browser.png"));
    }
    ok &= renderBrowserSteps(app, outputDir);
    {
        ProxyOnboardingView view(stillServices(app), OnboardingPanePlacement::modalSheet);
        view.resize(520, 680);
        view.show();
        ProxyOnboardingModel& model = view.model();
        model.selectTarget(TargetOption::iosDevice);
        model.setSelectedTrafficHostForTrack("api.example.com");
        app.sidebar().pins().pin("api.example.com", "api.example.com");
        app.certificates().interception().setPatterns({"api.example.com"});
        settle(150);
        model.refreshCompletion();
        model.showToast(QString::fromUtf8("Tracking api.example.com \u2014 pinned & SSL decrypt on"));
        ok &= save(view, QDir(outputDir).filePath("onboarding-iphone-tracked.png"));
    }
    app.navigation().setOnboardingPresented(false);
    return ok ? 0 : 1;
}

static ScreenshotMode mode("--onboarding-screens", &render);

} // namespace
