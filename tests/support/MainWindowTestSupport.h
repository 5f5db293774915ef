#pragma once

// A fixture for the main window's tests: a fresh set of services (the process-wide ones reset to a known
// state), and a store whose list the fake core also answers to pulls with.

#include "TrafficFixtures.h"

#include "TrafficList/Model/TrafficListViewModel.h"

#include <QCoreApplication>

class MainWindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        NavigationManager& navigation = services.app.navigation();
        navigation.setSelectedTab(0);
        navigation.setOnboardingPresented(false);
        navigation.setTrafficSearchVisible(false);
        setStoreEntries({});
    }

    void TearDown() override { QCoreApplication::sendPostedEvents(); }

    // Waits until every pull asked for so far has come back and posted work has run.
    static void settle() {
        bool done = false;
        ProxyManager::shared().fetchFilteredTraffic([&done](const QList<TrafficEntry>&) { done = true; });
        EXPECT_TRUE(waitUntil([&] { return done; }));
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    static bool startProxy() {
        ProxyManager& proxy = ProxyManager::shared();
        if (!proxy.isRunning()) {
            proxy.startProxy();
        }
        return waitUntil([&] { return proxy.isRunning() && !proxy.isStarting(); });
    }

    // What the views a test builds work with.
    TrafficListServices trafficListServices() { return services.trafficList(selection); }

    // The services and the sidebar's selection for the views a test builds; a derived fixture's views go
    // before them.
    TestServices services;
    PatternSelection selection;
};
