#include "App/OstrevoApp.h"

#include "ApiClient/ApiClientServices.h"
#include "App/AppDelegate.h"
#include "App/AppServices.h"
#include "App/AreaRegistration.h"
#include "App/QuitSignals.h"
#include "App/ServiceWiring.h"
#include "Breakpoints/BreakpointsServices.h"
#include "Certificates/CertificatesServices.h"
#include "Certificates/SetupMenuCoordinator.h"
#include "Certificates/SslMitmRulesManager.h"
#include "MainWindow/ContentView.h"
#include "MainWindow/MainToolbar.h"
#include "MainWindow/MainWindow.h"
#include "Mapping/MappingServices.h"
#include "Navigation/NavigationManager.h"
#include "Platform/FileDialogs.h"
#include "Platform/KeptUntilExit.h"
#include "Platform/UserDefaults.h"
#include "Scripts/ScriptBridge.h"
#include "Scripts/ScriptsServices.h"
#include "Session/ProxyManager.h"
#include "Settings/SettingsServices.h"
#include "SystemProxy/SystemProxyManager.h"
#include "SystemProxy/SystemProxyServices.h"
#include "SystemProxy/Views/ProxyPermissionView.h"
#include "TrafficFiles/HarSessionLibrary.h"
#include "TrafficFiles/RulePackDecoder.h"
#include "TrafficFiles/RulePackService.h"
#include "TrafficFiles/TrafficFilesMenu.h"
#include "TrafficFiles/TrafficFilesServices.h"
#include "TrafficFiles/Views/RulePackConsentPrompt.h"
#include "Widgets/AppStyle.h"
#include "Widgets/SheetBackdrop.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileOpenEvent>
#include <QMenuBar>
#include <QScreen>

OstrevoApp::OstrevoApp(std::unique_ptr<AppServices> made, QObject* parent)
    : QObject(parent), services_(std::move(made)) {
    // The long-lived state, created once with the application, and the rule services tied to the proxy.
    AppServices& services = *services_;
    AppStyle::install();
    services.initialise();
    ProxyManager& proxy = services.proxy();
    NavigationManager& navigation = services.navigation();
    SystemProxyManager& systemProxy = services.systemProxy().manager();
    CertificatesServices& certificates = services.certificates();
    connect(&systemProxy, &SystemProxyManager::autoConfigurePromptRequested, this,
            [&services, &certificates] {
                services.navigation().setSelectedTab(1);
                certificates.setupMenu().setPendingPresentSystemProxy(true);
            });
    ruleWiring_ = wireRuleServices(
        {proxy, certificates.interception(), services.breakpoints().bridge(), services.mapping().mapLocal()});
    ruleWiring_ << startUpstreamProxyWithCore(
        proxy, [&settings = services.settingsArea()] { settings.upstreamProxy(); });
    // Made now, so origins signed by the user's own authorities verify from the first request on.
    certificates.customCertificates();
    scriptBridge_ = new ScriptBridge(services.scripts().rules(), this);
    delegate_ = new AppDelegate(services, this);
    // A slow restore at quit finishes behind the scenes; the user sees the application gone.
    connect(delegate_, &AppDelegate::terminationLimitPassed, this, [] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            widget->hide();
        }
    });
    fileOpenHandlers_ = fileOpenHandlers();

    registerAreas(services, panels_);
    // A relaunch asked for after the application went asks nothing of anyone.
    window_ = new MainWindow(services.mainWindowServices(panels_, [app = QPointer<OstrevoApp>(this)] {
        if (app) {
            app->relaunch();
        }
    }));
    services.setDialogParentWindow(window_);
    services.windowReady();
    window_->contentView()->toolbar()->trafficFilesMenu()->setSessionLibraryHandler(
        [&services](const QString& path, const QString& name, int count) {
            services.trafficFiles().sessions().addImportedSession(path, count, name);
        });
    connect(window_, &MainWindow::closeRequested, this, &OstrevoApp::quit);
    buildMenus();

    previousOnboardingPresented_ = navigation.isOnboardingPresented();
    connect(&navigation, &NavigationManager::isOnboardingPresentedChanged, this, [this](bool presented) {
        if (previousOnboardingPresented_ && !presented) {
            services_->platform().settings.setValue(QLatin1String(firstRunOnboardingDismissedKey), true);
        }
        previousOnboardingPresented_ = presented;
    });
    connect(&systemProxy, &SystemProxyManager::firstPermissionSheetRequested, this,
            &OstrevoApp::showProxyPermissionSheet);
    connect(&certificates.setupMenu(), &SetupMenuCoordinator::systemProxySheetRequested, this,
            &OstrevoApp::showProxyPermissionSheet);
    qApp->installEventFilter(this);
}

OstrevoApp::~OstrevoApp() {
    for (const QMetaObject::Connection& connection : std::as_const(ruleWiring_)) {
        QObject::disconnect(connection);
    }
    qApp->removeEventFilter(this);
    delete window_;
    // What reaches the services goes before they do (they are members, gone before this object's children).
    delete scriptBridge_;
    delete delegate_;
}

void OstrevoApp::launch() {
    new QuitSignals([this] { quit(); }, this);
    window_->showAtLaunch();
    rootViewAppeared();
    delegate_->applicationDidFinishLaunching();
}

void OstrevoApp::rootViewAppeared() {
    services_->apiClient().requestExecutor();
    if (!services_->platform().settings.boolValue(QLatin1String(firstRunOnboardingDismissedKey))) {
        services_->navigation().setOnboardingPresented(true);
    }
}

void OstrevoApp::quit() {
    QPointer<MainWindow> window(window_);
    delegate_->applicationShouldTerminate([window] { endProcess(window); });
}

void OstrevoApp::relaunch() {
    QPointer<MainWindow> window(window_);
    const bool relaunching = delegate_->applicationShouldRelaunch(QCoreApplication::applicationFilePath(),
                                                                  [window] { endProcess(window); });
    if (!relaunching) {
        qWarning("[Onboarding] relaunch skipped: %s cannot be started",
                 qUtf8Printable(QCoreApplication::applicationFilePath()));
    }
}

void OstrevoApp::endProcess(const QPointer<MainWindow>& window) {
    if (window) {
        window->allowClose();
    }
    // The proxy is stopped and what the user has is saved (or is as the objects go, which still happens):
    // the traffic list, millions of rows at most, goes with the process instead of being freed row by row.
    Platform::KeptUntilExit::begin();
    QCoreApplication::quit();
}

void OstrevoApp::openFiles(const QStringList& paths) {
    for (const QString& path : paths) {
        openFile(path, fileOpenHandlers_);
    }
}

void OstrevoApp::openFromAnotherLaunch(const QStringList& paths) {
    if (delegate_->isTerminating()) {
        return;
    }
    window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->show();
    window_->raise();
    window_->activateWindow();
    openFiles(paths);
}

FileOpenHandlers OstrevoApp::fileOpenHandlers() const {
    FileOpenHandlers handlers;
    handlers.readFile = [](const QString& path) -> std::optional<QByteArray> {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        return file.readAll();
    };
    handlers.isRulePackData = isRulePackData;
    handlers.importRulePack = [this](const QByteArray& data) {
        static RulePackConsentPrompt consent;
        consent.setWindow(window_);
        RulePackService& service = services_->trafficFiles().rulePacks();
        service.setConsent(&consent);
        // The routing waits for the import, which waits for the user and the breakpoint reload.
        std::optional<RulePackService::ImportResult> result;
        QEventLoop loop;
        service.importRulePack(data, [&result, &loop](const RulePackService::ImportResult& done) {
            result = done;
            loop.quit();
        });
        if (!result) {
            loop.exec();
        }
        switch (result->status) {
        case RulePackService::ImportResult::Status::imported:
            return RulePackImportOutcome();
        case RulePackService::ImportResult::Status::cancelled:
            return RulePackImportOutcome::cancelledByUser();
        case RulePackService::ImportResult::Status::failed:
            break;
        }
        return RulePackImportOutcome(result->error);
    };
    Platform::FileDialogs* dialogs = &services_->fileDialogs();
    handlers.importHarFile = [this, dialogs](const QString& path) {
        HarSessionLibrary& sessions = services_->trafficFiles().sessions();
        if (!sessions.importHarFile(path)) {
            TrafficFilesMenu::presentTransferRefusal(*dialogs, sessions.runningTransfer());
        }
    };
    handlers.presentRulePackImportSuccess = [dialogs] {
        RulePackService::presentRulePackImportSuccess(*dialogs);
    };
    handlers.presentRulePackImportError = [dialogs](const QString& error) {
        RulePackService::presentRulePackImportError(*dialogs, error);
    };
    return handlers;
}

void OstrevoApp::buildMenus() {
    QMenuBar* bar = window_->menuBar();

    QMenu* app = bar->addMenu(QStringLiteral("Quenloft"));
    app->addAction(QStringLiteral("About Quenloft")); // deliberately does nothing
    app->addSeparator();
    // The desktop's usual way into preferences; the workspace is otherwise reached only from a sheet.
    QAction* settingsAction = app->addAction(QStringLiteral("Settings\u2026"));
    settingsAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(settingsAction, &QAction::triggered, this, [this] { services_->navigation().setSelectedTab(1); });
    app->addSeparator();
    QAction* quitAction = app->addAction(QStringLiteral("Quit"));
    quitAction->setShortcut(QKeySequence::Quit);
    connect(quitAction, &QAction::triggered, this, &OstrevoApp::quit);

    panels_.addMenus(bar);
}

QAction* OstrevoApp::menuAction(const QString& menuTitle, const QString& itemTitle) const {
    for (QAction* menuEntry : window_->menuBar()->actions()) {
        if (menuEntry->text() != menuTitle || !menuEntry->menu()) {
            continue;
        }
        for (QAction* item : menuEntry->menu()->actions()) {
            if (item->text() == itemTitle) {
                return item;
            }
        }
    }
    return nullptr;
}

ProxyPermissionView* OstrevoApp::proxyPermissionSheet() const {
    return proxyPermission_;
}

void OstrevoApp::showProxyPermissionSheet() {
    if (!proxyPermission_) {
        // One sheet, whoever asks for it.
        proxyPermission_ = new ProxyPermissionView(services_->systemProxy().manager(),
                                                   services_->systemProxy().helperTool(), window_);
    }
    SheetBackdrop::present(proxyPermission_);
}

bool OstrevoApp::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qApp && event->type() == QEvent::FileOpen) {
        openFiles({static_cast<QFileOpenEvent*>(event)->file()});
        return true;
    }
    return QObject::eventFilter(watched, event);
}
