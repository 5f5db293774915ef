#include "ContentViewFixture.h"

#include "BodyPreview/Views/ConnectTunnelSslPromptView.h"
#include "Breakpoints/BreakpointsServices.h"
#include "Breakpoints/Views/BreakpointInWindowOverlay.h"
#include "Certificates/CertificatesServices.h"
#include "Certificates/SetupMenuCoordinator.h"
#include "Inspector/Views/ResponsePane.h"
#include "MainWindow/ContentView.h"
#include "MainWindow/MainToolbar.h"
#include "Onboarding/Views/ProxyOnboardingView.h"
#include "RewriteBlock/Views/BlockRuleEditView.h"
#include "TrafficList/Table/TrafficListTableView.h"
#include "TrafficList/TrafficListView.h"
#include "Widgets/PillButton.h"
#include "Widgets/RailEmptyState.h"
#include "Widgets/RailPanelHeader.h"
#include "Widgets/SheetBackdrop.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>

namespace {

class WindowLookTest : public ContentViewFixture {
protected:
    // The one widget of that kind the user can see in the window.
    template <typename T> QList<T*> shown(QWidget* root) const {
        QList<T*> visible;
        for (T* widget : root->findChildren<T*>()) {
            if (widget->isVisible()) {
                visible << widget;
            }
        }
        return visible;
    }

    PillButton* shownButton(QWidget* root, const QString& text) const {
        for (QPushButton* button : shown<QPushButton>(root)) {
            if (button->text() == text) {
                auto* pill = qobject_cast<PillButton*>(button);
                EXPECT_TRUE(pill) << text.toStdString() << " is a platform button";
                return pill;
            }
        }
        ADD_FAILURE() << "no button " << text.toStdString();
        return nullptr;
    }

    void pause() {
        setStoreEntries({makeTrafficEntry("x1", 1, std::nullopt)});
        ASSERT_TRUE(announcePause(pausedRequest(QStringLiteral("x1"))));
    }
};

// Whether the drawn button keeps its symbol and text off its rounded edge: the outer columns hold only the
// pill's faint fill, no stroke of the label.
bool labelClearOfEdges(PillButton* button, int clearance) {
    const QImage image = button->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int logicalX = int(x / ratio);
            if (logicalX >= clearance && logicalX < button->width() - clearance) {
                continue;
            }
            if (qAlpha(image.pixel(x, y)) > 0 && QColor(image.pixel(x, y)).lightness() < 120) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

// Every button the user meets in the window is of the app's one family: the same pill, font and height, in
// the role its place gives it; Settings' buttons keep their symbols inside the pill.
TEST_F(WindowLookTest, EveryNamedButtonIsOfTheOneFamily) {
    ContentView& view = build();
    using Role = PillButtonStyle::Role;
    const int familyHeight = PillButton(QStringLiteral("Cancel"), Role::plain).sizeHint().height();
    struct Case {
        QString text;
        Role role;
    };
    const auto check = [&](QWidget* root, const QList<Case>& cases) {
        for (const Case& c : cases) {
            PillButton* button = shownButton(root, c.text);
            if (!button) {
                continue;
            }
            EXPECT_EQ(button->buttonStyle().role, c.role) << c.text.toStdString();
            EXPECT_EQ(button->buttonStyle().pointSize, 12) << c.text.toStdString();
            EXPECT_EQ(button->height(), familyHeight) << c.text.toStdString();
        }
    };

    // The paused exchange's editor.
    pause();
    check(view.breakpointOverlay(), {{QStringLiteral("Abort"), Role::destructive},
                                     {QStringLiteral("Execute"), Role::accent},
                                     {QStringLiteral("Add Header"), Role::plain}});
    // Offered for a paused response only, in the same family.
    auto* saveAsMapLocal =
        view.breakpointOverlay()->findChild<PillButton*>(QStringLiteral("saveAsMapLocalButton"));
    ASSERT_TRUE(saveAsMapLocal);
    EXPECT_EQ(saveAsMapLocal->buttonStyle().role, Role::plain);
    EXPECT_EQ(saveAsMapLocal->sizeHint().height(), familyHeight);
    services.app.breakpoints().bridge().replaceActiveBreakpoints({});
    view.trafficListViewModel()->dismissActiveBreakpoint();
    ASSERT_TRUE(waitUntil([&] { return !view.breakpointOverlay(); }));

    // A rule sheet's footer.
    view.trafficListViewModel()->openEditor(EditorKind::blockRule,
                                            makeTrafficEntry("b", 2, 200, "ads.example.net"));
    QDialog* sheet = view.trafficListView()->openSheet();
    ASSERT_TRUE(sheet);
    check(sheet, {{QStringLiteral("Cancel"), Role::plain}});
    sheet->reject();

    // The certificate guide.
    services.app.certificates().setupMenu().setShowingDesktopCertificateGuide(true);
    ASSERT_TRUE(waitUntil([&] { return view.presentedSheet(QStringLiteral("desktopCertificateGuide")); }));
    check(view.presentedSheet(QStringLiteral("desktopCertificateGuide")),
          {{QStringLiteral("Manage Certificates"), Role::plain}});
    services.app.certificates().setupMenu().setShowingDesktopCertificateGuide(false);

    // The first-run guide.
    services.app.navigation().setOnboardingPresented(true);
    ASSERT_TRUE(waitUntil([&] { return view.onboardingView() && view.onboardingView()->isVisible(); }));
    check(view.onboardingView(), {{QStringLiteral("Skip"), Role::plain}});
    services.app.navigation().setOnboardingPresented(false);

    // Settings.
    services.app.navigation().setSelectedTab(1);
    settle();
    check(view.settingsPane(), {{QStringLiteral("Open first-time setup\u2026"), Role::plain}});
    const QList<Case> settings = {{QStringLiteral("Configure System Proxy"), Role::plain},
                                  {QStringLiteral("Certificate Installation Instructions"), Role::plain},
                                  {QStringLiteral("Manual Proxy Configuration Guide"), Role::plain}};
    check(view.settingsPane(), settings);
    for (const Case& c : settings) {
        PillButton* button = shownButton(view.settingsPane(), c.text);
        ASSERT_TRUE(button);
        EXPECT_FALSE(button->symbol().isEmpty()) << c.text.toStdString();
        EXPECT_TRUE(labelClearOfEdges(button, 8)) << c.text.toStdString() << "'s symbol touches its border";
    }
}

// A sheet sits in the window it belongs to: a child of the window, centred over a dimmed layer that covers
// the whole window, with the window beneath out of reach; Escape takes it away and gives the window back.
TEST_F(WindowLookTest, ASheetSitsInItsWindowOverADimmedBackdrop) {
    ContentView& view = build();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    services.app.navigation().setTrafficRailSection(TrafficRailSection::blockList);
    settle();
    const QImage before = view.grab().toImage();

    auto* add = shown<RailEmptyState>(&view).value(0);
    ASSERT_TRUE(add);
    add->addButton()->click();
    QDialog* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (auto* candidate : shown<BlockRuleEditView>(&view)) {
            sheet = candidate;
        }
        return sheet != nullptr;
    }));
    EXPECT_EQ(sheet->parentWidget(), &view);
    EXPECT_FALSE(sheet->isWindow());
    EXPECT_TRUE(view.rect().contains(sheet->geometry())) << "the sheet fits inside the window";

    SheetBackdrop* backdrop = SheetBackdrop::of(static_cast<QDialog*>(sheet));
    ASSERT_TRUE(backdrop);
    EXPECT_EQ(backdrop->parentWidget(), &view);
    EXPECT_EQ(backdrop->geometry(), view.rect());
    const QObjectList& stack = view.children();
    EXPECT_EQ(stack.indexOf(backdrop) + 1, stack.indexOf(sheet)) << "the backdrop lies right under the sheet";

    // Outside the sheet the window is drawn darker than it was.
    const QImage after = view.grab().toImage();
    const qreal ratio = after.devicePixelRatio();
    const QPoint corner(int(10 * ratio), int((view.height() - 10) * ratio));
    EXPECT_LT(QColor(after.pixel(corner)).lightness(), QColor(before.pixel(corner)).lightness() - 40);

    // Focus is in the sheet and Tab keeps it there; the window beneath takes no input.
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() != nullptr; }));
    EXPECT_TRUE(sheet->isAncestorOf(QApplication::focusWidget()));
    for (int press = 0; press < 12; ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_TRUE(sheet->isAncestorOf(QApplication::focusWidget())) << "after " << press + 1 << " Tabs";
    }
    EXPECT_FALSE(view.toolbar()->isEnabled());

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return shown<BlockRuleEditView>(&view).isEmpty(); }));
    EXPECT_TRUE(waitUntil([&] { return view.findChildren<SheetBackdrop*>().isEmpty(); }));
    EXPECT_TRUE(view.toolbar()->isEnabled());
}

// Return still accepts a sheet whose default button answered it in a window of its own.
TEST_F(WindowLookTest, ReturnAcceptsASheetInTheWindow) {
    ContentView& view = build();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    services.app.navigation().setTrafficRailSection(TrafficRailSection::sslProxying);
    settle();
    RailEmptyState* empty = shown<RailEmptyState>(&view).value(0);
    ASSERT_TRUE(empty);
    empty->addButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !view.findChildren<SheetBackdrop*>().isEmpty(); }));
    auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_TRUE(field) << "the pattern field has the focus";
    QTest::keyClicks(field, QStringLiteral("api.example.com"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return view.findChildren<SheetBackdrop*>().isEmpty(); }));
    EXPECT_TRUE(
        services.app.certificates().interception().patterns().contains(QStringLiteral("api.example.com")));
}

// Every rail panel without rules shows the one empty state: the same circle, title and message look and
// the same add button, with its own Part's words; every header keeps one height.
TEST_F(WindowLookTest, EveryPanelShowsTheOneEmptyStateInItsOwnWords) {
    ContentView& view = build();
    struct Case {
        TrafficRailSection section;
        QString header;
        QString title;
        bool hasAdd;
        bool subtitleWhenEmpty;
    };
    const QList<Case> cases = {
        {TrafficRailSection::sslProxying, "SSL Proxying", "No SSL proxy patterns", true, false},
        {TrafficRailSection::mocks, "Mocks", "No mocks", true, false},
        {TrafficRailSection::breakpoints, "Breakpoints", "No breakpoint rules", true, false},
        {TrafficRailSection::rewriteRules, "Rewrite Rules", "No rewrite rules", true, false},
        {TrafficRailSection::blockList, "Block List", "No block rules", true, false},
        {TrafficRailSection::scripts, "Scripts", "No scripts", true, false},
        {TrafficRailSection::session, "Session", "No saved sessions", true, true},
    };
    struct Drawn {
        QColor titleColor;
        QFont titleFont;
        QColor messageColor;
        qreal messagePoints = 0;
        QRgb badgeRim = 0;
        int buttonHeight = 0;
        int headerHeight = 0;
    };
    std::optional<Drawn> first;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header.toStdString());
        services.app.navigation().setTrafficRailSection(c.section);
        settle();
        const QList<RailEmptyState*> states = shown<RailEmptyState>(&view);
        ASSERT_EQ(states.size(), 1);
        RailEmptyState* state = states.first();
        const QList<RailPanelHeader*> headers = shown<RailPanelHeader>(&view);
        ASSERT_EQ(headers.size(), 1);
        EXPECT_EQ(headers.first()->titleLabel()->text(), c.header);
        EXPECT_EQ(state->titleLabel()->text(), c.title);
        EXPECT_EQ(state->addButton()->isVisible(), c.hasAdd);

        QWidget* badge = nullptr;
        for (QWidget* child : state->findChildren<QWidget*>()) {
            if (child->size() == QSize(RailEmptyState::badgeSize, RailEmptyState::badgeSize)) {
                badge = child;
            }
        }
        ASSERT_TRUE(badge) << "a circle of the one size";
        const QImage badgeImage = badge->grab().toImage();
        const qreal ratio = badgeImage.devicePixelRatio();
        Drawn drawn{state->titleLabel()->palette().color(QPalette::WindowText),
                    state->titleLabel()->font(),
                    state->messageLabel()->palette().color(QPalette::WindowText),
                    state->messageLabel()->font().pointSizeF(),
                    badgeImage.pixel(int(32 * ratio), int(4 * ratio)),
                    c.hasAdd ? state->addButton()->height() : 0,
                    c.subtitleWhenEmpty ? 0 : headers.first()->height()};
        if (!first) {
            first = drawn;
            continue;
        }
        EXPECT_EQ(drawn.titleColor, first->titleColor);
        EXPECT_EQ(drawn.titleFont.pointSizeF(), first->titleFont.pointSizeF());
        EXPECT_EQ(drawn.titleFont.weight(), first->titleFont.weight());
        EXPECT_EQ(drawn.messageColor, first->messageColor);
        EXPECT_EQ(drawn.messagePoints, first->messagePoints);
        EXPECT_EQ(QColor(drawn.badgeRim), QColor(first->badgeRim)) << "the circle's colour";
        if (c.hasAdd) {
            EXPECT_EQ(drawn.buttonHeight, first->buttonHeight);
            EXPECT_EQ(qobject_cast<PillButton*>(state->addButton())->buttonStyle().role,
                      PillButtonStyle::Role::accent);
        }
        if (!c.subtitleWhenEmpty) {
            EXPECT_EQ(drawn.headerHeight, first->headerHeight);
        }
    }
}

// In a small window the inspector's SSL prompts fit the pane they are given: showing an undecrypted tunnel's
// Body or Raw tab leaves the response pane as wide as a plain exchange had it, with the prompt's pill button
// inside the pane.
TEST_F(WindowLookTest, TheSslPromptsFitTheResponsePaneOfASmallWindow) {
    ContentView& view = build({1024, 700});
    setStoreEntries({makeTrafficEntry("plain", 1),
                     makeTrafficEntry("tunnel", 2, 200, "push.example.com", QString(), QStringLiteral("CONNECT"))});
    TrafficListView& list = *view.trafficListView();
    ASSERT_TRUE(waitUntil([&] { return list.table()->trafficModel()->rowCount() == 2; }));
    const auto pane = [&] { return shown<ResponsePane>(&view).value(0); };
    for (const ResponseDetailTab tab : {ResponseDetailTab::body, ResponseDetailTab::raw}) {
        const std::string name = tab == ResponseDetailTab::body ? "Body" : "Raw";
        list.table()->selectRow(0);
        ASSERT_TRUE(waitUntil([&] { return list.showDetailPanel() && pane(); })) << name;
        pane()->selectTab(tab);
        settle();
        const int plainWidth = pane()->width();

        list.table()->selectRow(1);
        QPushButton* button = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            for (QPushButton* candidate : pane() ? shown<QPushButton>(pane()) : QList<QPushButton*>()) {
                if (candidate->text().startsWith(QStringLiteral("Enable SSL"), Qt::CaseInsensitive)) {
                    button = candidate;
                }
            }
            return button != nullptr;
        })) << name;
        EXPECT_TRUE(qobject_cast<PillButton*>(button)) << name << ": a platform button";
        settle();
        EXPECT_EQ(pane()->width(), plainWidth) << name;
        const QRect drawn(button->mapTo(pane(), QPoint(0, 0)), button->size());
        EXPECT_GE(drawn.left(), 0) << name;
        EXPECT_LE(drawn.right(), pane()->width() - 1) << name;
    }
}

// The SSL prompts' lines show whole in the response pane: a small window's short pane fits every line of
// the explanation and the button inside the pane rather than cutting a line through at its bottom.
TEST_F(WindowLookTest, TheSslPromptsLinesShowWholeInTheResponsePane) {
    for (const QSize size : {QSize(1024, 700), QSize(1600, 1000)}) {
        ContentView& view = build(size);
        setStoreEntries(
            {makeTrafficEntry("https", 1, 200, "api.example.com", "/v1/payment_intents"),
             makeTrafficEntry("tunnel", 2, 200, "push.example.com", QString(), QStringLiteral("CONNECT"))});
        TrafficListView& list = *view.trafficListView();
        ASSERT_TRUE(waitUntil([&] { return list.table()->trafficModel()->rowCount() == 2; }));
        for (int row : {0, 1}) {
            list.table()->selectRow(row);
            ConnectTunnelSslPromptView* prompt = nullptr;
            ASSERT_TRUE(waitUntil([&] {
                if (ResponsePane* pane = shown<ResponsePane>(&view).value(0)) {
                    pane->selectTab(ResponseDetailTab::body);
                    prompt = shown<ConnectTunnelSslPromptView>(pane).value(0);
                }
                return prompt && prompt->enableButton();
            })) << size.width()
                << " row " << row;
            settle();
            auto* scroller = prompt->findChild<QScrollArea*>();
            ASSERT_TRUE(scroller);
            const QRect visible = scroller->viewport()->rect();
            QList<QWidget*> parts;
            for (QLabel* label : shown<QLabel>(scroller->widget())) {
                if (!label->text().isEmpty()) {
                    parts << label;
                }
            }
            parts << prompt->enableButton();
            ASSERT_GE(parts.size(), 4);
            for (QWidget* part : parts) {
                const QRect drawn(part->mapTo(scroller->viewport(), QPoint(0, 0)), part->size());
                EXPECT_TRUE(visible.contains(drawn))
                    << size.width() << " row " << row << ": "
                    << (qobject_cast<QLabel*>(part) ? qobject_cast<QLabel*>(part)->text().toStdString()
                                                    : std::string("the button"))
                    << " lies outside the pane";
            }
        }
        content.reset();
    }
}

// The panels name the same things the same way: each rule panel's add button reads "Add Rule", and each
// empty title is one plain sentence-case phrase.
TEST_F(WindowLookTest, PanelsNameTheSameThingsTheSameWay) {
    ContentView& view = build();
    for (const TrafficRailSection section :
         {TrafficRailSection::breakpoints, TrafficRailSection::rewriteRules, TrafficRailSection::blockList,
          TrafficRailSection::scripts}) {
        services.app.navigation().setTrafficRailSection(section);
        settle();
        const QList<RailPanelHeader*> headers = shown<RailPanelHeader>(&view);
        ASSERT_EQ(headers.size(), 1) << int(section);
        EXPECT_EQ(headers.first()->addButton()->text(), "Add Rule") << int(section);
        const QList<RailEmptyState*> states = shown<RailEmptyState>(&view);
        ASSERT_EQ(states.size(), 1) << int(section);
        const QString title = states.first()->titleLabel()->text();
        EXPECT_TRUE(title.startsWith(QLatin1String("No ")) && title.mid(3) == title.mid(3).toLower() &&
                    !title.endsWith(QLatin1String("yet")))
            << title.toStdString();
    }
}
