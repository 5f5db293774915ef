#include "ShownColumnChanges.h"
#include "TrafficTableFixture.h"

#include "Breakpoints/BreakpointsServices.h"
#include "Certificates/CertificatesServices.h"
#include "Mapping/MappingServices.h"
#include "Sidebar/SidebarServices.h"
#include "Traffic/TrafficEntryDisplay.h"
#include "TrafficList/Table/TrafficListTableView.h"
#include "TrafficList/Table/TrafficRowAlignment.h"
#include "TrafficList/Table/TrafficTableModel.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPaintEvent>
#include <QScrollBar>
#include <QSignalSpy>

#include <algorithm>
#include <functional>
#include <string_view>

namespace {

class TrafficTableModelTest : public TrafficTableFixture {};

} // namespace

TEST(TrafficTableDiff, SingleInsertionAndRemovalPositions) {
    struct Case {
        QStringList oldIds, newIds;
        std::optional<int> insertion, removal;
    };
    const QList<Case> cases = {
        {{"a", "b", "c"}, {"a", "x", "b", "c"}, 1, std::nullopt},
        {{"a", "b", "c"}, {"a", "b", "c", "d"}, 3, std::nullopt},
        {{"a", "b", "c"}, {"x", "a", "b", "c"}, 0, std::nullopt},
        {{"a", "b", "c"}, {"b", "a", "c", "d"}, std::nullopt, std::nullopt},
        {{}, {"a"}, 0, std::nullopt},
        {{"a", "b", "c"}, {"a", "c"}, std::nullopt, 1},
        {{"a", "b", "c"}, {"a", "b"}, std::nullopt, 2},
        {{"a"}, {}, std::nullopt, 0},
        {{"a", "b", "c"}, {"c", "a"}, std::nullopt, std::nullopt},
        {{"a", "b"}, {"a", "b"}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.oldIds.join(',') + " -> " + c.newIds.join(',')).toStdString());
        EXPECT_EQ(singleInsertionIndex(c.oldIds, c.newIds), c.insertion);
        EXPECT_EQ(singleRemovalIndex(c.oldIds, c.newIds), c.removal);
    }
}

TEST_F(TrafficTableModelTest, CaptureOrderAppendsOnlyTheNewRows) {
    build({entry("a", 1), entry("b", 2), entry("c", 3)});
    show({entry("a", 1), entry("b", 2), entry("c", 3), entry("d", 4), entry("e", 5)},
         {"a", "b", "c", "d", "e"});
    EXPECT_EQ(events->log, QStringList{"insert 3-4"});
}

TEST_F(TrafficTableModelTest, RemovalInCaptureOrderIsOneRow) {
    build({entry("a", 1), entry("b", 2), entry("c", 3)});
    show({entry("a", 1), entry("c", 3)}, {"a", "c"});
    EXPECT_EQ(events->log, QStringList{"remove 1-1"});
}

// Exchanges reach the list a little out of order under load: a late one lands before the newest rows. The
// rows above it keep their place and are not redrawn, except one whose exchange changed meanwhile, also when
// that change came with an earlier push the table had not shown yet.
TEST_F(TrafficTableModelTest, LateExchangesRebuildOnlyTheRowsFromWhereTheyLand) {
    const QList<TrafficEntry> before = {entry("a", 10), entry("b", 20, std::nullopt),
                                        entry("c", 30), entry("d", 40),
                                        entry("e", 50), entry("f", 60)};
    const QList<TrafficEntry> bAnswered = {entry("a", 10), entry("b", 20, 201), entry("c", 30),
                                           entry("d", 40), entry("e", 50),      entry("f", 60)};
    const struct {
        const char* what;
        bool answerInEarlierPush;
        QList<TrafficEntry> after;
        QStringList shown;
        QStringList events;
    } cases[] = {
        {"two late rows and a new one",
         false,
         {entry("a", 10), entry("b", 20, 201), entry("c", 30), entry("d", 40), entry("x", 45, 302),
          entry("e", 50), entry("y", 55, 404), entry("f", 60), entry("g", 70, 500)},
         {"a", "b", "c", "d", "x", "e", "y", "f", "g"},
         {"insert 6-8", "reload 4-8", "reload 1-1"}},
        {"the same, the answer pushed before",
         true,
         {entry("a", 10), entry("b", 20, 201), entry("c", 30), entry("d", 40), entry("x", 45, 302),
          entry("e", 50), entry("y", 55, 404), entry("f", 60), entry("g", 70, 500)},
         {"a", "b", "c", "d", "x", "e", "y", "f", "g"},
         {"insert 6-8", "reload 4-8", "reload 1-1"}},
        {"one late row",
         false,
         {entry("a", 10), entry("b", 20, 201), entry("c", 30), entry("d", 40), entry("x", 45, 302),
          entry("e", 50), entry("f", 60)},
         {"a", "b", "c", "d", "x", "e", "f"},
         {"insert 4-4", "reload 1-1"}},
    };
    build(before);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        show(before, {"a", "b", "c", "d", "e", "f"});
        events->log.clear();
        if (c.answerInEarlierPush) {
            setStoreEntries(bAnswered); // the table shows both pushes in one update
        }
        show(c.after, c.shown);
        EXPECT_EQ(events->log, c.events);
        for (int row = 0; row < c.after.size(); ++row) {
            EXPECT_EQ(model().data(model().index(row, trafficColumnIndex(TrafficColumn::code))).toString(),
                      TrafficTableRow::textsFor(c.after[row]).statusCode)
                << c.shown[row].toStdString();
        }
    }
}

// Each new list is compared with the rows shown: rows appended at the end, a row redrawn in place, nothing at
// all, or the rows rebuilt from the first one that holds another exchange, even when both ends still match.
TEST_F(TrafficTableModelTest, EachNewListChangesOnlyTheRowsThatDiffer) {
    build({entry("a", 1), entry("b", 2, std::nullopt), entry("c", 3)});
    const struct {
        const char* what;
        QList<TrafficEntry> list;
        QStringList shown;
        QStringList events;
    } steps[] = {
        {"growth at the end",
         {entry("a", 1), entry("b", 2, std::nullopt), entry("c", 3), entry("d", 4), entry("e", 5)},
         {"a", "b", "c", "d", "e"},
         {"insert 3-4"}},
        {"b answered",
         {entry("a", 1), entry("b", 2, 201), entry("c", 3), entry("d", 4), entry("e", 5)},
         {"a", "b", "c", "d", "e"},
         {"reload 1-1"}},
        {"the same again",
         {entry("a", 1), entry("b", 2, 201), entry("c", 3), entry("d", 4), entry("e", 5)},
         {"a", "b", "c", "d", "e"},
         {}},
        {"another exchange in the middle",
         {entry("a", 1), entry("x", 2), entry("c", 3), entry("d", 4), entry("e", 5)},
         {"a", "x", "c", "d", "e"},
         {"reload 1-4"}},
        {"growth whose leading rows no longer line up",
         {entry("a", 1), entry("y", 2, 404), entry("c", 3), entry("d", 4), entry("e", 5), entry("f", 6)},
         {"a", "y", "c", "d", "e", "f"},
         {"insert 5-5", "reload 1-5"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        events->log.clear();
        show(step.list, step.shown);
        EXPECT_EQ(events->log, step.events);
        for (int row = 0; row < step.list.size(); ++row) {
            EXPECT_EQ(model().data(model().index(row, trafficColumnIndex(TrafficColumn::code))).toString(),
                      TrafficTableRow::textsFor(step.list[row]).statusCode)
                << step.shown[row].toStdString();
        }
    }
}

TEST_F(TrafficTableModelTest, AResponseArrivingRedrawsOnlyItsRow) {
    build({entry("a", 1), entry("b", 2, std::nullopt), entry("c", 3), entry("d", 4), entry("e", 5),
           entry("f", 6)});
    setStoreEntries(
        {entry("a", 1), entry("b", 2, 201), entry("c", 3), entry("d", 4), entry("e", 5), entry("f", 6)});
    ASSERT_TRUE(waitUntil([&] { return !events->log.isEmpty(); }));
    settle();
    EXPECT_EQ(events->log, QStringList{"reload 1-1"});
    EXPECT_EQ(model().data(model().index(1, trafficColumnIndex(TrafficColumn::code))).toString(), "201");
}

TEST_F(TrafficTableModelTest, ARedrawWithoutNamedRowsReloadsOnlyTheVisibleRows) {
    QList<TrafficEntry> entries;
    QStringList ids;
    for (int i = 0; i < 12; ++i) {
        entries << entry(QStringLiteral("e%1").arg(i), quint64(i + 1));
        ids << QStringLiteral("e%1").arg(i);
    }
    build(entries);
    table->show();
    ASSERT_TRUE(waitUntil([&] { return table->isVisible(); }));
    // A change of the interception rules redraws every row without naming any.
    services.app.certificates().interception().setPatterns({QStringLiteral("api.example.com")});
    ASSERT_TRUE(waitUntil([&] { return !events->log.isEmpty(); }));
    settle();
    for (const QString& event : events->log) {
        EXPECT_TRUE(event.startsWith("reload 0-")) << event.toStdString();
        EXPECT_NE(event, "reload 0-11") << "rows below the viewport are not redrawn";
    }
    EXPECT_EQ(shownIds(model()), ids);
}

// What the table's viewport painted since the last clear.
class ViewportPaints : public QObject {
public:
    explicit ViewportPaints(QWidget* viewport) { viewport->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent*>(event)->region();
        }
        return false;
    }
    QRegion painted;
};

TEST_F(TrafficTableModelTest, OnlyChangesToTheRowsOnScreenArePainted) {
    QList<TrafficEntry> entries;
    for (int i = 0; i < 12; ++i) {
        entries << entry(QStringLiteral("e%1").arg(i), quint64(i + 1),
                         i == 1 || i == 10 ? std::nullopt : std::optional<quint16>(200));
    }
    build(entries);
    table->show();
    ASSERT_TRUE(waitUntil([&] { return table->isVisible(); }));
    settle();
    ViewportPaints paints(table->viewport());
    const QRect rowOnScreen = table->visualRect(model().index(1, 0));
    struct Case {
        const char* what;
        std::function<void(QList<TrafficEntry>&)> change;
        bool paintsRowOnScreen;
    };
    const Case cases[] = {
        {"a new exchange below the screen",
         [](QList<TrafficEntry>& list) { list << entry(QStringLiteral("new"), 100); }, false},
        {"a response for a row below the screen",
         [](QList<TrafficEntry>& list) { list[10] = entry(QStringLiteral("e10"), 11, 201); }, false},
        {"a response for a row on screen",
         [](QList<TrafficEntry>& list) { list[1] = entry(QStringLiteral("e1"), 2, 404); }, true},
    };
    for (const Case& c : cases) {
        paints.painted = QRegion();
        c.change(entries);
        setStoreEntries(entries);
        ASSERT_TRUE(waitUntil([&] { return model().rowCount() == entries.size(); })) << c.what;
        settle();
        QCoreApplication::processEvents();
        EXPECT_EQ(paints.painted.intersects(rowOnScreen), c.paintsRowOnScreen) << c.what;
        if (!c.paintsRowOnScreen) {
            EXPECT_TRUE(paints.painted.isEmpty()) << c.what;
        }
    }
    EXPECT_EQ(model().data(model().index(1, trafficColumnIndex(TrafficColumn::code))).toString(), "404");
    EXPECT_EQ(model().data(model().index(10, trafficColumnIndex(TrafficColumn::code))).toString(), "201");
    EXPECT_EQ(model().rowCount(), 13);
    // Scrolled to the end, the new row is the last one on screen.
    EXPECT_EQ(table->verticalScrollBar()->maximum(),
              13 * TrafficListTableView::rowHeight - table->viewport()->height());
}

TEST_F(TrafficTableModelTest, SortTogglesRetitleHeadersAndKeepTheSelectedEntrySelected) {
    build({entry("a", 1, 500), entry("b", 2, 200), entry("c", 3, 404)});
    table->selectRow(0); // entry a
    ASSERT_TRUE(
        waitUntil([&] { return viewModel->selectedEntry() && viewModel->selectedEntry()->id == "a"; }));
    QSignalSpy resets(&model(), &QAbstractItemModel::modelReset);

    auto headers = [&] {
        QStringList titles;
        for (int i = 0; i < model().columnCount(); ++i) {
            titles << model().headerData(i, Qt::Horizontal).toString();
        }
        return titles;
    };
    const int codeSection = trafficColumnIndex(TrafficColumn::code);
    table->horizontalHeader()->sectionClicked(codeSection);
    ASSERT_TRUE(waitUntil([&] { return headers().at(codeSection) == QStringLiteral("Code \u2191"); }));
    settle();
    EXPECT_EQ(headers(),
              (QStringList{"", "URL", "Client", "Method", "Status", QStringLiteral("Code \u2191"), "Time"}));
    EXPECT_EQ(shownIds(model()), (QStringList{"b", "c", "a"}));
    ASSERT_EQ(table->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(table->selectionModel()->selectedRows().first().row(), 2) << "the selection follows its entry";

    table->horizontalHeader()->sectionClicked(codeSection);
    ASSERT_TRUE(waitUntil([&] { return headers().at(codeSection) == QStringLiteral("Code \u2193"); }));
    table->horizontalHeader()->sectionClicked(trafficColumnIndex(TrafficColumn::status));
    ASSERT_TRUE(waitUntil(
        [&] { return headers().at(trafficColumnIndex(TrafficColumn::status)) == QStringLiteral("\u2191"); }));
    EXPECT_EQ(headers().at(codeSection), "Code");

    // URL and Status cannot be sorted.
    const TrafficListSortMode before = viewModel->listSortMode();
    table->horizontalHeader()->sectionClicked(trafficColumnIndex(TrafficColumn::url));
    table->horizontalHeader()->sectionClicked(trafficColumnIndex(TrafficColumn::statusText));
    settle();
    EXPECT_TRUE(viewModel->listSortMode() == before);
    EXPECT_EQ(resets.count(), 0);
}

TEST_F(TrafficTableModelTest, SelectionFlowsBothWays) {
    build({entry("a", 1), entry("b", 2), entry("c", 3)});
    table->selectRow(1);
    ASSERT_TRUE(
        waitUntil([&] { return viewModel->selectedEntry() && viewModel->selectedEntry()->id == "b"; }));

    viewModel->selectEntry(viewModel->rowEntry(2));
    ASSERT_TRUE(waitUntil([&] {
        const auto rows = table->selectionModel()->selectedRows();
        return rows.size() == 1 && rows.first().row() == 2;
    }));

    viewModel->selectEntry(std::nullopt);
    EXPECT_TRUE(waitUntil([&] { return !table->selectionModel()->hasSelection(); }));
}

// Filtering never hands the selection to another exchange: the selected one stays selected while it is
// listed, and nothing is selected once it is not.
TEST_F(TrafficTableModelTest, FilteringKeepsTheSelectedExchangeOrSelectsNothing) {
    const struct {
        const char* what;
        QString select;
        QString search;
        bool errorsOnly;
        QStringList shown;
        QString selected; // empty: nothing
    } cases[] = {
        {"search leaves rows before it", "c", "h:l", false, {"a", "d"}, ""},
        {"search keeps it in a new row", "d", "h:l", false, {"a", "d"}, "d"},
        {"search keeps it in its row", "a", "h:alpha", false, {"a"}, "a"},
        {"search leaves rows after it", "a", "h:delta", false, {"d"}, ""},
        {"filter type leaves one row before it", "d", "", true, {"b"}, ""},
    };
    build({makeTrafficEntry("a", 1, 200, "alpha.test"), makeTrafficEntry("b", 2, 500, "beta.test"),
           makeTrafficEntry("c", 3, 200, "gamma.test"), makeTrafficEntry("d", 4, 200, "delta.test")});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        viewModel->setSearchText(QString());
        services.app.sidebar().filters().setFilterType(FilterManager::FilterType::all);
        ASSERT_TRUE(waitUntil([&] { return model().rowCount() == 4; }));
        settle();
        table->selectRow(int(QStringList({"a", "b", "c", "d"}).indexOf(c.select)));
        ASSERT_TRUE(waitUntil(
            [&] { return viewModel->selectedEntry() && viewModel->selectedEntry()->id == c.select; }));
        settle();

        viewModel->setSearchText(c.search);
        if (c.errorsOnly) {
            services.app.sidebar().filters().setFilterType(FilterManager::FilterType::errors);
        }
        ASSERT_TRUE(waitUntil([&] { return shownIds(model()) == c.shown; }))
            << shownIds(model()).join(',').toStdString();
        settle();
        QStringList tableSelection;
        for (const QModelIndex& index : table->selectionModel()->selectedRows()) {
            tableSelection << shownIds(model()).at(index.row());
        }
        EXPECT_EQ(tableSelection, c.selected.isEmpty() ? QStringList() : QStringList{c.selected});
        EXPECT_EQ(viewModel->selectedEntry() ? viewModel->selectedEntry()->id.text() : QString(), c.selected);
    }
}

TEST_F(TrafficTableModelTest, CellsShowTheRowsTexts) {
    TrafficEntry pending = makeTrafficEntry("p", 10, std::nullopt, "cdn.example.org", "/lib.js", "POST");
    TrafficEntry failed = makeTrafficEntry("f", 20, 0);
    failed.response->statusText = QStringLiteral("SSL handshake failed: unknown CA");
    // The proxy's answer when the origin's certificate comes from an authority nobody trusts yet.
    TrafficEntry untrusted = makeTrafficEntry("u", 30, 502, "dev.internal", "/api");
    untrusted.response->statusText = QStringLiteral("Untrusted Certificate");
    TrafficEntry gateway = makeTrafficEntry("g", 40, 502, "down.example.org", "/api");
    gateway.response->statusText = QStringLiteral("Bad Gateway");
    build({pending, failed, untrusted, gateway});
    auto cell = [&](int row, int column, int role = Qt::DisplayRole) {
        return model().data(model().index(row, column), role);
    };
    EXPECT_EQ(cell(0, trafficColumnIndex(TrafficColumn::url)).toString(), "https://cdn.example.org/lib.js");
    EXPECT_EQ(cell(0, trafficColumnIndex(TrafficColumn::method)).toString(), "POST");
    EXPECT_EQ(cell(0, trafficColumnIndex(TrafficColumn::status)).toString(), QStringLiteral("\u25CF"));
    EXPECT_EQ(cell(0, trafficColumnIndex(TrafficColumn::status), Qt::ToolTipRole).toString(),
              "HTTP outcome (color follows status). Not a breakpoint.");
    EXPECT_EQ(cell(1, trafficColumnIndex(TrafficColumn::status), Qt::ToolTipRole).toString(),
              "SSL handshake failed: unknown CA");
    const QString hint =
        QString::fromUtf8("The certificate of dev.internal is not trusted. If it comes from a "
                          "certificate authority of your own (a company or mkcert CA), add that "
                          "authority in Setup \u2192 Custom Certificates.");
    EXPECT_EQ(cell(2, trafficColumnIndex(TrafficColumn::statusText)).toString(), "Untrusted Certificate");
    EXPECT_EQ(cell(2, trafficColumnIndex(TrafficColumn::statusText), Qt::ToolTipRole).toString(), hint);
    EXPECT_EQ(cell(2, trafficColumnIndex(TrafficColumn::status), Qt::ToolTipRole).toString(), hint);
    EXPECT_EQ(cell(3, trafficColumnIndex(TrafficColumn::statusText)).toString(), "Bad Gateway");
    EXPECT_FALSE(cell(3, trafficColumnIndex(TrafficColumn::statusText), Qt::ToolTipRole).isValid());
    EXPECT_EQ(cell(0, trafficColumnIndex(TrafficColumn::time), Qt::TextAlignmentRole).toInt() &
                  Qt::AlignHorizontal_Mask,
              int(Qt::AlignRight));
    EXPECT_EQ(
        cell(0, trafficColumnIndex(TrafficColumn::time), TrafficTableModel::BreakpointGlyphRole).toString(),
        "");
}

// Rules on the request body: a compact row carries none, so its full copy is read off the main thread and
// the row marked once it arrives; a row that carries its body is judged at once, without a read.
TEST_F(TrafficTableModelTest, BodyRulesMarkCompactRowsOnceTheirFullCopyIsRead) {
    const QHash<QString, QByteArray> bodies = {{"login", R"({"op":"Login"})"},
                                               {"logout", R"({"op":"Logout"})"}};
    FakeCore::instance().setHandler("ostrevo_get_entry",
                                    [bodies](const FakeCore::Args& args) -> std::optional<std::string> {
                                        const QString id = QString::fromStdString(args.at(0).value());
                                        TrafficEntry full = makeTrafficEntry(id, 1);
                                        full.request.body = bodies.value(id);
                                        return full.toJson().dump();
                                    });
    // Made here: the core holds no copy, the feed holds it in full.
    TrafficEntry carried = entry("carried", 3);
    carried.request.body = R"({"op":"Login"})";
    build({entry("login", 1), entry("logout", 2)});
    proxy().insertLocalEntries({carried});
    ASSERT_TRUE(waitUntil([&] { return model().rowCount() == 3; }));

    RequestMapping mapping;
    mapping.id = QStringLiteral("m1");
    mapping.method = QStringLiteral("GET");
    mapping.url = QStringLiteral("https://api.example.com/v1/items");
    mapping.host = QStringLiteral("api.example.com");
    mapping.path = QStringLiteral("/v1/items");
    mapping.bodyPattern = QStringLiteral(R"("op":"Login")");
    services.app.mapping().mapLocal().setRequestMappings({mapping});
    BreakpointRule onBody;
    onBody.id = QStringLiteral("r1");
    onBody.name = QStringLiteral("login");
    onBody.conditions.bodyPattern = QStringLiteral(R"("op":"Login")");
    services.app.breakpoints().bridge().replaceRules({onBody});

    auto marks = [&](int row) {
        const TrafficTableRow* record = model().rowAt(row);
        return std::pair(record->has(RowIndicator::mapLocalMapping),
                         record->has(RowIndicator::breakpointRule));
    };
    ASSERT_TRUE(waitUntil([&] { return marks(0) == std::pair(true, true); }));
    settle();
    EXPECT_EQ(marks(1), std::pair(false, false)) << "its full copy holds another body";
    EXPECT_EQ(marks(2), std::pair(true, true));
    QStringList read;
    for (const auto& call : FakeCore::instance().callsTo("ostrevo_get_entry")) {
        read << QString::fromStdString(call.args.at(0).value_or(""));
    }
    read.removeDuplicates();
    read.sort();
    EXPECT_EQ(read, (QStringList{"login", "logout"}));
    EXPECT_EQ(model()
                  .data(model().index(0, trafficColumnIndex(TrafficColumn::time)),
                        TrafficTableModel::BreakpointGlyphRole)
                  .toString(),
              QStringLiteral("smallcircle.filled.circle"));
}

TEST_F(TrafficTableModelTest, ARowChangedInWhatOneColumnShowsIsRedrawnWithTheChange) {
    build({entry("a", 10000000), entry("b", 20000000), entry("c", 40000000)});
    const auto cellLooks = [&](int column) {
        const QModelIndex cell = model().index(1, column);
        return QStringList{cell.data().toString(), cell.data(Qt::ToolTipRole).toString(),
                           cell.data(TrafficTableModel::ColorNameRole).toString()};
    };
    for (const ShownChange& c : shownChanges()) {
        SCOPED_TRACE(c.what);
        const int column = trafficColumnIndex(c.column);
        const TrafficEntry before = shownChangeBase(QStringLiteral("b"), 20000000, c);
        show({entry("a", 10000000), before, entry("c", 40000000)}, {"a", "b", "c"});
        const QStringList looksBefore = cellLooks(column);
        events->log.clear();

        TrafficEntry after = before;
        c.change(after);
        setStoreEntries({entry("a", 10000000), after, entry("c", 40000000)});
        ASSERT_TRUE(waitUntil([&] { return cellLooks(column) != looksBefore; }))
            << looksBefore.join(" | ").toStdString();
        settle();
        EXPECT_EQ(events->log, QStringList{"reload 1-1"});
        EXPECT_EQ(shownIds(model()), (QStringList{"a", "b", "c"}));
    }
}

TEST_F(TrafficTableModelTest, EachColumnHeaderSortsByItsKeyOrLeavesTheOrder) {
    // Capture order b, c, a; each sortable column orders them another way.
    EntryFields a{.id = "a", .timestamp = 3000, .status = std::nullopt, .method = "GET", .appName = "Mail"};
    EntryFields b{.id = "b", .timestamp = 1000, .status = 404, .method = "DELETE", .appName = "Zed"};
    EntryFields c{.id = "c", .timestamp = 2000, .status = 200, .method = "POST", .appName = "curl"};
    build({makeEntry(a), makeEntry(b), makeEntry(c)});
    const struct {
        TrafficColumn column;
        QStringList shown; // after a click on its header, from the order before
    } clicks[] = {
        {TrafficColumn::status, {"a", "c", "b"}}, // pending, green, orange
        {TrafficColumn::url, {"a", "c", "b"}},    // no sort key: the order stays
        {TrafficColumn::client, {"c", "a", "b"}}, // curl, Mail, Zed
        {TrafficColumn::method, {"b", "a", "c"}}, // DELETE, GET, POST
        {TrafficColumn::statusText, {"b", "a", "c"}},
        {TrafficColumn::code, {"c", "b", "a"}}, // 200, 404, pending
        {TrafficColumn::time, {"b", "c", "a"}},
    };
    ASSERT_EQ(std::size(clicks), trafficColumns().size());
    for (const auto& click : clicks) {
        const TrafficColumnSpec& columnDef = trafficColumn(click.column);
        SCOPED_TRACE(trafficColumnIndex(columnDef.id));
        const TrafficListSortMode before = viewModel->listSortMode();
        table->horizontalHeader()->sectionClicked(trafficColumnIndex(columnDef.id));
        const TrafficListSortMode expected =
            columnDef.sortKey ? TrafficListSortMode::sorted(columnDef.id, true) : before;
        ASSERT_TRUE(waitUntil([&] { return model().lastListSortMode() == expected; }));
        ASSERT_TRUE(waitUntil([&] { return shownIds(model()) == click.shown; }))
            << shownIds(model()).join(',').toStdString();
        const QString title = model().headerData(trafficColumnIndex(columnDef.id), Qt::Horizontal).toString();
        EXPECT_EQ(title.endsWith(QStringLiteral("\u2191")), columnDef.sortKey != nullptr)
            << title.toStdString();
    }
}

// A rule on the request body over a long list: only the rows on screen and a page around them have their full
// copies read, never the whole list; a row scrolled to later is read and marked then.
TEST_F(TrafficTableModelTest, BodyRulesReadTheFullCopiesOfTheRowsOnScreenOnly) {
    FakeCore::instance().setHandler(
        "ostrevo_get_entry", [](const FakeCore::Args& args) -> std::optional<std::string> {
            TrafficEntry full = makeTrafficEntry(QString::fromStdString(args.at(0).value()), 1);
            full.request.body = R"({"op":"Login"})";
            return full.toJson().dump();
        });
    QList<TrafficEntry> entries;
    for (int i = 0; i < 600; ++i) {
        entries.append(entry(QStringLiteral("e%1").arg(i, 3, 10, QLatin1Char('0')), quint64(i + 1)));
    }
    build(entries);
    RequestMapping mapping;
    mapping.id = QStringLiteral("m1");
    mapping.method = QStringLiteral("GET");
    mapping.url = QStringLiteral("https://api.example.com/v1/items");
    mapping.host = QStringLiteral("api.example.com");
    mapping.path = QStringLiteral("/v1/items");
    mapping.bodyPattern = QStringLiteral(R"("op":"Login")");
    services.app.mapping().mapLocal().setRequestMappings({mapping});
    const auto marked = [&](int row) { return model().rowAt(row)->has(RowIndicator::mapLocalMapping); };
    ASSERT_TRUE(waitUntil([&] { return marked(0); }));
    settle();
    const auto readIds = [] {
        QStringList read;
        for (const auto& call : FakeCore::instance().callsTo("ostrevo_get_entry")) {
            read << QString::fromStdString(call.args.at(0).value_or(""));
        }
        read.removeDuplicates();
        return read;
    };
    const QStringList first = readIds();
    EXPECT_LT(first.size(), 100) << "read " << first.size() << " of 600";
    EXPECT_FALSE(first.contains(QStringLiteral("e599")));
    EXPECT_FALSE(marked(599));

    table->scrollToBottom();
    ASSERT_TRUE(waitUntil([&] { return marked(599); }));
    EXPECT_TRUE(readIds().contains(QStringLiteral("e599")));
    EXPECT_LT(readIds().size(), 200);
}
