#include "MainWindowTestSupport.h"

#include "Breakpoints/BreakpointsServices.h"
#include "Certificates/CertificatesServices.h"
#include "Mapping/MappingServices.h"
#include "Sidebar/SidebarServices.h"
#include "Traffic/CurlCommand.h"
#include "TrafficList/Table/TrafficListTableView.h"
#include "TrafficList/Table/TrafficTableContextMenu.h"
#include "TrafficList/Table/TrafficTableModel.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>

namespace {

// An item's title as the menu draws it: "&&" is one ampersand, a single "&" marks the shortcut letter.
QString shownText(const QAction* action) {
    const QString text = action->text();
    QString shown;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) {
            ++i;
        }
        shown += text[i];
    }
    return shown;
}

// One line per item: "-" for a separator, the title otherwise, "(disabled)" after a disabled one, and the
// submenu's titles in brackets.
QStringList describe(const QMenu& menu) {
    QStringList lines;
    for (QAction* action : menu.actions()) {
        if (action->isSeparator()) {
            lines << QStringLiteral("-");
            continue;
        }
        QString line = shownText(action);
        if (!action->isEnabled()) {
            line += QStringLiteral(" (disabled)");
        }
        if (action->menu()) {
            QStringList inner;
            for (QAction* sub : action->menu()->actions()) {
                inner << shownText(sub);
            }
            line += QStringLiteral(" [") + inner.join(QStringLiteral(", ")) + QLatin1Char(']');
        }
        lines << line;
    }
    return lines;
}

QAction* findAction(const QMenu& menu, const QString& title) {
    for (QAction* action : menu.actions()) {
        if (shownText(action) == title) {
            return action;
        }
        if (action->menu()) {
            if (QAction* inner = findAction(*action->menu(), title)) {
                return inner;
            }
        }
    }
    return nullptr;
}

class ContextMenuTest : public MainWindowFixture {
protected:
    void build(const QList<TrafficEntry>& entries) {
        setStoreEntries(entries);
        viewModel = std::make_unique<TrafficListViewModel>(trafficListServices());
        table = std::make_unique<TrafficListTableView>(viewModel.get());
        settle();
        ASSERT_TRUE(waitUntil([&] { return table->trafficModel()->rowCount() == entries.size(); }));
    }

    void TearDown() override {
        table.reset();
        viewModel.reset();
        QGuiApplication::clipboard()->clear();
        MainWindowFixture::TearDown();
    }

    QMenu& menuFor(int row) { return *table->menuForRow(row); }

    std::unique_ptr<TrafficListViewModel> viewModel;
    std::unique_ptr<TrafficListTableView> table;
};

const QStringList plainRowMenu = {"Repeat",
                                  "Copy URL",
                                  "Copy cURL",
                                  "-",
                                  "Enable SSL proxying for this host",
                                  "-",
                                  "Pin Domain",
                                  "-",
                                  "Add Breakpoint [Request only, Response only, Request & response]",
                                  "-",
                                  QString::fromUtf8("Map to Local\u2026"),
                                  QStringLiteral("Map Remote\u2026"),
                                  "-",
                                  QStringLiteral("Block this Request\u2026"),
                                  QStringLiteral("Rewrite this Request\u2026")};

} // namespace

TEST_F(ContextMenuTest, PlainRowOffersEveryActionInOrder) {
    build({makeTrafficEntry("a", 1)});
    EXPECT_EQ(describe(menuFor(0)), plainRowMenu);
    // Items that act on the exchange carry a copy of it.
    const auto carried = TrafficTableContextMenu::carriedEntry(findAction(menuFor(0), "Copy URL"));
    ASSERT_TRUE(carried.has_value());
    EXPECT_EQ(carried->id, "a");
}

TEST_F(ContextMenuTest, NoRowUnderTheMouseMeansNoMenu) {
    build({makeTrafficEntry("a", 1)});
    EXPECT_TRUE(menuFor(1).actions().isEmpty());
    EXPECT_TRUE(menuFor(-1).actions().isEmpty());
}

TEST_F(ContextMenuTest, InterceptionItemFollowsTheRules) {
    TrafficEntry blankHost = makeTrafficEntry("blank", 2);
    blankHost.host = QStringLiteral("  ");
    build({makeTrafficEntry("a", 1), blankHost});
    SslMitmRulesManager& ssl = services.app.certificates().interception();

    // A blank host gets no interception item: two separators in a row.
    QStringList blankMenu = describe(menuFor(1));
    EXPECT_EQ(blankMenu.mid(3, 3), (QStringList{"-", "-", "Pin Domain"}));

    ssl.setPatterns({QStringLiteral("API.example.com")});
    EXPECT_EQ(describe(menuFor(0)).at(4), "Stop SSL proxying for this host");

    ssl.setPatterns({QStringLiteral("*.example.com")});
    EXPECT_EQ(describe(menuFor(0)).at(4), "Decrypting via pattern (edit in Settings) (disabled)");

    ssl.setMode(SslMitmRulesManager::Mode::allExceptPatterns);
    ssl.setPatterns({});
    EXPECT_EQ(describe(menuFor(0)).at(4), "Decrypting via pattern (edit in Settings) (disabled)");

    ssl.setPatterns({QStringLiteral("api.example.com")});
    EXPECT_EQ(describe(menuFor(0)).at(4), "Enable SSL proxying for this host");
}

TEST_F(ContextMenuTest, PinnedRowOffersOneUnpinPerPattern) {
    build({makeTrafficEntry("a", 1)});
    pinPattern(services.app.sidebar().pins(), "p1", "api.example.com");
    pinPattern(services.app.sidebar().pins(), "p2", "api.example.com");
    pinPattern(services.app.sidebar().pins(), "p3", "other.example.com");
    ASSERT_TRUE(waitUntil([&] { return table->trafficModel()->rowAt(0)->has(RowIndicator::pinned); }));

    QMenu& menu = menuFor(0);
    EXPECT_EQ(describe(menu).mid(6, 3), (QStringList{"Unpin api.example.com", "Unpin api.example.com", "-"}));

    // Each removes only its own pattern.
    QList<QAction*> unpins;
    for (QAction* action : menu.actions()) {
        if (action->text().startsWith("Unpin ")) {
            unpins << action;
        }
    }
    ASSERT_EQ(unpins.size(), 2);
    EXPECT_EQ(unpins[1]->data().toString(), "p2");
    FakeCore::instance().setStatus("ostrevo_unpin_pattern", 0);
    unpins[1]->trigger();
    ASSERT_TRUE(waitUntil([&] { return services.app.sidebar().pins().pinnedPatterns().size() == 2; }));
    QStringList left;
    for (const auto& pattern : services.app.sidebar().pins().pinnedPatterns()) {
        left << pattern.id;
    }
    EXPECT_EQ(left, (QStringList{"p1", "p3"}));
    const auto calls = FakeCore::instance().callsTo("ostrevo_unpin_pattern");
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().args.at(0), std::optional<std::string>("p2"));
}

TEST_F(ContextMenuTest, RuleStateChangesBreakpointAndMapLocalItems) {
    build({makeTrafficEntry("a", 1)});
    BreakpointRule onHost;
    onHost.id = QStringLiteral("r1");
    onHost.name = QStringLiteral("n");
    onHost.conditions.host = QStringLiteral("api.example.com");
    services.app.breakpoints().bridge().replaceRules({onHost});
    RequestMapping mapping;
    mapping.id = QStringLiteral("m1");
    mapping.method = QStringLiteral("GET");
    mapping.url = QStringLiteral("https://api.example.com/v1/items");
    mapping.host = QStringLiteral("api.example.com");
    mapping.path = QStringLiteral("/v1/items");
    services.app.mapping().mapLocal().setRequestMappings({mapping});
    ASSERT_TRUE(
        waitUntil([&] { return table->trafficModel()->rowAt(0)->has(RowIndicator::mapLocalMapping); }));

    const QStringList menu = describe(menuFor(0));
    EXPECT_EQ(menu.mid(8, 5), (QStringList{"Remove Breakpoint", "-", "Remove Local Map", "Edit Map Local",
                                           QStringLiteral("Map Remote\u2026")}));

    findAction(menuFor(0), "Remove Breakpoint")->trigger();
    const auto removed = FakeCore::instance().callsTo("ostrevo_remove_breakpoint_rule");
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed.front().args.at(0), std::optional<std::string>("r1"));
}

// The row menu shows a symbol beside every item or beside none: here beside every one, whatever the row's
// rules add or take away; the breakpoint submenu's choices show none.
TEST_F(ContextMenuTest, EveryItemOfTheRowMenuShowsASymbol) {
    build({makeTrafficEntry("a", 1)});
    const auto withoutSymbol = [&] {
        QStringList missing;
        for (const QAction* action : menuFor(0).actions()) {
            if (!action->isSeparator() && action->icon().isNull()) {
                missing << shownText(action);
            }
            if (action->menu()) {
                for (const QAction* choice : action->menu()->actions()) {
                    if (!choice->icon().isNull()) {
                        missing << QStringLiteral("(a choice with one) ") + shownText(choice);
                    }
                }
            }
        }
        return missing;
    };
    EXPECT_EQ(withoutSymbol(), QStringList()) << "a plain row";

    pinPattern(services.app.sidebar().pins(), "p1", "api.example.com");
    BreakpointRule onHost;
    onHost.id = QStringLiteral("r1");
    onHost.name = QStringLiteral("n");
    onHost.conditions.host = QStringLiteral("api.example.com");
    services.app.breakpoints().bridge().replaceRules({onHost});
    RequestMapping mapping;
    mapping.id = QStringLiteral("m1");
    mapping.method = QStringLiteral("GET");
    mapping.url = QStringLiteral("https://api.example.com/v1/items");
    mapping.host = QStringLiteral("api.example.com");
    mapping.path = QStringLiteral("/v1/items");
    services.app.mapping().mapLocal().setRequestMappings({mapping});
    services.app.certificates().interception().setPatterns({QStringLiteral("*.example.com")});
    ASSERT_TRUE(waitUntil([&] {
        const TrafficTableRow* row = table->trafficModel()->rowAt(0);
        return row->has(RowIndicator::mapLocalMapping) && row->has(RowIndicator::pinned);
    }));
    ASSERT_TRUE(describe(menuFor(0)).contains("Remove Breakpoint"));
    EXPECT_EQ(withoutSymbol(), QStringList()) << "a row with every kind of rule";
}

TEST_F(ContextMenuTest, CopyActionsPutTheCoresCopyOnTheClipboard) {
    build({makeTrafficEntry("a", 1)});
    QMenu& menu = menuFor(0);
    QAction* copyUrl = findAction(menu, "Copy URL");
    QAction* copyCurl = findAction(menu, "Copy cURL");

    // The core has no fuller copy: the list's copy is used.
    // The core's copy is read off the main thread; the clipboard changes when it arrives.
    auto clipboardBecomes = [](const QString& text) {
        return waitUntil([&] { return QGuiApplication::clipboard()->text() == text; });
    };
    FakeCore::instance().setReply("ostrevo_get_entry", std::nullopt);
    copyUrl->trigger();
    EXPECT_TRUE(clipboardBecomes("https://api.example.com/v1/items"));

    // The core's copy carries a header the list's copy lacks; cURL is built from it.
    TrafficEntry full = makeTrafficEntry("a", 1);
    full.request.headers.insert(QStringLiteral("Authorization"), QStringLiteral("Bearer t0k3n"));
    full.request.url = QStringLiteral("https://api.example.com/v1/items?page=2");
    FakeCore::instance().setReply("ostrevo_get_entry", full.toJsonBytes().toStdString());
    copyCurl->trigger();
    EXPECT_TRUE(clipboardBecomes(curlCommand(full.request, full.host, full.scheme)));
    const QString curl = QGuiApplication::clipboard()->text();
    EXPECT_EQ(curl, curlCommand(full.request, full.host, full.scheme));
    EXPECT_TRUE(curl.contains("Bearer t0k3n"));
    EXPECT_TRUE(curl.contains("page=2"));

    copyUrl->trigger();
    EXPECT_TRUE(clipboardBecomes("https://api.example.com/v1/items?page=2"));
    EXPECT_EQ(FakeCore::instance().outstandingAllocations(), 0u);
}

TEST_F(ContextMenuTest, EditorItemsHandTheEntryToTheViewModel) {
    build({makeTrafficEntry("a", 1)});
    const EditorRouter& editors = viewModel->editors();
    auto opened = [&](EditorKind kind) {
        return editors.openRequest() && editors.openRequest()->kind == kind &&
               editors.openRequest()->entry.id == "a";
    };
    findAction(menuFor(0), QStringLiteral("Block this Request\u2026"))->trigger();
    ASSERT_TRUE(editors.openRequest().has_value());
    EXPECT_TRUE(opened(EditorKind::blockRule));
    findAction(menuFor(0), QStringLiteral("Rewrite this Request\u2026"))->trigger();
    EXPECT_TRUE(opened(EditorKind::rewriteRule));
    findAction(menuFor(0), QStringLiteral("Map Remote\u2026"))->trigger();
    EXPECT_TRUE(opened(EditorKind::mapRemote));
    findAction(menuFor(0), QString::fromUtf8("Map to Local\u2026"))->trigger();
    EXPECT_TRUE(opened(EditorKind::mapLocal));
    // Repeat opens with the core's full copy, read off the main thread.
    findAction(menuFor(0), "Repeat")->trigger();
    EXPECT_TRUE(waitUntil([&] { return opened(EditorKind::requestComposer); }));
}

TEST_F(ContextMenuTest, EnablingInterceptionAddsTheHost) {
    build({makeTrafficEntry("a", 1, 200, "Shop.Example.com")});
    findAction(menuFor(0), "Enable SSL proxying for this host")->trigger();
    EXPECT_EQ(services.app.certificates().interception().patterns(), QStringList{"shop.example.com"});
    EXPECT_EQ(describe(menuFor(0)).at(4), "Stop SSL proxying for this host");
    findAction(menuFor(0), "Stop SSL proxying for this host")->trigger();
    EXPECT_TRUE(services.app.certificates().interception().patterns().isEmpty());
}
