#include "Sidebar/AppGroupsModel.h"
#include "Sidebar/AppGroupCounts.h"
#include "Sidebar/Views/AllAppsOutlineDelegate.h"
#include "Traffic/TrafficEntriesStore.h"

#include "ManualScheduler.h"
#include "TrafficFixtures.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TrafficEntry entryOf(const QString& app, const QString& host) {
    EntryFields fields;
    fields.host = host;
    fields.appName = app;
    return makeEntry(fields);
}

// An entry without an app name, named by its headers.
TrafficEntry entryWithHeaders(const HeaderMap& headers, const QString& host) {
    EntryFields fields;
    fields.host = host;
    fields.appName = std::nullopt;
    TrafficEntry entry = makeEntry(fields);
    entry.request.headers = headers;
    return entry;
}

QString describe(const QList<AppGroup>& groups) {
    QStringList parts;
    for (const AppGroup& group : groups) {
        parts << group.app + QStringLiteral("[") + group.hosts.join(QLatin1Char(',')) + QStringLiteral("]");
    }
    return parts.join(QLatin1Char(' '));
}

TEST(ComputeAppGroups, GroupsByAppInFirstSeenOrderWithUnknownLast) {
    struct Case {
        const char* what;
        QList<TrafficEntry> entries;
        QString expected;
    };
    const QList<Case> cases = {
        {"case-folded names join the first-seen spelling; Unknown moves last",
         {entryOf("Safari", "a"), entryOf("safari", "b"), entryOf("Unknown", "c"), entryOf("Mail", "d")},
         "Safari[a,b] Mail[d] Unknown[c]"},
        {"hosts compare exactly and keep their first order",
         {entryOf("Mail", "B.com"), entryOf("Mail", "b.com"), entryOf("Mail", "B.com")},
         "Mail[B.com,b.com]"},
        {"a user agent of plain \"unknown\" is an app like any other and keeps its place",
         {entryWithHeaders({{"User-Agent", "Unknown"}}, "x"), entryOf("Mail", "d")},
         "unknown[x] Mail[d]"},
        {"an empty x-app-name forms an unnamed group; an empty host is one row",
         {entryWithHeaders({{"User-Agent", "curl/8"}, {"X-App-Name", ""}}, ""), entryOf("Mail", "")},
         "[] Mail[]"},
        {"the header names the app when there is no app name",
         {entryWithHeaders({{"user-agent", "  Curl/8  "}}, "a"),
          entryWithHeaders({{"user-agent", "x"}, {"x-app-name", "Tool"}}, "b")},
         "curl/8[a] Tool[b]"},
        {"nothing captured", {}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(describe(AppGroupsModel::computeAppGroups(c.entries)), c.expected) << c.what;
    }
    // An empty host still counts as one host row.
    const auto groups = AppGroupsModel::computeAppGroups({entryOf("Mail", ""), entryOf("Mail", "")});
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0].hosts, QStringList{QString()});
}

TEST(ComputeAppGroups, CapsAnAppAtTwoHundredHosts) {
    QList<TrafficEntry> entries;
    for (int i = 0; i < 250; ++i) {
        entries.append(entryOf("Busy", QStringLiteral("h%1.example").arg(i)));
    }
    entries.append(entryOf("Busy", "h3.example"));
    entries.append(entryOf("Other", "o.example"));
    const auto groups = AppGroupsModel::computeAppGroups(entries);
    ASSERT_EQ(groups.size(), 2);
    ASSERT_EQ(groups[0].hosts.size(), 200);
    EXPECT_EQ(groups[0].hosts.first(), "h0.example");
    EXPECT_EQ(groups[0].hosts.last(), "h199.example");
    EXPECT_EQ(groups[1].hosts, QStringList{"o.example"});
}

// The groups counted by the rows a change adds or removes are those of grouping the new list whole; a change
// that moves the first row of a group that stays says so, and the whole count is taken instead.
TEST(AppGroupCounts, FollowingAChangeGivesTheGroupsOfTheWholeList) {
    const auto row = [](const QString& id, const QString& app, const QString& host) {
        TrafficEntry entry = entryOf(app, host);
        entry.id = id;
        return entry;
    };
    QList<TrafficEntry> start;
    for (int i = 0; i < 600; ++i) {
        start.append(row(QStringLiteral("s%1").arg(i), i % 3 == 0 ? "Safari" : "Mail",
                         QStringLiteral("h%1.test").arg(i % 7)));
    }
    start.append(row("u0", "Unknown", "u.test"));
    struct Case {
        const char* what;
        std::function<void(TrafficEntryList&)> change;
        bool followed; // counted by the changed rows alone
    };
    const Case cases[] = {
        {"new rows of a known app and host",
         [&](TrafficEntryList& l) { l.append(row("n1", "Mail", "h1.test")); }, true},
        {"a new app and a new host",
         [&](TrafficEntryList& l) {
             l.append(row("n1", "Maps", "m.test"));
             l.append(row("n2", "Safari", "new.test"));
         },
         true},
        {"a row changed in place (its response came)",
         [&](TrafficEntryList& l) {
             l.replace(300, row(l.at(300).id, l.at(300).clientName(), l.at(300).host));
         },
         true},
        {"a row that is not the first of its groups removed", [&](TrafficEntryList& l) { l.removeAt(400); },
         true},
        {"the only row of an app removed", [&](TrafficEntryList& l) { l.removeAt(600); }, true},
        {"cleared", [&](TrafficEntryList& l) { l.clear(); }, true},
        {"the first row of an app that stays removed", [&](TrafficEntryList& l) { l.removeAt(0); }, false},
        {"a row moved to another app",
         [&](TrafficEntryList& l) { l.replace(5, row(l.at(5).id, "Maps", "h5.test")); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppGroupCounts counts = AppGroupCounts::of(TrafficEntryList(start));
        TrafficEntryList next(start);
        c.change(next);
        const bool followed = counts.follow(next);
        EXPECT_EQ(followed, c.followed);
        if (!followed) {
            counts = AppGroupCounts::of(next);
        }
        EXPECT_EQ(describe(counts.groups(AppGroupsModel::maxHostsPerApp)),
                  describe(AppGroupsModel::computeAppGroups(next)));
    }
}

TEST(AppGroupCounts, AHostPastTheCapComesInWhenOneBeforeItGoes) {
    QList<TrafficEntry> entries;
    for (int i = 0; i < 202; ++i) {
        TrafficEntry entry = entryOf("Busy", QStringLiteral("h%1.example").arg(i));
        entry.id = QStringLiteral("b%1").arg(i);
        entries.append(entry);
    }
    AppGroupCounts counts = AppGroupCounts::of(TrafficEntryList(entries));
    TrafficEntryList next(entries);
    next.removeAt(5);
    ASSERT_TRUE(counts.follow(next));
    const auto groups = counts.groups(AppGroupsModel::maxHostsPerApp);
    EXPECT_EQ(describe(groups), describe(AppGroupsModel::computeAppGroups(next)));
    EXPECT_EQ(groups[0].hosts.last(), "h200.example");
}

class AppGroupsModelTest : public ::testing::Test {
protected:
    TrafficEntriesStore store;
};

TEST_F(AppGroupsModelTest, GroupsAfterTheQuietPeriodOnTheListHeldThen) {
    store.setEntries({entryOf("Safari", "a")});
    AppGroupsModel model(Platform::Scheduler::standard(), nullptr, 30);
    QSignalSpy spy(&model, &AppGroupsModel::groupsChanged);
    model.bind(store);
    EXPECT_TRUE(model.groups().isEmpty()); // nothing before the quiet period
    // A change inside the quiet period restarts it; grouping reads the list held when it ends.
    store.setEntries({entryOf("Safari", "a"), entryOf("Mail", "m")});
    ASSERT_TRUE(waitUntil([&] { return spy.count() >= 1; }));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(describe(model.groups()), "Safari[a] Mail[m]");
}

TEST_F(AppGroupsModelTest, AnEqualKeyCausesNoRegroupingAndBindTwiceBuildsOneChain) {
    AppGroupsModel model(Platform::Scheduler::standard(), nullptr, 20);
    QSignalSpy spy(&model, &AppGroupsModel::groupsChanged);
    model.bind(store);
    model.bind(store);
    store.setEntries({entryOf("Safari", "a"), entryOf("Mail", "m")});
    ASSERT_TRUE(waitUntil([&] { return spy.count() >= 1; }));
    // Same count, same last app (any case) and host: a middle entry changing is not regrouped.
    store.setEntries({entryOf("Safari", "changed"), entryOf("MAIL", "m")});
    store.setEntries({entryOf("Safari", "changed"), entryOf("mail", "m")});
    // A real change afterwards is grouped once, which also proves the equal ones were dropped.
    store.setEntries({entryOf("Safari", "changed"), entryOf("mail", "m"), entryOf("Maps", "x")});
    ASSERT_TRUE(waitUntil([&] { return spy.count() >= 2; }));
    QTest::qWait(80);
    EXPECT_EQ(spy.count(), 2);
    // Grouping reads the list held when the quiet period ends.
    EXPECT_EQ(describe(model.groups()), "Safari[changed] mail[m] Maps[x]");
}

TEST_F(AppGroupsModelTest, AReleasedModelIgnoresAGroupingInFlight) {
    ManualScheduler scheduler;
    auto model = std::make_unique<AppGroupsModel>(scheduler, nullptr, 0);
    model->bind(store);
    store.setEntries({entryOf("Safari", "a")});
    ASSERT_TRUE(waitUntil([&] { return !scheduler.jobs.empty(); }));
    model.reset();
    // The grouping ends after its model has gone: its result is dropped, not delivered.
    scheduler.runAllJobs();
    SUCCEED();
}

TEST_F(AppGroupsModelTest, AChangeToGroupsAlreadyCountedShowsOnTheTurnItIsPublished) {
    ManualScheduler scheduler;
    AppGroupsModel model(scheduler, nullptr, 0);
    TrafficEntryList list{entryOf("Safari", "a")};
    store.setEntries(list);
    model.bind(store);
    ASSERT_TRUE(waitUntil([&] { return !scheduler.jobs.empty(); }));
    scheduler.runAllJobs();
    ASSERT_EQ(describe(model.groups()), "Safari[a]");
    struct Case {
        const char* what;
        TrafficEntry added;
        const char* groups;
    };
    const Case cases[] = {
        {"a new host of an app listed", entryOf("Safari", "b"), "Safari[a,b]"},
        {"a new app", entryOf("Mail", "m"), "Safari[a,b] Mail[m]"},
        {"the same app spelt otherwise, on a host listed", entryOf("SAFARI", "a"), "Safari[a,b] Mail[m]"},
        {"a row without a name", entryOf("Unknown", "u"), "Safari[a,b] Mail[m] Unknown[u]"},
        {"an app after the unnamed rows", entryOf("Maps", "x"), "Safari[a,b] Mail[m] Maps[x] Unknown[u]"},
    };
    for (const Case& c : cases) {
        list.append(TrafficRow(c.added));
        store.setEntries(list);
        // No event is run: the groups are those of the list just published.
        EXPECT_EQ(describe(model.groups()), c.groups) << c.what;
    }
    EXPECT_TRUE(scheduler.jobs.empty()); // and the whole list was never grouped again
}

TEST_F(AppGroupsModelTest, AListPublishedWhileTheWholeListIsGroupedIsCountedWhenThatEnds) {
    ManualScheduler scheduler;
    AppGroupsModel model(scheduler, nullptr, 0);
    TrafficEntryList list{entryOf("Safari", "a")};
    store.setEntries(list);
    model.bind(store);
    ASSERT_TRUE(waitUntil([&] { return !scheduler.jobs.empty(); }));
    list.append(TrafficRow(entryOf("Mail", "m")));
    store.setEntries(list);
    QTest::qWait(20);
    // One whole grouping at a time, and the one under way answers for the list published since.
    EXPECT_EQ(scheduler.jobs.size(), 1U);
    scheduler.runAllJobs();
    EXPECT_EQ(describe(model.groups()), "Safari[a] Mail[m]");
    QTest::qWait(20);
    EXPECT_TRUE(scheduler.jobs.empty());
}

TEST(AvatarColor, HashesTheNameAsShownAndUsesTheMagnitude) {
    struct Case {
        QString name;
        int index;
    };
    for (const Case& c : {Case{"", 5}, Case{"Safari", 3}, Case{"Unknown", 5}, Case{"MobileSafari", 5}}) {
        EXPECT_EQ(AllAppsOutlineDelegate::avatarColorIndex(c.name), c.index) << c.name.toStdString();
    }
    EXPECT_EQ(AllAppsOutlineDelegate::avatarColor("Safari"), QColor::fromRgbF(0.78f, 0.35f, 0.75f));
}

TEST(AvatarLetter, FirstGraphemeUpperCasedOrQuestionMark) {
    struct Case {
        QString name;
        QString letter;
    };
    for (const Case& c : {Case{"", "?"}, Case{"safari", "S"}, Case{QString::fromUtf8("ßrowser"), "SS"},
                          Case{QString::fromUtf8("e\u0301clair"), QString::fromUtf8("E\u0301")},
                          Case{QString::fromUtf8("😀app"), QString::fromUtf8("😀")}}) {
        EXPECT_EQ(AllAppsOutlineDelegate::avatarLetter(c.name), c.letter) << c.name.toStdString();
    }
}

} // namespace
