// Rows that arrive in a sorted list or while a long list's rows are built a few a turn (a swap-in), and the
// rows a swap-in ends on.

#include "TrafficTableFixture.h"

#include "TrafficList/Model/TrafficListFilter.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <functional>

namespace {

class TrafficTableSwapInTest : public TrafficTableFixture {};

// Exchange i of one host; e3, e11 and e20 are the ones a search for "keep" finds.
TrafficEntry searchRow(int i, quint16 status = 200) {
    const bool kept = i == 3 || i == 11 || i == 20;
    return makeTrafficEntry(QStringLiteral("e%1").arg(i), quint64(i + 1), status,
                            QStringLiteral("api.example.com"),
                            kept ? QStringLiteral("/v1/keep") : QStringLiteral("/v1/items"));
}

} // namespace

TEST_F(TrafficTableSwapInTest, SortedListInsertsAndRemovesSingleRows) {
    build({entry("a", 1, 200), entry("b", 2, 404), entry("c", 3, 500)});
    viewModel->toggleSort(TrafficColumn::code);
    ASSERT_TRUE(waitUntil([&] { return model().lastListSortMode() == viewModel->listSortMode(); }));
    settle();
    events->log.clear();

    // A 302 sorts between the 200 and the 404.
    show({entry("a", 1, 200), entry("b", 2, 404), entry("c", 3, 500), entry("x", 4, 302)},
         {"a", "x", "b", "c"});
    EXPECT_EQ(events->log, QStringList{"insert 1-1"});

    events->log.clear();
    show({entry("a", 1, 200), entry("c", 3, 500), entry("x", 4, 302)}, {"a", "x", "c"});
    EXPECT_EQ(events->log, QStringList{"remove 2-2"});
}

// A long list sorted anew is built a few rows a turn; the first exchange after it goes into the rows built
// without moving them all (at a million rows that move held the window for most of a second).
TEST_F(TrafficTableSwapInTest, TheFirstExchangeAfterASortKeepsTheRowsBuiltInPlace) {
    struct Case {
        const char* name;
        TrafficColumn column;
        quint16 newStatus;
        int newRow;
    };
    const Case cases[] = {
        {"by time, at the end", TrafficColumn::time, 200, 40},
        {"by code, in the middle", TrafficColumn::code, 302, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<TrafficEntry> entries;
        for (int i = 0; i < 40; ++i) {
            entries << entry(QStringLiteral("e%1").arg(i), quint64(i + 1), i < 20 ? 200 : 404);
        }
        build(entries);
        model().setSwapInSliceRows(4);
        viewModel->toggleSort(c.column);
        ASSERT_TRUE(waitUntil([&] { return model().lastListSortMode() == viewModel->listSortMode(); }));
        settle();
        const TrafficTableRow* firstRow = model().rowAt(0);
        events->log.clear();

        QStringList expected = shownIds(model());
        expected.insert(c.newRow, QStringLiteral("x"));
        entries << entry(QStringLiteral("x"), 41, c.newStatus);
        show(entries, expected);
        EXPECT_EQ(events->log, QStringList{QStringLiteral("insert %1-%1").arg(c.newRow)});
        EXPECT_EQ(model().rowAt(0), firstRow) << "the rows built stay where they are";
    }
}


TEST_F(TrafficTableSwapInTest, ASearchNarrowingALongListShowsItsRowsAsTheyAreNow) {
    QList<TrafficEntry> entries;
    for (int i = 0; i < 40; ++i) {
        entries << searchRow(i);
    }
    build(entries);
    // In one update: the search, a kept row's response changed, and a new kept row.
    entries[11] = searchRow(11, 404);
    entries << makeTrafficEntry(QStringLiteral("new"), 100, 201, QStringLiteral("api.example.com"),
                                QStringLiteral("/v1/keep"));
    setStoreEntries(entries);
    viewModel->setSearchText(QStringLiteral("keep"));
    ASSERT_TRUE(waitUntil([&] { return model().rowCount() == 4; }));
    settle();
    EXPECT_EQ(shownIds(model()), (QStringList{"e3", "e11", "e20", "new"}));
    EXPECT_EQ(shownCodes(model()), (QStringList{"200", "404", "200", "201"}));
}

TEST_F(TrafficTableSwapInTest, ASearchClearedShowsEveryRowAsItIsNow) {
    QList<TrafficEntry> entries;
    for (int i = 0; i < 40; ++i) {
        entries << searchRow(i);
    }
    build(entries);
    viewModel->setSearchText(QStringLiteral("keep"));
    ASSERT_TRUE(waitUntil([&] { return model().rowCount() == 3; }));
    settle();
    // In one update: the search cleared, a shown row's and a hidden row's responses changed, a new row.
    entries[11] = searchRow(11, 404);
    entries[30] = searchRow(30, 500);
    entries << searchRow(40, 201);
    setStoreEntries(entries);
    viewModel->setSearchText(QString());
    ASSERT_TRUE(waitUntil([&] { return model().rowCount() == 41; }));
    settle();
    QStringList expectedIds;
    QStringList expectedCodes;
    for (const TrafficEntry& e : std::as_const(entries)) {
        expectedIds << e.id;
        expectedCodes << QString::number(e.response->statusCode);
    }
    EXPECT_EQ(shownIds(model()), expectedIds);
    EXPECT_EQ(shownCodes(model()), expectedCodes);
}

// A narrowing search whose rows are built a few a turn; a change comes while they are half built. At the end
// the table shows what a whole filter of the store makes of it, each row with its exchange's texts now.
TEST_F(TrafficTableSwapInTest, AChangeWhileTheRowsOfASearchAreBuiltEndsOnTheWholeFilter) {
    struct Case {
        const char* name;
        std::function<void(QList<TrafficEntry>&, TrafficListViewModel&)> change;
    };
    const Case cases[] = {
        {"a new exchange", [](QList<TrafficEntry>& entries, TrafficListViewModel&) { entries << searchRow(40); }},
        {"a response of a row not built yet",
         [](QList<TrafficEntry>& entries, TrafficListViewModel&) { entries[33] = searchRow(33, 500); }},
        {"a narrower search",
         [](QList<TrafficEntry>&, TrafficListViewModel& vm) { vm.setSearchText(QStringLiteral("keep")); }},
        {"the search cleared and a new exchange",
         [](QList<TrafficEntry>& entries, TrafficListViewModel& vm) {
             entries << searchRow(40, 201);
             vm.setSearchText(QString());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<TrafficEntry> entries;
        for (int i = 0; i < 40; ++i) {
            entries << searchRow(i);
        }
        build(entries);
        model().setSwapInSliceRows(4);
        QStringList before = shownIds(model());
        viewModel->setSearchText(QStringLiteral("items"));
        ASSERT_TRUE(waitUntil([&] { return model().swapInUnderWay(); }));
        EXPECT_EQ(shownIds(model()), before) << "the rows shown stay until the new ones are all built";
        c.change(entries, *viewModel);
        setStoreEntries(entries);

        TrafficListFilter whole;
        whole.searchText = viewModel->searchText();
        QStringList expectedIds;
        QStringList expectedCodes;
        for (const TrafficRow& row : filterTrafficEntries(TrafficEntryList(entries), whole)) {
            expectedIds << row.id.text();
            expectedCodes << QString::number(row.response->statusCode);
        }
        ASSERT_TRUE(waitUntil([&] { return shownIds(model()) == expectedIds; }))
            << shownIds(model()).join(',').toStdString();
        settle();
        EXPECT_FALSE(model().swapInUnderWay());
        EXPECT_EQ(shownIds(model()), expectedIds);
        EXPECT_EQ(shownCodes(model()), expectedCodes);
    }
}

TEST_F(TrafficTableSwapInTest, ReorderedSortedListIsRedrawnInPlaceWithoutReset) {
    build({entry("a", 1, 200), entry("b", 2, 404), entry("c", 3, 500)});
    viewModel->toggleSort(TrafficColumn::code);
    ASSERT_TRUE(waitUntil([&] { return model().lastListSortMode() == viewModel->listSortMode(); }));
    settle();
    events->log.clear();
    // Two arrivals at once, each sorting into the middle: no single insertion fits. The first row still holds
    // its exchange and is left as it is.
    show({entry("a", 1, 200), entry("b", 2, 404), entry("c", 3, 500), entry("x", 4, 302), entry("y", 5, 450)},
         {"a", "x", "b", "y", "c"});
    EXPECT_EQ(events->log, (QStringList{"insert 3-4", "reload 1-4"}));
}

// The rows shrink and grow (a search, a row leaving or arriving in the middle, a search that finds nothing):
// each time the row at each place on screen is the row shown there, the scroll range spans the rows, and the
// selected exchange is drawn at its own row.
TEST_F(TrafficTableSwapInTest, EachPlaceOnScreenHoldsItsRowAsTheRowsShrinkAndGrow) {
    constexpr int height = TrafficListTableView::rowHeight;
    const auto row = [](int i, const QString& id, const char* path) {
        return makeTrafficEntry(id, quint64(10 * (i + 1)), 200, QStringLiteral("api.example.com"),
                                QLatin1String(path));
    };
    QList<TrafficEntry> entries;
    for (int i = 0; i < 40; ++i) {
        const bool kept = i == 3 || i == 11 || i == 20;
        entries << row(i, QStringLiteral("e%1").arg(i), kept ? "/v1/keep" : "/v1/items");
    }
    build(entries);
    model().setSwapInSliceRows(4);
    table->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(table.get()));
    settle();
    table->selectRow(20);
    ASSERT_TRUE(waitUntil([&] { return viewModel->selectedEntry() && viewModel->selectedEntry()->id == "e20"; }));
    QScrollBar* scroll = table->verticalScrollBar();
    scroll->setValue(scroll->maximum());
    settle();

    struct Case {
        const char* what;
        std::function<void()> change;
        int rows;
    };
    const Case cases[] = {
        {"a search narrows the rows", [&] { viewModel->setSearchText(QStringLiteral("keep")); }, 3},
        {"the search cleared", [&] { viewModel->setSearchText(QString()); }, 40},
        {"a row leaves the middle",
         [&] {
             entries.removeAt(11); // e11, one the search finds
             setStoreEntries(entries);
         },
         39},
        {"a late row arrives in the middle",
         [&] {
             entries.insert(5, row(4, QStringLiteral("late"), "/v1/items")); // between e4 and e5
             setStoreEntries(entries);
         },
         40},
        {"a search finds nothing", [&] { viewModel->setSearchText(QStringLiteral("nothing")); }, 0},
        {"the search cleared again", [&] { viewModel->setSearchText(QString()); }, 40},
        {"the search narrows again", [&] { viewModel->setSearchText(QStringLiteral("keep")); }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        ASSERT_TRUE(waitUntil([&] { return model().rowCount() == c.rows && !model().swapInUnderWay(); }));
        settle();
        const QStringList ids = shownIds(model());
        const int screen = table->viewport()->height();
        EXPECT_EQ(scroll->maximum(), std::max(0, c.rows * height - screen));
        const int offset = scroll->value();
        for (int at = offset / height; at * height - offset < screen; ++at) {
            const QModelIndex shown = table->indexAt(QPoint(40, at * height - offset + height / 2));
            if (at >= c.rows) {
                EXPECT_FALSE(shown.isValid()) << "below the last row, at row " << at;
                continue;
            }
            EXPECT_EQ(shown.row(), at);
            EXPECT_EQ(table->visualRect(shown).top(), at * height - offset) << ids.value(at).toStdString();
        }
        const QModelIndexList selected = table->selectionModel()->selectedRows();
        const auto& chosen = viewModel->selectedEntry();
        if (chosen && ids.contains(chosen->id)) {
            const int at = int(ids.indexOf(chosen->id));
            ASSERT_EQ(selected.size(), 1);
            EXPECT_EQ(selected.first().row(), at);
            EXPECT_EQ(table->visualRect(selected.first()).top(), at * height - offset);
        } else {
            EXPECT_TRUE(selected.isEmpty());
        }
    }
}
