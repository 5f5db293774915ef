// The traffic table kept up to date push by push, with a filter and a sort set, shows what a list made
// afresh from the same store shows: the pushes' changes (new exchanges, responses, removals, exchanges
// stored late, a clear) reach the rows they touch and no others, across lists long enough to span many of
// the list's chunks.
#include "TrafficListTestSupport.h"

#include "Sidebar/SidebarServices.h"
#include "Traffic/TrafficEntryList.h"
#include "TrafficList/Table/TrafficTableModel.h"

#include <QCoreApplication>

#include <functional>

namespace {

using FilterType = FilterManager::FilterType;

constexpr int kStep = 10; // ms between request times: every exchange has its own time

// Exchange i of a run: every fifth fails, every seventh is still waiting, every third asks for "/keep".
TrafficEntry exchange(int i, std::optional<quint16> status = 0) {
    if (status && *status == 0) {
        status = i % 7 == 0 ? std::nullopt : std::optional<quint16>(i % 5 == 0 ? 500 : 200);
    }
    const QString path = i % 3 == 0 ? QStringLiteral("/keep/%1").arg(i) : QStringLiteral("/drop/%1").arg(i);
    return makeTrafficEntry(QStringLiteral("e%1").arg(i, 5, 10, QLatin1Char('0')), quint64(1000 + i * kStep),
                            status, QStringLiteral("api.example.com"), path);
}

QList<TrafficEntry> exchanges(int first, int count) {
    QList<TrafficEntry> list;
    for (int i = first; i < first + count; ++i) {
        list << exchange(i);
    }
    return list;
}

std::vector<std::string> idsOfRange(int first, int count) {
    std::vector<std::string> ids;
    for (int i = first; i < first + count; ++i) {
        ids.push_back(exchange(i).id.toStdString());
    }
    return ids;
}

// What the table shows: each row's id and code cell.
QStringList shownRows(const TrafficTableModel& table) {
    QStringList rows;
    for (int row = 0; row < table.rowCount(); ++row) {
        rows << table.data(table.index(row, 0), TrafficTableModel::EntryIdRole).toString() + QLatin1Char(':') +
                    table.data(table.index(row, trafficColumnIndex(TrafficColumn::code))).toString();
    }
    return rows;
}

// The view the test looks through: the filter bar's type, a search and a sort.
struct View {
    const char* name;
    FilterType type;
    const char* search;
    std::optional<TrafficColumn> sortColumn; // toggled once: ascending
    bool descending;
};

struct PushStep {
    const char* what;
    std::function<bool(FakeCore&)> push;
};

class TrafficListPushesTest : public TrafficListFixture {
protected:
    void SetUp() override {
        TrafficListFixture::SetUp();
        // Reads are answered with the list the pushes built, as the engine would.
        FakeCore::instance().setReply("ostrevo_get_filtered_traffic", std::nullopt);
    }

    void TearDown() override {
        services.app.sidebar().filters().setFilterType(FilterType::all);
        TrafficListFixture::TearDown();
    }

    // The pushes applied and shown, without a read of the whole list.
    void applied() {
        for (int i = 0; i < 3; ++i) {
            proxy().feed().waitForQueue();
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents();
        }
    }

    static void look(TrafficListViewModel& vm, const View& view) {
        vm.setSearchText(QString::fromUtf8(view.search));
        if (view.sortColumn) {
            vm.toggleSort(*view.sortColumn);
            if (view.descending) {
                vm.toggleSort(*view.sortColumn);
            }
        }
    }

    // The rows a list made afresh over the store shows through the same view.
    QStringList freshRows(const View& view) {
        TrafficListViewModel fresh(services.trafficList());
        look(fresh, view);
        TrafficTableModel table(&fresh);
        QStringList rows;
        EXPECT_TRUE(waitUntil([&] {
            rows = shownRows(table);
            return rows.size() == fresh.rowCount();
        }));
        return rows;
    }
};

} // namespace

TEST_F(TrafficListPushesTest, ATableKeptUpByPushesShowsWhatAFullPassShows) {
    const int chunk = int(TrafficEntryList::chunkSize);
    const View views[] = {
        {"everything in capture order", FilterType::all, "", std::nullopt, false},
        {"errors in capture order", FilterType::errors, "", std::nullopt, false},
        {"a search, sorted by code descending", FilterType::all, "keep", TrafficColumn::code, true},
        {"errors sorted by time", FilterType::errors, "", TrafficColumn::time, false},
    };
    const int first = 3 * chunk + 17;
    const int next = first + 3 * chunk + 40;
    const PushStep steps[] = {
        {"new exchanges at the end, past a chunk's end",
         [&](FakeCore& core) { return core.pushChanges(entriesJson(exchanges(first, chunk + 9))); }},
        {"responses arrive across the list",
         [&](FakeCore& core) {
             QList<TrafficEntry> answered;
             for (int i = 0; i < first + chunk; i += 7) {
                 answered << exchange(i, quint16(i % 2 == 0 ? 404 : 200));
             }
             return core.pushChanges(entriesJson(answered));
         }},
        {"removed at the front, in the middle and at a chunk's edge",
         [&](FakeCore& core) {
             std::vector<std::string> removed = idsOfRange(0, 40);
             for (const std::string& id : idsOfRange(chunk - 3, 6)) {
                 removed.push_back(id);
             }
             for (const std::string& id : idsOfRange(2 * chunk, chunk + 5)) {
                 removed.push_back(id);
             }
             return core.pushChanges("[]", removed);
         }},
        {"stored late, landing among the others",
         [&](FakeCore& core) {
             QList<TrafficEntry> late;
             for (int i = 0; i < 30; ++i) {
                 TrafficEntry entry = exchange(50000 + i, quint16(i % 2 == 0 ? 503 : 201));
                 entry.request.timestamp = quint64(1000 + (chunk + i * 13) * kStep + 5);
                 late << entry;
             }
             return core.pushChanges(entriesJson(late));
         }},
        {"a clear with new exchanges", [&](FakeCore& core) {
             return core.pushChanges(entriesJson(exchanges(first + 2 * chunk, 40)), {}, true);
         }},
        {"more after the clear",
         [&](FakeCore& core) { return core.pushChanges(entriesJson(exchanges(first + 2 * chunk + 40, chunk))); }},
        // One exchange a push, as a trickle arrives: each copies the last chunk, its other rows unchanged.
        {"one new exchange", [&](FakeCore& core) { return core.pushChanges(entriesJson(exchanges(next, 1))); }},
        {"the newest answered",
         [&](FakeCore& core) { return core.pushChanges(entriesJson({exchange(next, quint16(404))})); }},
        {"an older row of the last chunk answered",
         [&](FakeCore& core) { return core.pushChanges(entriesJson({exchange(next - 3, quint16(503))})); }},
        {"another new exchange", [&](FakeCore& core) {
             return core.pushChanges(entriesJson(exchanges(next + 1, 1)));
         }},
    };
    auto& core = FakeCore::instance();
    for (const View& view : views) {
        SCOPED_TRACE(view.name);
        proxy().clearTraffic();
        applied();
        services.app.sidebar().filters().setFilterType(view.type);
        TrafficListViewModel& vm = makeModel();
        look(vm, view);
        TrafficTableModel table(&vm);
        ASSERT_TRUE(core.pushWholeList(entriesJson(exchanges(0, first))));
        applied();
        const QStringList whole = shownRows(table);
        ASSERT_FALSE(whole.isEmpty());
        ASSERT_EQ(whole, freshRows(view));
        for (const PushStep& step : steps) {
            ASSERT_TRUE(step.push(core)) << step.what;
            applied();
            // Read before the fresh list is made: making it reads the whole list again.
            const QStringList shown = shownRows(table);
            EXPECT_EQ(shown, freshRows(view)) << step.what;
        }
    }
}
