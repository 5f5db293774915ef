// --onboarding-screens FOLDER: the target choice, the Browser/Desktop checklist, and the iPhone checklist
// with a tracked host and a toast.

#include "ScreenshotModes.h"

#include "App/AppServices.h"
#include "Certificates/SetupMenuCoordinator.h"
#include "Certificates/SslMitmRulesManager.h"
#include "Navigation/NavigationManager.h"
#include "Onboarding/OnboardingServices.h"
#include "Onboarding/ProxyOnboardingModel.h"
#include "Onboarding/Views/ProxyOnboardingView.h"
#include "Platform/Scheduler.h"
#include "Session/ProxyManager.h"
#include "Sidebar/PinManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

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

void settle(int ms = 150) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

bool save(QWidget& widget, const QString& path) {
    widget.show();
    settle();
    return widget.grab().save(path);
}

int render(const QString& outputDir) {
    QDir().mkpath(outputDir);
    AppServices app;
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
    {
        ProxyOnboardingView view(stillServices(app), OnboardingPanePlacement::modalSheet);
        view.resize(520, 680);
        view.show();
        ProxyOnboardingModel& model = view.model();
        model.selectTarget(TargetOption::iosDevice);
        model.setSelectedTrafficHostForTrack("api.example.com");
        app.pins().pin("api.example.com", "api.example.com");
        app.interception().setPatterns({"api.example.com"});
        settle();
        model.refreshCompletion();
        model.showToast(QString::fromUtf8("Tracking api.example.com \u2014 pinned & SSL decrypt on"));
        ok &= save(view, QDir(outputDir).filePath("onboarding-iphone-tracked.png"));
    }
    app.navigation().setOnboardingPresented(false);
    return ok ? 0 : 1;
}

static ScreenshotMode mode("--onboarding-screens", &render);

} // namespace
