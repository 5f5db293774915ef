#include "Navigation/NavigationManager.h"

#include "Platform/UserDefaults.h"

NavigationManager::NavigationManager(Platform::UserDefaults& settings)
    : settings_(settings), isTrafficSectionPaneCollapsed_(
                               settings.boolValue(QString::fromLatin1(sectionPaneCollapsedKey), false)) {}

void NavigationManager::setSelectedTab(int tab) {
    selectedTab_ = tab;
    emit selectedTabChanged(tab);
}

void NavigationManager::setTrafficSearchVisible(bool visible) {
    isTrafficSearchVisible_ = visible;
    emit isTrafficSearchVisibleChanged(visible);
}

void NavigationManager::setTrafficRailSection(TrafficRailSection section) {
    trafficRailSection_ = section;
    emit trafficRailSectionChanged(section);
}

void NavigationManager::setTrafficSidebarWidth(double width) {
    trafficSidebarWidth_ = width;
    emit trafficSidebarWidthChanged(width);
}

void NavigationManager::setMapRemotePresented(bool presented) {
    isMapRemotePresented_ = presented;
    emit isMapRemotePresentedChanged(presented);
}

void NavigationManager::setOnboardingPresented(bool presented) {
    isOnboardingPresented_ = presented;
    emit isOnboardingPresentedChanged(presented);
    if (!presented) {
        setTrafficHostPick(std::nullopt);
    }
}

void NavigationManager::setTrafficHostPick(const std::optional<OnboardingTrafficHostPick>& pick) {
    trafficHostPick_ = pick;
    emit trafficHostPickChanged();
}

void NavigationManager::setTrafficSectionPaneCollapsed(bool collapsed) {
    isTrafficSectionPaneCollapsed_ = collapsed;
    emit isTrafficSectionPaneCollapsedChanged(collapsed);
    settings_.setValue(QString::fromLatin1(sectionPaneCollapsedKey), collapsed);
}

void NavigationManager::setRulePackShareSession(const std::optional<RulePackShareSession>& session) {
    rulePackShareSession_ = session;
    emit rulePackShareSessionChanged();
}

void NavigationManager::toggleTrafficSearch() {
    if (selectedTab_ != 0) {
        return;
    }
    if (!showsTrafficList(trafficRailSection_)) {
        return;
    }
    setTrafficSearchVisible(!isTrafficSearchVisible_);
}

void NavigationManager::recordTrafficHostPick(const QString& host) {
    if (!isOnboardingPresented_) {
        return;
    }
    const QString normalized = host.trimmed().toLower();
    if (normalized.isEmpty() || normalized == QLatin1String("localhost") ||
        normalized == QLatin1String("127.0.0.1")) {
        return;
    }
    setTrafficHostPick(OnboardingTrafficHostPick{normalized, QUuid::createUuid()});
}
