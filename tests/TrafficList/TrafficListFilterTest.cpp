#include "TrafficFixtures.h"

#include "TrafficList/Model/TrafficListFilter.h"

namespace {

using FilterType = FilterManager::FilterType;
using Col = TrafficColumn;

TrafficEntry fixtureEntry(const char* id, quint64 ts, std::optional<quint16> status, const char* host,
                          const char* scheme, const char* app, const char* method = "GET",
                          const char* path = "/v1/items") {
    EntryFields fields;
    fields.id = QString::fromLatin1(id);
    fields.timestamp = ts;
    fields.status = status;
    fields.host = QString::fromLatin1(host);
    fields.scheme = QString::fromLatin1(scheme);
    fields.appName = QString::fromLatin1(app);
    fields.method = QString::fromLatin1(method);
    fields.path = QString::fromLatin1(path);
    return makeEntry(fields);
}

// A small capture: two apps, three hosts, a pending and an aborted exchange, two imported ones.
QList<TrafficEntry> fixture() {
    TrafficEntry aborted = fixtureEntry("aborted", 5, 999, "a.test", "https", "Slack");
    aborted.breakpointUserAbort = true;
    return {
        fixtureEntry("ok", 1, 200, "a.test", "https", "Slack"),
        fixtureEntry("missing", 2, 404, "b.test", "HTTPS", "slack", "POST"),
        fixtureEntry("plain", 3, 500, "secure.test", "http", "Mail"),
        fixtureEntry("pending", 4, std::nullopt, "secure.test", "https", "Mail", "PUT"),
        aborted,
        fixtureEntry("har-1", 6, 201, "a.test", "https", "HAR Import"),
        fixtureEntry("har-2", 7, 302, "c.test", "https", "HAR Import", "DELETE"),
    };
}

PinnedPattern pattern(const char* id, const char* domain) {
    PinnedPattern p;
    p.id = QString::fromLatin1(id);
    p.domain = QString::fromLatin1(domain);
    return p;
}

} // namespace

TEST(TrafficListFilter, FiltersAndSortsGiveTheRowsInOrder) {
    const auto intercepted = [](const QString& host) { return host == "secure.test" || host == "b.test"; };
    struct Case {
        const char* name;
        std::function<void(TrafficListFilter&)> configure;
        TrafficListSortMode sort;
        QStringList rows;
    };
    const TrafficListSortMode capture = TrafficListSortMode::captureOrder();
    const Case cases[] = {
        {"everything in capture order",
         [](TrafficListFilter&) {},
         capture,
         {"ok", "missing", "plain", "pending", "aborted", "har-1", "har-2"}},
        {"errors: 400 and up, not aborted",
         [](TrafficListFilter& f) { f.type = FilterType::errors; },
         capture,
         {"missing", "plain"}},
        {"incomplete", [](TrafficListFilter& f) { f.type = FilterType::incomplete; }, capture, {"pending"}},
        {"ssl section keeps decrypted https only, scheme in any case",
         [](TrafficListFilter& f) { f.section = TrafficRailSection::sslProxying; },
         capture,
         {"missing", "pending"}},
        {"pinned section without patterns is empty",
         [](TrafficListFilter& f) { f.section = TrafficRailSection::pinned; },
         capture,
         {}},
        {"pinned only: core entries stay, imported ones need a pinned host",
         [](TrafficListFilter& f) {
             f.showAllEntries = false;
             f.pinnedPatterns = {pattern("p1", "c.test")};
         },
         capture,
         {"ok", "missing", "plain", "pending", "aborted", "har-2"}},
        {"a selected pattern decides the imported ones",
         [](TrafficListFilter& f) {
             f.showAllEntries = false;
             f.pinnedPatterns = {pattern("p1", "c.test"), pattern("p2", "a.test")};
             f.selectedPattern = pattern("p2", "a.test");
         },
         capture,
         {"ok", "missing", "plain", "pending", "aborted", "har-1"}},
        {"a pinned group narrows every entry",
         [](TrafficListFilter& f) {
             f.showAllEntries = false;
             f.selectedPinnedGroup = QSet<QString>{"a.test", "secure.test"};
         },
         capture,
         {"ok", "plain", "pending", "aborted", "har-1"}},
        {"the group counts only while pinned traffic alone is shown",
         [](TrafficListFilter& f) { f.selectedPinnedGroup = QSet<QString>{"a.test"}; },
         capture,
         {"ok", "missing", "plain", "pending", "aborted", "har-1", "har-2"}},
        {"app group ignores the case of the name",
         [](TrafficListFilter& f) {
             f.appGroup = AppGroupFilter{QStringLiteral("SLACK"), std::nullopt};
         },
         capture,
         {"ok", "missing", "aborted"}},
        {"app group with a host compares the host exactly",
         [](TrafficListFilter& f) {
             f.appGroup = AppGroupFilter{"slack", QStringLiteral("B.test")};
         },
         capture,
         {}},
        {"search",
         [](TrafficListFilter& f) { f.searchText = QStringLiteral("  s:50 m:get "); },
         capture,
         {"plain"}},
        {"stages combine",
         [](TrafficListFilter& f) {
             f.type = FilterType::errors;
             f.appGroup = AppGroupFilter{QStringLiteral("slack"), std::nullopt};
         },
         capture,
         {"missing"}},
        {"code ascending, pending last",
         [](TrafficListFilter&) {},
         TrafficListSortMode::sorted(Col::code, true),
         {"ok", "har-1", "har-2", "missing", "plain", "aborted", "pending"}},
        {"time descending over a filtered list",
         [](TrafficListFilter& f) { f.type = FilterType::errors; },
         TrafficListSortMode::sorted(Col::time, false),
         {"plain", "missing"}},
        {"method ascending, ties by id",
         [](TrafficListFilter& f) {
             f.appGroup = AppGroupFilter{QStringLiteral("mail"), std::nullopt};
         },
         TrafficListSortMode::sorted(Col::method, true),
         {"plain", "pending"}},
    };
    const QList<TrafficEntry> entries = fixture();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrafficListFilter filter;
        filter.isIntercepted = intercepted;
        c.configure(filter);
        std::optional<TrafficListSortCacheState> cache;
        EXPECT_EQ(idsOf(listedTrafficEntries(entries, filter, c.sort, cache)), c.rows);
        EXPECT_EQ(idsOf(filterTrafficEntries(entries, filter)).size(), c.rows.size());
    }
}

// A filter that keeps what it kept of each chunk shows, change after change, what filtering the list afresh
// shows: the same rows, and the same answer to whether the search alone hid them.
TEST(TrafficListFilter, AFilterKeptUpChangeByChangeListsWhatAFreshOneLists) {
    const int chunk = int(TrafficEntryList::chunkSize);
    // An error asking for "/keep" passes both filters below; a success asking for "/drop" passes neither.
    const auto row = [](int i, bool passes) {
        const QByteArray id = "e" + QByteArray::number(i);
        return TrafficRow(fixtureEntry(id.constData(), quint64(i), passes ? 500 : 200, "a.test", "https", "Mail",
                                       "GET", passes ? "/keep" : "/drop"));
    };
    const auto rows = [&](int count, bool passes) {
        TrafficEntryList list;
        for (int i = 0; i < count; ++i) {
            list.append(row(i, passes));
        }
        return list;
    };
    struct Step {
        const char* what;
        std::function<void(TrafficEntryList&)> change;
    };
    const int count = 3 * chunk + 10;
    const Step steps[] = {
        {"every row passes", [&](TrafficEntryList& l) { l = rows(count, true); }},
        {"a new row that does not, at the end", [&](TrafficEntryList& l) { l.append(row(count, false)); }},
        {"that row changed to pass", [&](TrafficEntryList& l) { l.replace(l.size() - 1, row(count, true)); }},
        {"a row of the first chunk changed not to", [&](TrafficEntryList& l) { l.replace(3, row(3, false)); }},
        {"a row of the last chunk changed not to",
         [&](TrafficEntryList& l) { l.replace(l.size() - 2, row(count - 1, false)); }},
        {"the first chunk's row removed", [&](TrafficEntryList& l) { l.removeAt(3); }},
        {"the last chunk's row changed back", [&](TrafficEntryList& l) {
             l.replace(l.size() - 2, row(count - 1, true));
         }},
        {"a passing row put in the middle", [&](TrafficEntryList& l) { l.insert(chunk + 5, row(count + 1, true)); }},
        {"every row replaced by ones that do not pass", [&](TrafficEntryList& l) { l = rows(count, false); }},
        {"one that passes added", [&](TrafficEntryList& l) { l.append(row(count + 2, true)); }},
        {"every row passes again", [&](TrafficEntryList& l) { l = rows(count, true); }},
        {"cleared", [&](TrafficEntryList& l) { l.clear(); }},
    };
    struct Look {
        const char* name;
        std::function<void(TrafficListFilter&)> configure;
    };
    const Look looks[] = {
        {"errors", [](TrafficListFilter& f) { f.type = FilterType::errors; }},
        {"a search", [](TrafficListFilter& f) { f.searchText = QStringLiteral("keep"); }},
    };
    for (const Look& look : looks) {
        SCOPED_TRACE(look.name);
        TrafficListFilter filter;
        look.configure(filter);
        TrafficListFilterCache cache;
        TrafficEntryList list;
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            step.change(list);
            bool keptUnsearched = false;
            const TrafficEntryList kept = filterTrafficEntries(list, filter, &cache, &keptUnsearched);
            bool freshUnsearched = false;
            const TrafficEntryList fresh = filterTrafficEntries(TrafficEntryList(list.toList()), filter, nullptr,
                                                                &freshUnsearched);
            EXPECT_EQ(idsOf(kept), idsOf(fresh));
            EXPECT_EQ(keptUnsearched, freshUnsearched);
        }
    }
}
