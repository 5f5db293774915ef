#pragma once

// A fixture for the main window's tests: a fresh set of services, and a store whose list the fake core also
// answers to pulls with.

#include "TrafficFixtures.h"

#include "TrafficList/Model/TrafficListViewModel.h"

#include <QCoreApplication>

#include <memory>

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
    void settle() {
        // Shared: a pull that comes back after the wait gave up must not write into a finished frame.
        const auto done = std::make_shared<bool>(false);
        proxy().fetchFilteredTraffic([done](const TrafficEntryList&) { *done = true; });
        EXPECT_TRUE(waitUntil([&] { return *done; }));
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    bool startProxy() {
        ProxyManager& manager = proxy();
        if (!manager.isRunning()) {
            manager.startProxy();
        }
        return waitUntil([&] { return manager.isRunning() && !manager.isStarting(); });
    }

    ProxyManager& proxy() { return services.app.proxy(); }
    void setStoreEntries(const QList<TrafficEntry>& entries) { ::setStoreEntries(proxy(), entries); }

    // What the views a test builds work with.
    MainWindowServices mainWindowServices() { return services.mainWindow(); }
    TrafficListModelServices trafficListServices() { return services.trafficList(); }

    // The services and the sidebar's selection for the views a test builds; a derived fixture's views go
    // before them.
    TestServices services;
    PatternSelection& selection = services.app.sidebar().selection();
};
