#pragma once

#include "App/FileOpenRouting.h"
#include "Navigation/PanelRegistry.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>

class AppDelegate;
class AppServices;
class MainWindow;
class ScriptBridge;
class ProxyPermissionView;
class QAction;

// The application: creates the long-lived shared objects, the window with its menus, handles files handed
// to the application, the first-run onboarding flag and the first-permission sheet, and routes quitting
// through the delegate.
class OstrevoApp : public QObject {
    Q_OBJECT

public:
    static constexpr const char* firstRunOnboardingDismissedKey = "com.ostrevo.firstRunOnboardingDismissed";

    // Over services made beforehand, with the platform's services of this machine or a test's.
    explicit OstrevoApp(std::unique_ptr<AppServices> services, QObject* parent = nullptr);
    ~OstrevoApp() override;

    MainWindow* window() const { return window_; }
    AppServices& services() const { return *services_; }
    AppDelegate& delegate() const { return *delegate_; }

    // Shows the window and runs what its first appearance runs; the launch step follows.
    void launch();
    // Runs the root view's appearance handler (request executor, first-run onboarding).
    void rootViewAppeared();
    // Routes each file by its extension.
    void openFiles(const QStringList& paths);
    // A later launch handed its files (none when it was a plain launch): the window comes to the front and
    // the files open as if handed to this copy.
    void openFromAnotherLaunch(const QStringList& paths);
    // Orderly shutdown: the delegate restores the system proxy, stops the proxy, then the event loop ends.
    void quit();
    // The same shutdown, ending with a new instance of this executable; when none can be started, this one
    // keeps running.
    void relaunch();

    FileOpenHandlers fileOpenHandlers() const;
    // Menu items by title, for the menus built here.
    QAction* menuAction(const QString& menuTitle, const QString& itemTitle) const;
    // The first-permission sheet, while shown.
    ProxyPermissionView* proxyPermissionSheet() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The last step of a quit or relaunch: the window may close and the event loop ends.
    static void endProcess(const QPointer<MainWindow>& window);
    void buildMenus();
    void showProxyPermissionSheet();

    std::unique_ptr<AppServices> services_;
    // The areas' rail panels, sheets and menu items; the window builds from it.
    PanelRegistry panels_;
    MainWindow* window_ = nullptr;
    AppDelegate* delegate_ = nullptr;
    ScriptBridge* scriptBridge_ = nullptr;
    QList<QMetaObject::Connection> ruleWiring_;
    FileOpenHandlers fileOpenHandlers_;
    QPointer<ProxyPermissionView> proxyPermission_;
    bool previousOnboardingPresented_ = false;
};
