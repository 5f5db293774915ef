#pragma once

#include "MainWindow/MainWindowServices.h"

#include <QEasingCurve>
#include <QPointer>
#include <QWidget>

class BreakpointInWindowOverlay;
class MainToolbar;
class NavigationManager;
class ProxyManager;
class ProxyOnboardingView;
class QParallelAnimationGroup;
class QDialog;
class SheetHost;
class ProxyStatusBar;
class QStackedWidget;
class TrafficListView;
class TrafficListViewModel;
class ToastLabel;
class WebSocketSessionManager;

// The main window's content: the toolbar, then the traffic workspace (traffic list with the first-run pane
// beside it) or the settings workspace, and the editor of a paused exchange laid over everything while one is
// to be shown; the areas' registered sheets open over it. It owns the window's one traffic list view model.
class ContentView : public QWidget {
    Q_OBJECT

public:
    static constexpr int onboardingPaneWidth = 440;
    // The guide comes in from the trailing edge fading in and leaves the same way: 0.3 s, a quick start and a
    // soft landing in place of the spring of response 0.3 s and damping 0.88.
    static constexpr int onboardingTransitionMs = 300;
    static QEasingCurve onboardingTransitionCurve();
    static constexpr int breakpointOverlayMargin = 44;

    explicit ContentView(const MainWindowServices& services, QWidget* parent = nullptr);
    ~ContentView() override;

    TrafficListViewModel* trafficListViewModel() const { return viewModel_; }
    MainToolbar* toolbar() const { return toolbar_; }
    TrafficListView* trafficListView() const { return trafficList_; }
    ProxyStatusBar* settingsStatusBar() const { return settingsStatusBar_; }
    // The traffic workspace, or the settings pane.
    QWidget* currentWorkspace() const;
    QWidget* trafficWorkspace() const { return trafficWorkspace_; }
    QWidget* settingsPane() const { return settingsPane_; }
    // Shown only in the traffic workspace while onboarding is presented.
    QWidget* onboardingPane() const { return onboardingPane_; }
    // The guide inside the pane while onboarding is presented.
    ProxyOnboardingView* onboardingView() const;
    BreakpointInWindowOverlay* breakpointOverlay() const;
    // Short messages of the window, such as a paused exchange that ended without the user.
    ToastLabel* toast() const { return toast_; }
    // The registered sheet of that name while it is shown; null otherwise.
    QDialog* presentedSheet(const QString& name) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    // In the traffic workspace Tab goes rail, sidebar, toolbar, list, inspector and round again.
    bool focusNextPrevChild(bool next) override;

private:
    void refreshWorkspace();
    void refreshOnboardingPane();
    void slideOnboardingView(QWidget* view, bool entering);
    void refreshBreakpointOverlay();
    void layoutOverlays();

    NavigationManager& navigation_;
    ProxyManager& proxy_;
    WebSocketSessionManager& webSockets_;
    // What the editor of a paused exchange builds its Body tabs and Map Local sheet with.
    InspectorBodyViews bodyViews_;
    PausedResponseMapLocalSheet mapLocalSheet_;
    std::function<OnboardingServices()> onboarding_;
    TrafficListViewModel* viewModel_ = nullptr;
    MainToolbar* toolbar_ = nullptr;
    QStackedWidget* workspace_ = nullptr;
    QWidget* trafficWorkspace_ = nullptr;
    TrafficListView* trafficList_ = nullptr;
    QWidget* onboardingPane_ = nullptr;
    QPointer<ProxyOnboardingView> onboardingView_;
    QPointer<QParallelAnimationGroup> onboardingTransition_;
    QWidget* settingsPane_ = nullptr;
    ProxyStatusBar* settingsStatusBar_ = nullptr;
    QPointer<BreakpointInWindowOverlay> overlay_;
    QString overlayBreakpointId_;
    SheetHost* sheets_ = nullptr;
    ToastLabel* toast_ = nullptr;
};
