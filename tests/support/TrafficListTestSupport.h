#pragma once

// A fixture for the traffic list's view model over a fresh set of services.

#include "TrafficFixtures.h"

#include "TrafficList/Model/TrafficListViewModel.h"

#include <QCoreApplication>

#include <memory>

// The view model over the shared services, with the core answering pulls with the list the test set.
class TrafficListFixture : public ::testing::Test {
protected:
    void SetUp() override {
        settle(); // pulls an earlier test started must not land in this one
        setStoreEntries({});
    }

    void TearDown() override {
        settle();
        model.reset();
        QCoreApplication::sendPostedEvents();
    }

    TrafficListViewModel& makeModel() {
        model = std::make_unique<TrafficListViewModel>(services.trafficList());
        settle();
        return *model;
    }

    // Waits until every pull asked for so far has come back and posted work has run.
    void settle() {
        // Shared: a pull that comes back after the wait gave up must not write into a finished frame.
        const auto done = std::make_shared<bool>(false);
        proxy().fetchFilteredTraffic([done](const TrafficEntryList&) { *done = true; });
        EXPECT_TRUE(waitUntil([&] { return *done; }));
        QCoreApplication::sendPostedEvents();
    }

    ProxyManager& proxy() { return services.app.proxy(); }
    void setStoreEntries(const QList<TrafficEntry>& entries) { ::setStoreEntries(proxy(), entries); }

    static std::vector<std::string> filterStatesSent() {
        std::vector<std::string> sent;
        for (const auto& call : FakeCore::instance().callsTo("ostrevo_set_filter_state")) {
            sent.push_back(call.args.at(0).value_or("<null>"));
        }
        return sent;
    }

    // Declared first so they outlive the model.
    TestServices services;
    PatternSelection& selection = services.app.sidebar().selection();
    std::unique_ptr<TrafficListViewModel> model;
};
