#include "App/AppServices.h"
#include "App/OstrevoApp.h"
#include "FakePlatform.h"
#include "MainWindow/ContentView.h"
#include "MainWindow/MainWindow.h"
#include "Navigation/NavigationManager.h"

#include "TestSupport.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

QSize effectiveMinimum(const QWidget* window) {
    return window->minimumSizeHint().expandedTo(window->minimumSize());
}

TEST(WindowSize, OpensAtItsDefaultSizeUnlessTheScreenIsSmaller) {
    OstrevoApp app(std::make_unique<AppServices>(fakePlatform()));
    const QSize available = QGuiApplication::primaryScreen()->availableGeometry().size();
    const QSize expected = QSize(1600, 1000).boundedTo(available).expandedTo(effectiveMinimum(app.window()));
    app.window()->show();
    EXPECT_EQ(app.window()->size(), expected);
    EXPECT_EQ(app.window()->windowTitle(), "Quenloft") << "the name the About item and the guides use";
}

// A launch on a screen smaller than the window keeps the whole window, its frame and title bar included, on
// the screen's free area.
TEST(WindowSize, AtLaunchTheWindowAndItsFrameFitTheScreen) {
    OstrevoApp app(std::make_unique<AppServices>(fakePlatform()));
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_LT(available.height(), MainWindow::defaultSize.height()) << "the test screen is the small one";
    app.window()->showAtLaunch();
    QApplication::processEvents();
    const QRect frame = app.window()->frameGeometry();
    EXPECT_TRUE(available.contains(frame))
        << "frame " << frame.width() << "x" << frame.height() << " at " << frame.x() << "," << frame.y()
        << " on " << available.width() << "x" << available.height();
    EXPECT_GE(app.window()->height(), available.height() - 60) << "and uses the height there is";
}

// Every workspace, rail panel and side pane fits a 1024 x 700 window, and none makes the window grow.
TEST(WindowSize, EveryViewFitsASmallWindowWithoutResizingIt) {
    OstrevoApp app(std::make_unique<AppServices>(fakePlatform()));
    MainWindow* window = app.window();
    window->resize(1024, 700);
    window->show();
    QApplication::processEvents();
    NavigationManager& navigation = app.services().navigation();

    struct Step {
        const char* name;
        std::function<void()> apply;
    };
    std::vector<Step> steps;
    for (TrafficRailSection section :
         {TrafficRailSection::pinned, TrafficRailSection::all, TrafficRailSection::sslProxying,
          TrafficRailSection::mocks, TrafficRailSection::breakpoints, TrafficRailSection::rewriteRules,
          TrafficRailSection::blockList, TrafficRailSection::scripts, TrafficRailSection::postman,
          TrafficRailSection::session}) {
        steps.push_back({"rail section", [&navigation, section] {
                             navigation.setSelectedTab(0);
                             navigation.setTrafficRailSection(section);
                         }});
    }
    steps.push_back({"settings", [&navigation] { navigation.setSelectedTab(1); }});
    steps.push_back({"onboarding beside the traffic", [&navigation] {
                         navigation.setSelectedTab(0);
                         navigation.setTrafficRailSection(TrafficRailSection::all);
                         navigation.setOnboardingPresented(true);
                     }});

    for (size_t i = 0; i < steps.size(); ++i) {
        steps[i].apply();
        QApplication::processEvents();
        const QSize minimum = effectiveMinimum(window);
        EXPECT_LE(minimum.width(), 1024) << steps[i].name << " #" << i;
        EXPECT_LE(minimum.height(), 700) << steps[i].name << " #" << i;
        EXPECT_EQ(window->size(), QSize(1024, 700)) << steps[i].name << " #" << i;
    }
    navigation.setOnboardingPresented(false);
}

} // namespace
