#pragma once

#include "Platform/UserDefaults.h"

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

// Sections of the traffic rail; only pinned and all show the traffic list.
enum class TrafficRailSection {
    pinned,
    all,
    sslProxying,
    mocks,
    breakpoints,
    rewriteRules,
    blockList,
    scripts,
    postman,
    session
};

// A panel added to the rail after these takes a section from PanelRegistry::newSection(): the rail and the
// window key every section alike.
inline bool showsTrafficList(TrafficRailSection section) {
    return section == TrafficRailSection::pinned || section == TrafficRailSection::all;
}

// A host picked in the traffic list while onboarding is open; every pick gets a new pickId, so picking the
// same host twice is still seen as a new value.
struct OnboardingTrafficHostPick {
    QString host; // trimmed and lower-cased
    QUuid pickId;

    bool operator==(const OnboardingTrafficHostPick& other) const = default;
};

// An exported rule-pack file ready to share; while set, the share sheet is shown.
struct RulePackShareSession {
    QUuid id;
    QUrl fileURL;
    qint64 byteCount = 0;
    QString displayFileName;

    bool operator==(const RulePackShareSession& other) const = default;
};

// Where the onboarding pane is shown; views that set nothing get the default.
enum class OnboardingPanePlacement { alongsideTraffic, modalSheet };

struct OnboardingPanePlacementKey {
    static constexpr OnboardingPanePlacement defaultValue = OnboardingPanePlacement::modalSheet;
};

// Navigation state of the main window. Main thread only; only the collapsed flag of the section pane
// outlives a run.
class NavigationManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(int selectedTab READ selectedTab WRITE setSelectedTab NOTIFY selectedTabChanged)
    Q_PROPERTY(bool isTrafficSearchVisible READ isTrafficSearchVisible WRITE setTrafficSearchVisible NOTIFY
                   isTrafficSearchVisibleChanged)
    Q_PROPERTY(double trafficSidebarWidth READ trafficSidebarWidth WRITE setTrafficSidebarWidth NOTIFY
                   trafficSidebarWidthChanged)
    Q_PROPERTY(bool isMapRemotePresented READ isMapRemotePresented WRITE setMapRemotePresented NOTIFY
                   isMapRemotePresentedChanged)
    Q_PROPERTY(bool isOnboardingPresented READ isOnboardingPresented WRITE setOnboardingPresented NOTIFY
                   isOnboardingPresentedChanged)
    Q_PROPERTY(bool isTrafficSectionPaneCollapsed READ isTrafficSectionPaneCollapsed WRITE
                   setTrafficSectionPaneCollapsed NOTIFY isTrafficSectionPaneCollapsedChanged)

public:
    static constexpr const char* sectionPaneCollapsedKey = "traffic.sidebar.sectionPaneCollapsed";

    explicit NavigationManager(Platform::UserDefaults& settings);

    // 0 is the traffic workspace, anything else the settings workspace.
    int selectedTab() const { return selectedTab_; }
    void setSelectedTab(int tab);
    bool isTrafficSearchVisible() const { return isTrafficSearchVisible_; }
    void setTrafficSearchVisible(bool visible);
    TrafficRailSection trafficRailSection() const { return trafficRailSection_; }
    void setTrafficRailSection(TrafficRailSection section);
    double trafficSidebarWidth() const { return trafficSidebarWidth_; }
    void setTrafficSidebarWidth(double width);
    bool isMapRemotePresented() const { return isMapRemotePresented_; }
    void setMapRemotePresented(bool presented);
    // Closing onboarding forgets the last host pick.
    bool isOnboardingPresented() const { return isOnboardingPresented_; }
    void setOnboardingPresented(bool presented);
    const std::optional<OnboardingTrafficHostPick>& trafficHostPick() const { return trafficHostPick_; }
    void setTrafficHostPick(const std::optional<OnboardingTrafficHostPick>& pick);
    // Stored on every assignment, also of the value already held.
    bool isTrafficSectionPaneCollapsed() const { return isTrafficSectionPaneCollapsed_; }
    void setTrafficSectionPaneCollapsed(bool collapsed);
    const std::optional<RulePackShareSession>& rulePackShareSession() const { return rulePackShareSession_; }
    void setRulePackShareSession(const std::optional<RulePackShareSession>& session);

    // Shows or hides the search field, only while the traffic list is on screen.
    void toggleTrafficSearch();
    // Records a host picked in the traffic list for onboarding's host-tracking step.
    void recordTrafficHostPick(const QString& host);

signals:
    void selectedTabChanged(int tab);
    void isTrafficSearchVisibleChanged(bool visible);
    void trafficRailSectionChanged(TrafficRailSection section);
    void trafficSidebarWidthChanged(double width);
    void isMapRemotePresentedChanged(bool presented);
    void isOnboardingPresentedChanged(bool presented);
    void trafficHostPickChanged();
    void isTrafficSectionPaneCollapsedChanged(bool collapsed);
    void rulePackShareSessionChanged();

private:
    Platform::UserDefaults& settings_;
    int selectedTab_ = 0;
    bool isTrafficSearchVisible_ = false;
    TrafficRailSection trafficRailSection_ = TrafficRailSection::all;
    double trafficSidebarWidth_ = 232;
    bool isMapRemotePresented_ = false;
    bool isOnboardingPresented_ = false;
    std::optional<OnboardingTrafficHostPick> trafficHostPick_;
    bool isTrafficSectionPaneCollapsed_ = false;
    std::optional<RulePackShareSession> rulePackShareSession_;

    friend class NavigationManagerTestAccess;
};

Q_DECLARE_METATYPE(TrafficRailSection)
Q_DECLARE_METATYPE(OnboardingTrafficHostPick)
Q_DECLARE_METATYPE(RulePackShareSession)
