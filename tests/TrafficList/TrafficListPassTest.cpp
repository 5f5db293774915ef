#include "TrafficListTestSupport.h"

#include "ManualScheduler.h"
#include "TrafficList/Model/TrafficListFilter.h"

#include <QSignalSpy>
#include <QThreadPool>

namespace {

TrafficEntry hostEntry(const QString& id, const QString& host) {
    EntryFields fields;
    fields.id = id;
    fields.host = host;
    return makeEntry(fields);
}

// The view model whose whole passes (a new search, order or group) wait in a scheduler the test runs by hand.
class TrafficListPassTest : public TrafficListFixture {
protected:
    TrafficListViewModel& makeSteppedModel() {
        const TrafficListModelServices s = services.trafficList();
        model = std::make_unique<TrafficListViewModel>(TrafficListModelServices{
            s.proxy, s.breakpoints, s.pins, s.filters, s.mapLocal, s.interception, s.navigation, s.editors,
            s.core, s.selection, s.entryReader, scheduler, s.settings});
        settle();
        scheduler.runAllJobs();
        model->setBackgroundPassRows(1);
        return *model;
    }

    // A change that queues its pass (the search is applied on the next turn of the event loop).
    static void typed(TrafficListViewModel& vm, const QString& text) {
        vm.setSearchText(text);
        QCoreApplication::sendPostedEvents();
    }

    ManualScheduler scheduler;
};

} // namespace

TEST_F(TrafficListPassTest, ANewSearchCancelsThePassBeforeItAndOnlyTheLastIsShown) {
    setStoreEntries(
        {hostEntry("a", "alpha.test"), hostEntry("b", "beta.test"), hostEntry("c", "alpha.test")});
    TrafficListViewModel& vm = makeSteppedModel();
    ASSERT_EQ(idsOf(vm.filteredEntries()), QStringList({"a", "b", "c"}));
    QSignalSpy shown(&vm, &TrafficListViewModel::filteredEntriesChanged);

    typed(vm, QStringLiteral("alpha"));
    EXPECT_TRUE(vm.passInFlight());
    EXPECT_EQ(idsOf(vm.filteredEntries()), QStringList({"a", "b", "c"})) << "the rows shown stay meanwhile";
    typed(vm, QStringLiteral("beta"));

    scheduler.runAllJobs();
    EXPECT_FALSE(vm.passInFlight());
    EXPECT_EQ(shown.count(), 1) << "the cancelled pass shows nothing";
    EXPECT_EQ(idsOf(vm.filteredEntries()), QStringList({"b"}));
}

TEST_F(TrafficListPassTest, ASearchThatHidesEveryRowSaysSoFromOnePass) {
    setStoreEntries({hostEntry("a", "alpha.test"), hostEntry("b", "beta.test")});
    TrafficListViewModel& vm = makeSteppedModel();
    typed(vm, QStringLiteral("zq"));
    ASSERT_FALSE(scheduler.jobs.empty());
    scheduler.runJob(); // the pass alone
    EXPECT_FALSE(vm.passInFlight());
    EXPECT_TRUE(vm.filteredEntries().isEmpty());
    EXPECT_TRUE(vm.searchHidesAllRows());
    EXPECT_EQ(vm.emptyStateMessage(), QStringLiteral("No traffic matches \u201Czq\u201D"));
}

TEST_F(TrafficListPassTest, ANewExchangeDuringAPassIsShownOnceThePassIsOver) {
    setStoreEntries({hostEntry("a", "alpha.test"), hostEntry("b", "beta.test")});
    TrafficListViewModel& vm = makeSteppedModel();
    typed(vm, QStringLiteral("alpha"));
    ASSERT_TRUE(vm.passInFlight());
    setStoreEntries(
        {hostEntry("a", "alpha.test"), hostEntry("b", "beta.test"), hostEntry("c", "alpha.test")});
    QCoreApplication::sendPostedEvents();
    scheduler.runAllJobs();
    EXPECT_EQ(idsOf(vm.filteredEntries()), QStringList({"a", "c"}));
}

// After a new order is passed whole, the next exchange is placed into the rows shown: it needs no second
// whole pass, with every row kept or only some.
TEST_F(TrafficListPassTest, TheFirstExchangeAfterANewOrderIsPlacedWithoutAnotherPass) {
    struct Case {
        const char* name;
        QString search;
        QStringList expected;
    };
    const Case cases[] = {
        {"every row kept", QString(), {"a", "d", "c", "b"}},
        {"a search keeping some", QStringLiteral("alpha"), {"a", "d", "c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto exchange = [](const QString& id, const QString& host, quint16 status) {
            EntryFields fields;
            fields.id = id;
            fields.host = host;
            fields.status = status;
            return makeEntry(fields);
        };
        const QList<TrafficEntry> before = {exchange("a", "one.alpha", 200), exchange("b", "two.test", 500),
                                            exchange("c", "three.alpha", 404)};
        setStoreEntries(before);
        TrafficListViewModel& vm = makeSteppedModel();
        if (!c.search.isEmpty()) {
            typed(vm, c.search);
            scheduler.runAllJobs();
        }
        vm.toggleSort(TrafficColumn::code);
        ASSERT_TRUE(vm.passInFlight());
        scheduler.runAllJobs();
        ASSERT_FALSE(vm.passInFlight());
        ASSERT_EQ(vm.listSortMode(), TrafficListSortMode::sorted(TrafficColumn::code, true));

        setStoreEntries(QList<TrafficEntry>(before) << exchange("d", "four.alpha", 302));
        QCoreApplication::sendPostedEvents();
        EXPECT_FALSE(vm.passInFlight()) << "placed, not passed whole again";
        EXPECT_EQ(idsOf(vm.filteredEntries()), c.expected);
        scheduler.runAllJobs();
        model.reset();
    }
}

// Quitting does not wait for a pass in flight: the list goes at once, and the pass, when its thread gets to
// it, stops without touching it.
TEST_F(TrafficListPassTest, QuitDuringAPassDoesNotWaitForIt) {
    setStoreEntries({hostEntry("a", "alpha.test"), hostEntry("b", "beta.test")});
    TrafficListViewModel& vm = makeSteppedModel();
    typed(vm, QStringLiteral("alpha"));
    ASSERT_TRUE(vm.passInFlight());
    model.reset(); // returns although the pass has not run
    ASSERT_FALSE(scheduler.jobs.empty());
    scheduler.runAllJobs();
    SUCCEED();
}

// A cancelled whole filter tests no chunk and gives no list.
TEST(TrafficListFilterSlices, ACancelledPassGivesNothing) {
    QList<TrafficEntry> entries;
    for (int i = 0; i < 1000; ++i) {
        entries.append(hostEntry(QStringLiteral("e%1").arg(i), QStringLiteral("alpha.test")));
    }
    TrafficListFilter filter;
    filter.searchText = QStringLiteral("alpha");
    TrafficListFilterCache cache;
    std::atomic<bool> cancelled{true};
    QThreadPool pool;
    EXPECT_FALSE(
        filterTrafficEntriesInSlices(TrafficEntryList(entries), filter, cache, nullptr, cancelled, pool));
    cancelled = false;
    const auto listed =
        filterTrafficEntriesInSlices(TrafficEntryList(entries), filter, cache, nullptr, cancelled, pool);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->size(), 1000);
}
