#pragma once

#include "TrafficList/Model/TrafficListServices.h"

#include <QPointer>
#include <QWidget>

class AndroidPhysicalDeviceSetupGuideView;
class BreakpointInWindowOverlay;
class CustomCertificatesManagerView;
class IOSPhysicalDeviceSetupGuideView;
class MacCertificateSetupGuideView;
class MainToolbar;
class NavigationManager;
class ProxyManager;
class ProxyOnboardingView;
class RulePackShareSheet;
class ProxyStatusBar;
class QStackedWidget;
class TrafficListView;
class TrafficListViewModel;

// The main window's content: the toolbar, then the traffic workspace (traffic list with the first-run pane
// beside it) or the settings workspace, and the editor of a paused exchange laid over everything while one is
// to be shown. It owns the window's one traffic list view model.
class ContentView : public QWidget {
    Q_OBJECT

public:
    static constexpr int onboardingPaneWidth = 440;
    static constexpr int breakpointOverlayMargin = 44;

    explicit ContentView(const TrafficListServices& services, QWidget* parent = nullptr);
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
    // Shown while the Setup coordinator asks for the Mac guide; closing it clears the request.
    MacCertificateSetupGuideView* macCertificateGuide() const;
    // The iPhone and Android guides, shown while their coordinator flags are set.
    IOSPhysicalDeviceSetupGuideView* iosDeviceGuide() const;
    AndroidPhysicalDeviceSetupGuideView* androidDeviceGuide() const;
    CustomCertificatesManagerView* customCertificatesManager() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refreshWorkspace();
    void refreshOnboardingPane();
    void refreshBreakpointOverlay();
    void refreshRulePackShareSheet();
    void refreshMacCertificateGuide();
    void refreshDeviceGuides();
    void refreshCustomCertificatesManager();
    void layoutOverlays();

    NavigationManager& navigation_;
    ProxyManager& proxy_;
    TrafficListViewModel* viewModel_ = nullptr;
    MainToolbar* toolbar_ = nullptr;
    QStackedWidget* workspace_ = nullptr;
    QWidget* trafficWorkspace_ = nullptr;
    TrafficListView* trafficList_ = nullptr;
    QWidget* onboardingPane_ = nullptr;
    QPointer<ProxyOnboardingView> onboardingView_;
    QWidget* settingsPane_ = nullptr;
    ProxyStatusBar* settingsStatusBar_ = nullptr;
    QPointer<BreakpointInWindowOverlay> overlay_;
    QString overlayBreakpointId_;
    QPointer<RulePackShareSheet> shareSheet_;
    QPointer<MacCertificateSetupGuideView> macGuide_;
    QPointer<IOSPhysicalDeviceSetupGuideView> iosGuide_;
    QPointer<AndroidPhysicalDeviceSetupGuideView> androidGuide_;
    QPointer<CustomCertificatesManagerView> customCertificates_;
};
