#include "TrafficListTestSupport.h"

#include "Certificates/CertificatesServices.h"
#include "Certificates/SslMitmRulesManager.h"
#include "Sidebar/SidebarServices.h"
#include "TrafficList/Model/TrafficTableRow.h"
#include "TrafficList/Table/TrafficTableModel.h"

#include <QSignalSpy>

namespace {

using FilterType = FilterManager::FilterType;

class TrafficListViewModelTest : public TrafficListFixture {
protected:
    static size_t pulls() { return FakeCore::instance().callCount("ostrevo_get_filtered_traffic"); }
};

const std::string patternA = R"({"id":"p1","name":"a.test","domain":"a.test","created_at":7})";
const std::string patternB = R"({"id":"p2","name":"b.test","domain":"b.test","created_at":7})";

} // namespace

TEST_F(TrafficListViewModelTest, FilterStateIsPushedForEachChangeWithAPullAndDuplicatesSuppressed) {
    makeModel();
    ASSERT_EQ(filterStatesSent(),
              std::vector<std::string>({R"({"show_all":true,"filter_type":"all","pinned_patterns":[]})"}));

    struct Step {
        const char* name;
        std::function<void()> change;
        const char* expected; // nullptr: nothing sent, nothing pulled
    };
    FilterManager& filters = services.app.sidebar().filters();
    const Step steps[] = {
        {"graphQL", [&] { filters.setFilterType(FilterType::graphQL); },
         R"({"show_all":true,"filter_type":"graphql","pinned_patterns":[]})"},
        {"graphQL again", [&] { filters.setFilterType(FilterType::graphQL); }, nullptr},
        {"restAPI", [&] { filters.setFilterType(FilterType::restAPI); },
         R"({"show_all":true,"filter_type":"rest_api","pinned_patterns":[]})"},
        {"incomplete", [&] { filters.setFilterType(FilterType::incomplete); },
         R"({"show_all":true,"filter_type":"incomplete","pinned_patterns":[]})"},
        // Without pinned patterns the pinned section never shows all, whatever the switch says.
        {"pinned section",
         [&] { services.app.navigation().setTrafficRailSection(TrafficRailSection::pinned); },
         R"({"show_all":false,"filter_type":"incomplete","pinned_patterns":[]})"},
        {"show all again (same combination)", [&] { model->patternSelection().setShowAllEntries(true); },
         nullptr},
        {"pinned group", [&] { model->patternSelection().setSelectedPinnedGroup(QSet<QString>{"a.test"}); },
         R"({"show_all":false,"filter_type":"incomplete","pinned_patterns":[]})"},
        {"errors", [&] { filters.setFilterType(FilterType::errors); },
         R"({"show_all":false,"filter_type":"errors","pinned_patterns":[]})"},
        {"all section", [&] { services.app.navigation().setTrafficRailSection(TrafficRailSection::all); },
         R"({"show_all":true,"filter_type":"errors","pinned_patterns":[]})"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        settle();
        const size_t sentBefore = filterStatesSent().size();
        const size_t pullsBefore = pulls();
        step.change();
        if (!step.expected) {
            EXPECT_EQ(filterStatesSent().size(), sentBefore);
            settle(); // its own pull only
            EXPECT_EQ(pulls(), pullsBefore + 1);
            continue;
        }
        ASSERT_EQ(filterStatesSent().size(), sentBefore + 1);
        EXPECT_EQ(filterStatesSent().back(), step.expected);
        EXPECT_TRUE(waitUntil([&] { return pulls() >= pullsBefore + 1; }));
    }
}

TEST_F(TrafficListViewModelTest, PinnedPatternsStartOnPinnedTrafficAndShapeThePayload) {
    const PinnedPattern a = pinPattern(services.app.sidebar().pins(), "p1", "a.test");
    pinPattern(services.app.sidebar().pins(), "p2", "b.test");
    TrafficListViewModel& vm = makeModel();
    EXPECT_FALSE(vm.patternSelection().showAllEntries());
    EXPECT_EQ(services.app.navigation().trafficRailSection(), TrafficRailSection::pinned);
    const std::string both = "[" + patternA + "," + patternB + "]";
    EXPECT_EQ(filterStatesSent().back(),
              R"({"show_all":false,"filter_type":"all","pinned_patterns":)" + both + "}");

    vm.patternSelection().setSelectedPattern(a);
    EXPECT_EQ(filterStatesSent().back(), R"({"show_all":false,"selected_pattern":)" + patternA +
                                             R"(,"filter_type":"all","pinned_patterns":)" + both + "}");
    vm.patternSelection().setShowAllEntries(true);
    EXPECT_EQ(filterStatesSent().back(),
              R"({"show_all":true,"filter_type":"all","pinned_patterns":)" + both + "}");

    // An equal list published again sends nothing.
    const size_t sent = filterStatesSent().size();
    emit services.app.sidebar().pins().pinnedPatternsChanged();
    EXPECT_EQ(filterStatesSent().size(), sent);

    // Unpinning the selected pattern clears the selection on a later turn.
    ASSERT_TRUE(services.app.sidebar().pins().unpin("p1"));
    EXPECT_TRUE(waitUntil([&] { return !vm.patternSelection().selectedPattern().has_value(); }));
    EXPECT_EQ(filterStatesSent().back(),
              R"({"show_all":true,"filter_type":"all","pinned_patterns":[)" + patternB + "]}");
}

TEST_F(TrafficListViewModelTest, InterceptionRuleChangeRedrawsAllRowsAndPushesWithoutPull) {
    setStoreEntries({makeEntry("a", 1), makeEntry("b", 2)});
    TrafficListViewModel& vm = makeModel();
    TrafficTableModel table(&vm);
    ASSERT_TRUE(waitUntil([&] { return table.rowCount() == 2; }));
    QSignalSpy redraw(&vm, &TrafficListViewModel::listRefreshEpochChanged);
    QSignalSpy rowChanged(&table, &QAbstractItemModel::dataChanged);
    const int epoch = vm.listRefreshEpoch();
    const size_t sent = filterStatesSent().size();
    const size_t pullsBefore = pulls();

    services.app.certificates().interception().setPatterns({QStringLiteral("secure.test")});
    ASSERT_TRUE(waitUntil([&] { return redraw.count() > 0; }));
    EXPECT_GT(vm.listRefreshEpoch(), epoch);
    EXPECT_TRUE(waitUntil([&] { return rowChanged.count() >= 1; }));
    EXPECT_GT(filterStatesSent().size(), sent);
    EXPECT_EQ(pulls(), pullsBefore);
}

TEST_F(TrafficListViewModelTest, EmptyStateMessages) {
    TrafficListViewModel& vm = makeModel();
    SslMitmRulesManager& ssl = services.app.certificates().interception();
    NavigationManager& nav = services.app.navigation();

    EXPECT_EQ(vm.emptyStateMessage(), QStringLiteral("No traffic captured"));
    vm.patternSelection().setShowAllEntries(false);
    nav.setTrafficRailSection(TrafficRailSection::pinned);
    EXPECT_EQ(vm.emptyStateMessage(),
              QStringLiteral("No pinned hosts yet \u2014 choose Pin Domain from a traffic row\u2019s menu"));
    nav.setTrafficRailSection(TrafficRailSection::all);
    EXPECT_EQ(vm.emptyStateMessage(), QStringLiteral("No pinned traffic"));
    nav.setTrafficRailSection(TrafficRailSection::sslProxying);
    ssl.setMode(SslMitmRulesManager::Mode::includeOnly);
    ssl.setPatterns({});
    EXPECT_EQ(vm.emptyStateMessage(),
              QStringLiteral("No SSL proxying rules \u2014 enable decrypt for hosts from a "
                             "request\u2019s menu or in Settings"));
    ssl.setMode(SslMitmRulesManager::Mode::allExceptPatterns);
    EXPECT_EQ(vm.emptyStateMessage(), QStringLiteral("No HTTPS traffic for hosts with SSL proxying enabled"));

    PinnedPattern pattern;
    pattern.id = QStringLiteral("p9");
    pattern.domain = QStringLiteral("x.test");
    vm.patternSelection().setShowAllEntries(true);
    vm.patternSelection().setSelectedPattern(pattern);
    EXPECT_EQ(vm.emptyStateMessage(), QStringLiteral("No traffic matching pinned pattern"));
}

TEST_F(TrafficListViewModelTest, FilterStagesNarrowTheList) {
    auto fields = [](const char* id, std::optional<quint16> status, const char* host, const char* scheme,
                     std::optional<QString> app) {
        EntryFields s;
        s.id = QString::fromLatin1(id);
        s.status = status;
        s.host = QString::fromLatin1(host);
        s.scheme = QString::fromLatin1(scheme);
        s.appName = app;
        return makeEntry(s);
    };
    TrafficEntry aborted = fields("aborted", 999, "a.test", "https", QStringLiteral("Slack"));
    aborted.breakpointUserAbort = true;
    const QList<TrafficEntry> entries = {
        fields("ok", 200, "a.test", "https", QStringLiteral("Slack")),
        fields("missing", 404, "b.test", "HTTPS", QStringLiteral("slack")),
        fields("plain", 500, "secure.test", "http", QStringLiteral("Mail")),
        fields("pending", std::nullopt, "secure.test", "https", QStringLiteral("Mail")),
        aborted,
        fields("har-1", 200, "a.test", "https", QStringLiteral("HAR Import")),
        fields("har-2", 200, "c.test", "https", QStringLiteral("HAR Import")),
    };
    setStoreEntries(entries);
    TrafficListViewModel& vm = makeModel();
    FilterManager& filters = services.app.sidebar().filters();
    NavigationManager& nav = services.app.navigation();
    services.app.certificates().interception().setMode(SslMitmRulesManager::Mode::includeOnly);
    services.app.certificates().interception().setPatterns(
        {QStringLiteral("secure.test"), QStringLiteral("b.test")});

    struct Case {
        const char* name;
        std::function<void()> configure;
        QStringList expected;
    };
    const Case cases[] = {
        {"everything", [] {}, {"ok", "missing", "plain", "pending", "aborted", "har-1", "har-2"}},
        {"errors", [&] { filters.setFilterType(FilterType::errors); }, {"missing", "plain"}},
        {"incomplete", [&] { filters.setFilterType(FilterType::incomplete); }, {"pending"}},
        {"ssl section keeps intercepted https only",
         [&] { nav.setTrafficRailSection(TrafficRailSection::sslProxying); },
         {"missing", "pending"}},
        {"pinned section without patterns is empty",
         [&] { nav.setTrafficRailSection(TrafficRailSection::pinned); },
         {}},
        {"pinned only: core entries stay, local entries need a pinned host",
         [&] {
             vm.patternSelection().setShowAllEntries(false);
             vm.patternSelection().setSelectedPinnedGroup(QSet<QString>{"a.test", "secure.test"});
         },
         {"ok", "plain", "pending", "aborted", "har-1"}},
        {"app group ignores case of the name, not of the host",
         [&] {
             filters.setAppGroupFilter(AppGroupFilter{QStringLiteral("SLACK"), std::nullopt});
         },
         {"ok", "missing", "aborted"}},
        {"app group with host",
         [&] {
             filters.setAppGroupFilter(AppGroupFilter{"slack", QStringLiteral("B.test")});
         },
         {}},
        {"search", [&] { vm.setSearchText(QStringLiteral("  s:50 m:get ")); }, {"plain"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        filters.setFilterType(FilterType::all);
        filters.setAppGroupFilter(std::nullopt);
        nav.setTrafficRailSection(TrafficRailSection::all);
        vm.patternSelection().setShowAllEntries(true);
        vm.patternSelection().setSelectedPinnedGroup(std::nullopt);
        vm.setSearchText(QString());
        c.configure();
        vm.applyFilteredEntries(proxy().trafficStore().entries());
        EXPECT_EQ(idsOf(vm.filteredEntries()), c.expected);
    }

    // The session section leaves everything as it is.
    const QStringList before = idsOf(vm.filteredEntries());
    nav.setTrafficRailSection(TrafficRailSection::session);
    vm.applyFilteredEntries({});
    EXPECT_EQ(idsOf(vm.filteredEntries()), before);
}

TEST_F(TrafficListViewModelTest, SearchAndAppGroupChangesRefilterOnTheNextTurn) {
    setStoreEntries({makeEntry("a"), makeEntry("b", 2000, 404)});
    TrafficListViewModel& vm = makeModel();
    vm.setSearchText(QStringLiteral("404"));
    EXPECT_EQ(idsOf(vm.filteredEntries()), QStringList({"a", "b"}));
    EXPECT_TRUE(waitUntil([&] { return idsOf(vm.filteredEntries()) == QStringList({"b"}); }));
}

TEST_F(TrafficListViewModelTest, HeaderClicksCycleTheSortMode) {
    setStoreEntries({makeEntry("a", 1, 500), makeEntry("b", 2, 200), makeEntry("c", 3, 404)});
    TrafficListViewModel& vm = makeModel();
    using Col = TrafficColumn;
    struct Click {
        Col column;
        TrafficListSortMode mode;
        QStringList order;
    };
    const Click clicks[] = {
        {Col::code, TrafficListSortMode::sorted(Col::code, true), {"b", "c", "a"}},
        {Col::code, TrafficListSortMode::sorted(Col::code, false), {"a", "c", "b"}},
        {Col::code, TrafficListSortMode::captureOrder(), {"a", "b", "c"}},
        {Col::time, TrafficListSortMode::sorted(Col::time, true), {"a", "b", "c"}},
        {Col::time, TrafficListSortMode::sorted(Col::time, false), {"c", "b", "a"}},
        {Col::status, TrafficListSortMode::sorted(Col::status, true), {"b", "c", "a"}},
    };
    for (const Click& click : clicks) {
        vm.toggleSort(click.column);
        EXPECT_EQ(vm.listSortMode(), click.mode);
        EXPECT_EQ(idsOf(vm.filteredEntries()), click.order);
    }
}

TEST_F(TrafficListViewModelTest, SelectionTakesTheCoresCopyAndSurvivesMoves) {
    setStoreEntries({makeEntry("a", 1), makeEntry("b", 2), makeEntry("c", 3)});
    TrafficListViewModel& vm = makeModel();
    TrafficTableModel table(&vm);
    // The copy of the exchange the table shows in that row.
    const auto statusTextShown = [&](int row) {
        const TrafficHead* shown = table.entryAt(row);
        return shown && shown->response ? shown->response->statusText.text() : QString();
    };
    FakeCore::instance().setHandler(
        "ostrevo_get_entry", [](const FakeCore::Args& args) -> std::optional<std::string> {
            TrafficEntry full = makeEntry(QString::fromStdString(args.at(0).value()), 2);
            full.request.body = "full " + full.id.toUtf8();
            full.response->statusText = QStringLiteral("OK (full)");
            return full.toJson().dump();
        });

    // A second pick before the first read returns: only the second one's copy is kept.
    vm.selectEntry(makeEntry("a", 1));
    vm.selectEntry(makeEntry("b", 2));
    EXPECT_EQ(vm.pendingUserSelectedEntryId(), std::optional<QString>("b"));
    ASSERT_TRUE(
        waitUntil([&] { return vm.selectedEntry() && vm.selectedEntry()->request.body == "full b"; }));
    EXPECT_EQ(vm.selectedEntry()->id, QStringLiteral("b"));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(vm.selectedEntry()->id, QStringLiteral("b"));
    // The selected row shows the fuller copy.
    EXPECT_EQ(vm.rowEntry(1).response->statusText, QStringLiteral("OK (full)"));
    EXPECT_TRUE(waitUntil([&] { return statusTextShown(1) == QStringLiteral("OK (full)"); }));

    // Selecting nothing: the row shows the list's copy again and is redrawn, alone.
    QSignalSpy redrawn(&table, &QAbstractItemModel::dataChanged);
    vm.selectEntry(std::nullopt);
    EXPECT_FALSE(vm.selectedEntry());
    EXPECT_FALSE(vm.pendingUserSelectedEntryId());
    EXPECT_EQ(vm.rowEntry(1).response->statusText, QStringLiteral("OK"));
    ASSERT_TRUE(waitUntil([&] { return redrawn.count() > 0; }));
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(redrawn.count(), 1);
    EXPECT_EQ(redrawn.first().at(0).toModelIndex().row(), 1);
    EXPECT_EQ(redrawn.first().at(1).toModelIndex().row(), 1);
    EXPECT_EQ(statusTextShown(1), QStringLiteral("OK"));

    // Selected again and shown by the table; a new exchange arrives before b, which moves to row 2.
    vm.selectEntry(makeEntry("b", 2));
    ASSERT_TRUE(
        waitUntil([&] { return vm.selectedEntry() && vm.selectedEntry()->request.body == "full b"; }));
    vm.setPendingUserSelectedEntryId(std::nullopt);
    setStoreEntries({makeEntry("a", 1), makeEntry("n", 1), makeEntry("b", 2), makeEntry("c", 3)});
    ASSERT_TRUE(vm.selectedEntry());
    EXPECT_EQ(vm.selectedEntry()->id, QStringLiteral("b"));
    EXPECT_EQ(vm.selectedEntry()->request.body, QByteArray("full b")); // kept over the snapshot's empty body
    EXPECT_EQ(idsOf(vm.filteredEntries()), QStringList({"a", "n", "b", "c"}));
    EXPECT_EQ(vm.rowEntry(2).request.body, QByteArray("full b"));
    EXPECT_TRUE(waitUntil([&] { return statusTextShown(2) == vm.rowEntry(2).response->statusText; }))
        << "the selection's row shows its copy where it moved";
}

TEST_F(TrafficListViewModelTest, FilteredOutSelectionIsDroppedOnlyAfterTheTableShowedIt) {
    setStoreEntries({makeEntry("a", 1), makeEntry("b", 2, 404)});
    TrafficListViewModel& vm = makeModel();
    FilterManager& filters = services.app.sidebar().filters();

    vm.selectEntry(makeEntry("a", 1));
    filters.setFilterType(FilterType::errors);
    vm.applyFilteredEntries(proxy().trafficStore().entries());
    ASSERT_TRUE(vm.selectedEntry());
    EXPECT_EQ(vm.selectedEntry()->id, QStringLiteral("a"));

    vm.setPendingUserSelectedEntryId(std::nullopt);
    vm.applyFilteredEntries(proxy().trafficStore().entries());
    EXPECT_FALSE(vm.selectedEntry());
}

// Over a list of many chunks the selection keeps up with its exchange wherever it is: its response taken
// in, rows coming and going around it, and dropped once its exchange is gone.
TEST_F(TrafficListViewModelTest, TheSelectionFollowsItsExchangeAcrossALongList) {
    const int chunk = int(TrafficEntryList::chunkSize);
    const int count = 4 * chunk + 20;
    const auto id = [](int i) { return QStringLiteral("e%1").arg(i); };
    // Exchanges first..last (inclusive) but those in gone; the one numbered answered answers 404.
    const auto exchanges = [&](int first, int last, int answered = -1, const QList<int>& gone = {}) {
        QList<TrafficEntry> list;
        for (int i = first; i <= last; ++i) {
            if (!gone.contains(i)) {
                list << makeEntry(id(i), quint64(1000 + i), quint16(i == answered ? 404 : 200));
            }
        }
        return list;
    };
    for (const int selected : {0, 2 * chunk + 5, count - 1}) {
        SCOPED_TRACE(selected);
        struct Step {
            const char* what;
            QList<TrafficEntry> entries;
            std::optional<quint16> status; // the selection's, none once it is gone
        };
        const Step steps[] = {
            {"new exchanges at the end", exchanges(0, count + 30), 200},
            {"its response changes", exchanges(0, count + 30, selected), 404},
            {"another row answered", exchanges(0, count + 30, selected == 0 ? 1 : 0), 200},
            {"rows around it removed",
             exchanges(0, count + 30, -1, {selected - 1, selected + 1, selected + chunk}), 200},
            {"more than a chunk removed in front of it",
             exchanges(0, count + 30, selected, {selected - chunk - 3, selected - chunk, selected - 1}), 404},
            {"its exchange removed", exchanges(0, count + 30, -1, {selected}), std::nullopt},
        };
        setStoreEntries(exchanges(0, count - 1));
        TrafficListViewModel& vm = makeModel();
        vm.selectEntry(makeEntry(id(selected), quint64(1000 + selected)));
        vm.setPendingUserSelectedEntryId(std::nullopt);
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            setStoreEntries(step.entries);
            settle();
            ASSERT_EQ(vm.selectedEntry().has_value(), step.status.has_value());
            if (step.status) {
                EXPECT_EQ(vm.selectedEntry()->id, id(selected));
                ASSERT_TRUE(vm.selectedEntry()->response);
                EXPECT_EQ(vm.selectedEntry()->response->statusCode, *step.status);
            }
        }
    }
}
