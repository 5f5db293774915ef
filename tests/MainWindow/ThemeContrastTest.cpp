#include "MainWindowViewsTest.h"

#include "App/AppServices.h"
#include "Breakpoints/BreakpointBridge.h"
#include "Breakpoints/BreakpointRule.h"
#include "Breakpoints/BreakpointsServices.h"
#include "Certificates/CertificatesServices.h"
#include "Certificates/SslMitmRulesManager.h"
#include "Mapping/MapLocalManager.h"
#include "Mapping/MappingServices.h"
#include "Mapping/RequestMapping.h"
#include "RewriteBlock/BlockListManager.h"
#include "RewriteBlock/BlockRule.h"
#include "RewriteBlock/RewriteBlockServices.h"
#include "RewriteBlock/RewriteRule.h"
#include "RewriteBlock/RewriteRulesManager.h"
#include "Scripts/ScriptRule.h"
#include "Scripts/ScriptRulesManager.h"
#include "Scripts/ScriptsServices.h"
#include "TextContrast.h"
#include "ThemePalettes.h"
#include "TrafficList/Table/TrafficListTableView.h"
#include "TrafficList/Table/TrafficTableModel.h"
#include "TrafficList/TrafficListView.h"
#include "Widgets/AppStyle.h"
#include "Widgets/PillButton.h"
#include "Widgets/RailEmptyState.h"
#include "Widgets/RailPanelHeader.h"

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QToolButton>

#include <functional>

namespace {

// Every text the window shows, in the light and the dark theme, read as the user sees it: the colour of its
// glyphs against what lies behind them in the drawn window.
class ThemeContrastTest : public MainWindowViewsTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        // The window as the app draws it, over the palette the desktop hands it.
        AppStyle::install();
        saved = QApplication::palette();
        QApplication::setPalette(GetParam() ? darkThemePalette() : lightThemePalette());
        MainWindowViewsTest::SetUp();
    }

    void TearDown() override {
        MainWindowViewsTest::TearDown();
        QApplication::setPalette(saved);
    }

    // The window with an exchange selected and its inspector open, and one enabled and one disabled rule in
    // every rule panel.
    ContentView& buildFilled(QSize size) {
        fillRules();
        ContentView& view = build(size);
        TrafficEntry entry = withResponse(makeTrafficEntry("a", 1));
        entry.request.headers.insert(QStringLiteral("User-Agent"), QStringLiteral("curl/8.5"));
        entry.request.headers.insert(QStringLiteral("Accept"), QStringLiteral("application/json"));
        setStoreEntries({entry, makeTrafficEntry("b", 2)});
        TrafficListView& list = *view.trafficListView();
        EXPECT_TRUE(waitUntil([&] { return list.table()->trafficModel()->rowCount() == 2; }));
        list.table()->selectRow(0);
        EXPECT_TRUE(waitUntil([&] { return list.showDetailPanel(); }));
        settle();
        return view;
    }

    void fillRules() {
        AppServices& app = services.app;
        QList<BlockRule> blocks;
        QList<RewriteRule> rewrites;
        QList<RequestMapping> mocks;
        QList<BreakpointRule> breakpoints;
        QList<ScriptRule> scripts;
        for (const bool enabled : {true, false}) {
            const QString n = enabled ? QStringLiteral("1") : QStringLiteral("2");
            blocks.append({QStringLiteral("B") + n, QStringLiteral("Block ") + n, enabled, pattern,
                           QStringLiteral("GET"), BlockRule::BlockAction::statusCode(503)});
            RewriteRule rewrite;
            rewrite.id = QStringLiteral("R") + n;
            rewrite.name = QStringLiteral("Rewrite ") + n;
            rewrite.isEnabled = enabled;
            rewrite.urlPattern = pattern;
            rewrites.append(rewrite);
            RequestMapping mock;
            mock.id = QStringLiteral("M") + n;
            mock.name = QStringLiteral("Mock ") + n;
            mock.method = QStringLiteral("GET");
            mock.host = QStringLiteral("127.0.0.1:8081");
            mock.path = QStringLiteral("/text");
            mock.url = QStringLiteral("http://127.0.0.1:8081/text");
            mock.isEnabled = enabled;
            mock.statusCode = 200;
            mocks.append(mock);
            BreakpointRule breakpoint;
            breakpoint.id = QStringLiteral("P") + n;
            breakpoint.name = QStringLiteral("Pause ") + n;
            breakpoint.isEnabled = enabled;
            breakpoint.conditions.urlPattern = pattern;
            breakpoints.append(breakpoint);
            ScriptRule script;
            script.id = QStringLiteral("S") + n;
            script.name = QStringLiteral("Script ") + n;
            script.isEnabled = enabled;
            script.urlPattern = pattern;
            scripts.append(script);
        }
        app.rewriteBlock().block().setRules(blocks);
        app.rewriteBlock().rewrite().setRules(rewrites);
        app.scripts().rules().replaceAllRules(scripts);
        FakeCore::instance().setReply("ostrevo_get_all_breakpoint_rules",
                                      QString::fromUtf8(BreakpointRule::listToJsonBytes(breakpoints)).toStdString());
        app.breakpoints().bridge().replaceRules(breakpoints);
        FakeCore::instance().setReply("ostrevo_get_all_mappings",
                                      QString::fromUtf8(RequestMapping::listToJsonBytes(mocks)).toStdString());
        app.mapping().mapLocal().replaceMappings(mocks);
        app.certificates().interception().setPatterns({pattern});
    }

    template <typename T> static QList<T*> shown(QWidget* root) {
        QList<T*> visible;
        for (T* widget : root->findChildren<T*>()) {
            if (widget->isVisible()) {
                visible << widget;
            }
        }
        return visible;
    }

    // The texts under root that read below their threshold, with where they are shown.
    QStringList faintTexts(QWidget* root, const QString& where) {
        QApplication::processEvents();
        QStringList faint;
        for (const TextContrast::Reading& reading : TextContrast::readAll(root)) {
            if (reading.ratio < reading.needed) {
                faint << QStringLiteral("%1: \"%2\" (%3) %4 on %5: %6 : 1, needs %7")
                             .arg(where, reading.text.left(40), reading.widget, reading.textColour.name(),
                                  reading.backgroundColour.name())
                             .arg(reading.ratio, 0, 'f', 2)
                             .arg(reading.needed, 0, 'f', 1);
            }
        }
        return faint;
    }

    // The sheet the shown panel's add button opens, checked and closed again.
    QStringList faintTextsInAddSheet(ContentView& view, const QString& where) {
        PillButton* add = nullptr;
        for (RailPanelHeader* header : shown<RailPanelHeader>(&view)) {
            if (header->addButton()->isVisible()) {
                add = header->addButton();
            }
        }
        if (!add) {
            return {};
        }
        add->click();
        QDialog* sheet = nullptr;
        waitUntil([&] {
            for (QDialog* candidate : shown<QDialog>(&view)) {
                sheet = candidate;
            }
            return sheet != nullptr;
        });
        if (!sheet) {
            return {where + QStringLiteral(": no sheet opened")};
        }
        settle();
        QStringList faint = faintTexts(sheet, where + QStringLiteral(" add sheet"));
        sheet->reject();
        waitUntil([&] { return shown<QDialog>(&view).isEmpty(); });
        settle();
        return faint;
    }

    const QString pattern = QStringLiteral("127.0.0.1:8081/text*");
    QPalette saved;
};

TEST_P(ThemeContrastTest, EveryTextReadsAgainstItsBackground) {
    ContentView& view = buildFilled({1200, 800});
    NavigationManager& navigation = services.app.navigation();
    QStringList faint;

    struct Section {
        TrafficRailSection section;
        QString name;
    };
    const QList<Section> sections = {
        {TrafficRailSection::all, "All"},
        {TrafficRailSection::pinned, "Pinned"},
        {TrafficRailSection::sslProxying, "SSL Proxying"},
        {TrafficRailSection::mocks, "Mocks"},
        {TrafficRailSection::breakpoints, "Breakpoints"},
        {TrafficRailSection::rewriteRules, "Rewrite"},
        {TrafficRailSection::blockList, "Block"},
        {TrafficRailSection::scripts, "Scripts"},
        {TrafficRailSection::postman, "API client"},
        {TrafficRailSection::session, "Sessions"},
    };
    for (const Section& s : sections) {
        navigation.setTrafficRailSection(s.section);
        settle();
        faint << faintTexts(&view, s.name);
        faint << faintTextsInAddSheet(view, s.name);
    }

    navigation.setTrafficRailSection(TrafficRailSection::all);
    navigation.setOnboardingPresented(true);
    settle();
    landOnboardingTransition();
    settle();
    faint << faintTexts(&view, QStringLiteral("First-run guide"));
    navigation.setOnboardingPresented(false);
    landOnboardingTransition();

    navigation.setSelectedTab(1);
    settle();
    faint << faintTexts(&view, QStringLiteral("Settings"));

    EXPECT_TRUE(faint.isEmpty()) << (GetParam() ? "dark" : "light") << " theme:\n"
                                 << faint.join(QLatin1Char('\n')).toStdString();
}

// Empty panels show their empty states and their own tips.
TEST_P(ThemeContrastTest, EveryEmptyPanelReadsAgainstItsBackground) {
    ContentView& view = build({1024, 700});
    NavigationManager& navigation = services.app.navigation();
    QStringList faint;
    for (const TrafficRailSection section :
         {TrafficRailSection::pinned, TrafficRailSection::sslProxying, TrafficRailSection::mocks,
          TrafficRailSection::breakpoints, TrafficRailSection::rewriteRules, TrafficRailSection::blockList,
          TrafficRailSection::scripts, TrafficRailSection::postman, TrafficRailSection::session}) {
        navigation.setTrafficRailSection(section);
        settle();
        faint << faintTexts(&view, QStringLiteral("empty section %1").arg(int(section)));
    }
    EXPECT_TRUE(faint.isEmpty()) << (GetParam() ? "dark" : "light") << " theme:\n"
                                 << faint.join(QLatin1Char('\n')).toStdString();
}

// Coloured words (status codes, chips, method badges) take their theme's shade of the hue: each role, found
// where the window shows it, reads at 4.5 : 1 on the pixels drawn behind it.
TEST_P(ThemeContrastTest, EveryColouredTextRoleReadsAgainstItsBackground) {
    fillRules();
    ContentView& view = build({1200, 800});
    QList<TrafficEntry> entries;
    const QList<quint16> statuses = {200, 302, 401, 500};
    for (int i = 0; i < statuses.size(); ++i) {
        entries << withResponse(makeTrafficEntry(QString::number(i), i + 1), statuses[i]);
    }
    setStoreEntries(entries);
    TrafficListView& list = *view.trafficListView();
    ASSERT_TRUE(waitUntil([&] { return list.table()->trafficModel()->rowCount() == 4; }));
    NavigationManager& navigation = services.app.navigation();

    struct Role {
        TrafficRailSection section;
        QString where;
        QString text;
    };
    const QList<Role> roles = {
        {TrafficRailSection::all, "list status 2xx", "200"},
        {TrafficRailSection::all, "list status 3xx", "302"},
        {TrafficRailSection::all, "list status 4xx", "401"},
        {TrafficRailSection::all, "list status 5xx", "500"},
        {TrafficRailSection::sslProxying, "SSL mode chip", "MITM"},
        {TrafficRailSection::sslProxying, "SSL TLS chip", "TLS"},
        {TrafficRailSection::mocks, "mock method chip", "GET"},
        {TrafficRailSection::mocks, "mock status chip", "200"},
        {TrafficRailSection::breakpoints, "breakpoint stage chip", "REQ"},
        {TrafficRailSection::blockList, "block action chip", "503"},
        {TrafficRailSection::blockList, "block method chip", "GET"},
        {TrafficRailSection::scripts, "script stage chip", "REQ"},
    };
    QStringList faint;
    for (const Role& role : roles) {
        navigation.setTrafficRailSection(role.section);
        settle();
        QApplication::processEvents();
        int found = 0;
        for (const TextContrast::Reading& reading : TextContrast::readAll(&view, true)) {
            // A switched-off rule's faded row is the disabled look's to keep readable.
            if (reading.text != role.text || reading.faded) {
                continue;
            }
            ++found;
            if (reading.ratio < reading.needed) {
                faint << QStringLiteral("%1: \"%2\" (%3) %4 on %5: %6 : 1, needs %7")
                             .arg(role.where, reading.text, reading.widget, reading.textColour.name(),
                                  reading.backgroundColour.name())
                             .arg(reading.ratio, 0, 'f', 2)
                             .arg(reading.needed, 0, 'f', 1);
            }
        }
        if (found == 0) {
            faint << role.where + QStringLiteral(": \"") + role.text + QStringLiteral("\" not shown");
        }
    }
    EXPECT_TRUE(faint.isEmpty()) << (GetParam() ? "dark" : "light") << " theme:\n"
                                 << faint.join(QLatin1Char('\n')).toStdString();
}

// Rows made while a sheet or a paused exchange covers the window read as any other once it is gone: the
// cover dims the window, the rows keep their own colours.
TEST_P(ThemeContrastTest, RowsAddedUnderASheetOrOverlayReadOnceItCloses) {
    ContentView& view = build({1200, 800});
    NavigationManager& navigation = services.app.navigation();
    AppServices& app = services.app;
    setStoreEntries({withResponse(makeTrafficEntry("a", 1))});
    TrafficListView& list = *view.trafficListView();
    ASSERT_TRUE(waitUntil([&] { return list.table()->trafficModel()->rowCount() == 1; }));

    struct Cover {
        QString name;
        std::function<void()> open;
        std::function<void()> close;
    };
    QDialog* sheet = nullptr;
    const QList<Cover> covers = {
        {"sheet",
         [&] {
             navigation.setTrafficRailSection(TrafficRailSection::blockList);
             settle();
             for (RailPanelHeader* header : shown<RailPanelHeader>(&view)) {
                 if (header->addButton()->isVisible()) {
                     header->addButton()->click();
                 }
             }
             ASSERT_TRUE(waitUntil([&] {
                 const QList<QDialog*> sheets = shown<QDialog>(&view);
                 sheet = sheets.isEmpty() ? nullptr : sheets.first();
                 return sheet != nullptr;
             }));
         },
         [&] {
             sheet->reject();
             ASSERT_TRUE(waitUntil([&] { return shown<QDialog>(&view).isEmpty(); }));
         }},
        {"paused exchange",
         [&] {
             navigation.setTrafficRailSection(TrafficRailSection::blockList);
             settle();
             ASSERT_TRUE(announcePause(pausedRequest(QStringLiteral("a"))));
         },
         [&] {
             services.app.breakpoints().bridge().replaceActiveBreakpoints({});
             ASSERT_TRUE(waitUntil([&] { return !view.breakpointOverlay(); }));
         }},
    };
    int n = 0;
    for (const Cover& cover : covers) {
        const QString id = QString::number(++n);
        cover.open();
        settle();
        // Made under the cover: a Block rule's row and an SSL pattern's row with its chips.
        app.rewriteBlock().block().setRules(
            {{QStringLiteral("B") + id, QStringLiteral("Block ") + id, true,
              QStringLiteral("cdn.images.test/status/") + id + QLatin1Char('*'), QStringLiteral("GET"),
              BlockRule::BlockAction::statusCode(503)}});
        app.certificates().interception().setPatterns({QStringLiteral("api") + id + QStringLiteral(".test")});
        settle();
        cover.close();
        settle();
        QStringList faint;
        for (const TrafficRailSection section :
             {TrafficRailSection::blockList, TrafficRailSection::sslProxying, TrafficRailSection::all}) {
            navigation.setTrafficRailSection(section);
            settle();
            faint << faintTexts(&view,
                                QStringLiteral("after the %1, section %2").arg(cover.name).arg(int(section)));
        }
        EXPECT_TRUE(faint.isEmpty()) << (GetParam() ? "dark" : "light") << " theme:\n"
                                     << faint.join(QLatin1Char('\n')).toStdString();
    }
}

// A rule row's remove button at rest (no pointer over it, not selected) still stands out at 3 : 1 from its
// row.
TEST_P(ThemeContrastTest, RestingRemoveButtonsReadAtThreeToOne) {
    fillRules();
    ContentView& view = build({1200, 800});
    NavigationManager& navigation = services.app.navigation();
    QStringList faint;
    int seen = 0;
    for (const TrafficRailSection section :
         {TrafficRailSection::sslProxying, TrafficRailSection::mocks, TrafficRailSection::breakpoints,
          TrafficRailSection::rewriteRules, TrafficRailSection::blockList}) {
        navigation.setTrafficRailSection(section);
        settle();
        QCursor::setPos(view.mapToGlobal(QPoint(-50, -50)));
        const QImage picture = view.grab().toImage();
        for (QToolButton* button : shown<QToolButton>(&view)) {
            if (button->objectName() != QLatin1String("deleteRuleButton") &&
                !button->toolTip().startsWith(QLatin1String("Remove"))) {
                continue;
            }
            if (button->parentWidget()->graphicsEffect()) {
                continue; // a switched-off row's faded parts are read elsewhere
            }
            ++seen;
            const QRect at(button->mapTo(&view, QPoint(0, 0)), button->size());
            const double ratio = TextContrast::ratioIn(picture, at);
            if (ratio < 3.0) {
                faint << QStringLiteral("section %1: %2 at %3 : 1")
                             .arg(int(section))
                             .arg(button->toolTip())
                             .arg(ratio, 0, 'f', 2);
            }
        }
    }
    EXPECT_GE(seen, 5);
    EXPECT_TRUE(faint.isEmpty()) << (GetParam() ? "dark" : "light") << " theme:\n"
                                 << faint.join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Themes, ThemeContrastTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Dark") : std::string("Light");
                         });

} // namespace
