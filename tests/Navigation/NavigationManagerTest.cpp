#include "Navigation/NavigationManager.h"

#include "FakePlatform.h"
#include "Platform/UserDefaults.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

// Builds managers as a new launch would, against the same user defaults.
class NavigationManagerTestAccess {
public:
    static std::unique_ptr<NavigationManager> launch() {
        return std::unique_ptr<NavigationManager>(new NavigationManager(testSettings()));
    }
};

namespace {

const QString collapsedKey = QString::fromLatin1(NavigationManager::sectionPaneCollapsedKey);

class NavigationManagerTest : public ::testing::Test {
protected:
    void SetUp() override { Platform::UserDefaults::standard().clearAll(); }
};

TEST_F(NavigationManagerTest, FreshInstallationStartsOnTrafficWithEverythingClosed) {
    const auto navigation = NavigationManagerTestAccess::launch();
    EXPECT_EQ(navigation->selectedTab(), 0);
    EXPECT_EQ(navigation->trafficRailSection(), TrafficRailSection::all);
    EXPECT_FALSE(navigation->isTrafficSearchVisible());
    EXPECT_EQ(navigation->trafficSidebarWidth(), 232.0);
    EXPECT_FALSE(navigation->isTrafficSectionPaneCollapsed());
    EXPECT_FALSE(navigation->isMapRemotePresented());
    EXPECT_FALSE(navigation->isOnboardingPresented());
    EXPECT_FALSE(navigation->trafficHostPick());
    EXPECT_FALSE(navigation->rulePackShareSession());
    // Creation reads the flag but writes nothing back.
    EXPECT_FALSE(Platform::UserDefaults::standard().contains(collapsedKey));
}

TEST_F(NavigationManagerTest, CollapsedSectionPaneSurvivesARelaunch) {
    {
        const auto first = NavigationManagerTestAccess::launch();
        first->setTrafficSectionPaneCollapsed(true);
        first->setTrafficSearchVisible(true);
        first->setSelectedTab(1);
    }
    Platform::UserDefaults::standard().sync();
    const auto second = NavigationManagerTestAccess::launch();
    EXPECT_TRUE(second->isTrafficSectionPaneCollapsed());
    // Nothing else outlives the run.
    EXPECT_FALSE(second->isTrafficSearchVisible());
    EXPECT_EQ(second->selectedTab(), 0);

    second->setTrafficSectionPaneCollapsed(false);
    EXPECT_FALSE(NavigationManagerTestAccess::launch()->isTrafficSectionPaneCollapsed());
}

TEST_F(NavigationManagerTest, CollapsedFlagIsStoredOnEveryAssignment) {
    const auto navigation = NavigationManagerTestAccess::launch();
    QSignalSpy spy(navigation.get(), &NavigationManager::isTrafficSectionPaneCollapsedChanged);
    navigation->setTrafficSectionPaneCollapsed(true);
    Platform::UserDefaults::standard().remove(collapsedKey);

    navigation->setTrafficSectionPaneCollapsed(true); // same value
    EXPECT_TRUE(Platform::UserDefaults::standard().contains(collapsedKey));
    EXPECT_TRUE(Platform::UserDefaults::standard().boolValue(collapsedKey));
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(NavigationManagerTest, ToggleSearchOnlyWhileTheTrafficListIsShown) {
    const struct {
        int tab;
        TrafficRailSection section;
        bool visibleAfterToggle;
    } cases[] = {
        {0, TrafficRailSection::all, true},          {0, TrafficRailSection::pinned, true},
        {1, TrafficRailSection::all, false},         {0, TrafficRailSection::breakpoints, false},
        {0, TrafficRailSection::sslProxying, false}, {0, TrafficRailSection::postman, false},
        {0, TrafficRailSection::session, false},
    };
    for (const auto& c : cases) {
        const auto navigation = NavigationManagerTestAccess::launch();
        navigation->setSelectedTab(c.tab);
        navigation->setTrafficRailSection(c.section);
        navigation->toggleTrafficSearch();
        EXPECT_EQ(navigation->isTrafficSearchVisible(), c.visibleAfterToggle)
            << "tab " << c.tab << " section " << int(c.section);
    }

    const auto navigation = NavigationManagerTestAccess::launch();
    navigation->toggleTrafficSearch();
    navigation->toggleTrafficSearch();
    EXPECT_FALSE(navigation->isTrafficSearchVisible());
}

TEST_F(NavigationManagerTest, HostPicksAreRecordedOnlyWhileOnboardingIsOpen) {
    const auto navigation = NavigationManagerTestAccess::launch();
    navigation->recordTrafficHostPick(QStringLiteral("api.example.com"));
    EXPECT_FALSE(navigation->trafficHostPick());

    navigation->setOnboardingPresented(true);
    QSignalSpy spy(navigation.get(), &NavigationManager::trafficHostPickChanged);
    navigation->recordTrafficHostPick(QStringLiteral("  API.Example.com \n"));
    ASSERT_TRUE(navigation->trafficHostPick());
    const OnboardingTrafficHostPick first = *navigation->trafficHostPick();
    EXPECT_EQ(first.host, QStringLiteral("api.example.com"));

    // Picking the same host again is a new value that observers see.
    navigation->recordTrafficHostPick(QStringLiteral("api.example.com"));
    ASSERT_TRUE(navigation->trafficHostPick());
    EXPECT_EQ(navigation->trafficHostPick()->host, first.host);
    EXPECT_NE(navigation->trafficHostPick()->pickId, first.pickId);
    EXPECT_NE(*navigation->trafficHostPick(), first);
    EXPECT_EQ(spy.count(), 2);

    for (const char* ignored : {"LocalHost", "127.0.0.1", "   ", ""}) {
        navigation->recordTrafficHostPick(QString::fromLatin1(ignored));
        EXPECT_EQ(spy.count(), 2) << "'" << ignored << "'";
    }
    EXPECT_EQ(navigation->trafficHostPick()->host, first.host);

    // Closing forgets the pick; opening again starts without one.
    navigation->setOnboardingPresented(false);
    EXPECT_FALSE(navigation->trafficHostPick());
    navigation->setOnboardingPresented(true);
    EXPECT_FALSE(navigation->trafficHostPick());
}

TEST_F(NavigationManagerTest, OpeningOnboardingAgainKeepsThePick) {
    const auto navigation = NavigationManagerTestAccess::launch();
    navigation->setOnboardingPresented(true);
    navigation->recordTrafficHostPick(QStringLiteral("example.org"));
    navigation->setOnboardingPresented(true);
    ASSERT_TRUE(navigation->trafficHostPick());
    EXPECT_EQ(navigation->trafficHostPick()->host, QStringLiteral("example.org"));
}

} // namespace
