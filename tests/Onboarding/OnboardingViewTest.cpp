#include "OnboardingTestSupport.h"
#include "TypeScaleCheck.h"

#include "Onboarding/ProxyOnboardingModel.h"
#include "Onboarding/Views/OnboardingChoiceScreen.h"
#include "Onboarding/Views/OnboardingSetupScreen.h"
#include "Onboarding/Views/ProxyOnboardingView.h"
#include "Onboarding/Views/SetupStepRow.h"
#include "Onboarding/Views/StepStatusMark.h"
#include "Onboarding/Views/TargetRowButton.h"
#include "Onboarding/Views/TrackHostPanel.h"
#include "Widgets/CrossFade.h"

#include <QAbstractAnimation>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QToolButton>

#include <functional>

namespace {

class OnboardingViewTest : public OnboardingFixture {
protected:
    void TearDown() override {
        delete view;
        view = nullptr;
        OnboardingFixture::TearDown();
    }

    ProxyOnboardingView&
    build(OnboardingPanePlacement placement = OnboardingPanePlacement::alongsideTraffic) {
        view = new ProxyOnboardingView(services(), placement);
        view->resize(440, 760);
        view->show();
        return *view;
    }
    OnboardingSetupScreen& choose(TargetOption target) {
        const auto rows = view->choiceScreen()->rows();
        rows.at(OnboardingTargets::allCases().indexOf(target))->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return *view->setupScreen();
    }
    static QStringList titles(const OnboardingSetupScreen& screen) {
        QStringList list;
        for (SetupStepRow* row : screen.rows()) {
            list << row->title();
        }
        return list;
    }
    // What each row's mark says: the automatic mark's accessible name, or "[x] name" for a checkbox.
    static QStringList marks(const OnboardingSetupScreen& screen) {
        QStringList list;
        for (SetupStepRow* row : screen.rows()) {
            StepStatusMark* mark = row->mark();
            list << (mark->isCheckbox() ? QString(mark->checkBox()->isChecked() ? "[x] " : "[ ] ") +
                                              mark->checkBox()->accessibleName()
                                        : mark->automaticMark()->accessibleName());
        }
        return list;
    }

    // Ends the toast's move under way, as the clock would.
    void landToast() {
        if (auto* running =
                view->toast()->findChild<QParallelAnimationGroup*>(QStringLiteral("toastTransition"))) {
            running->setCurrentTime(running->duration());
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    ProxyOnboardingView* view = nullptr;
};

TEST_F(OnboardingViewTest, ChoiceScreen) {
    ProxyOnboardingView& v = build();
    OnboardingChoiceScreen* choice = v.choiceScreen();
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(v.setupScreen(), nullptr);
    EXPECT_EQ(choice->findChild<QLabel*>("onboardingTitle")->text(), "Welcome to Quenloft");
    EXPECT_EQ(choice->findChild<QLabel*>("onboardingSubtitle")->text(), "Where does your app run?");
    EXPECT_EQ(choice->skipButton()->text(), "Skip");
    EXPECT_EQ(choice->skipButton()->accessibleName(), "Skip setup");
    QStringList rows;
    for (TargetRowButton* row : choice->rows()) {
        rows << row->text() + (row->isSelectedRow() ? " *" : "") + " | " + row->accessibleDescription();
    }
    EXPECT_EQ(rows,
              (QStringList{
                  "iOS Simulator * | Xcode Simulator on this Mac. Opens setup for this environment.",
                  "iOS Physical Device | iPhone or iPad on your network. Opens setup for this environment.",
                  "Android Device | Phone, tablet, or emulator. Opens setup for this environment.",
                  "Browser/Desktop | Safari, Chrome, and other Mac apps. Opens setup for this environment.",
              }));
    EXPECT_FALSE(v.toast()->isVisible());
    choice->skipButton()->click();
    EXPECT_FALSE(app->navigation().isOnboardingPresented());
}

// Skip sits in one place on both pages; the step buttons line up in one width, each status mark centred on
// its button.
TEST_F(OnboardingViewTest, SkipStaysAndTheStepsLineUp) {
    ProxyOnboardingView& v = build();
    QCoreApplication::processEvents();
    auto placeOf = [&](QWidget* w) { return QRect(w->mapTo(&v, QPoint(0, 0)), w->size()); };
    const QRect choiceSkip = placeOf(v.choiceScreen()->skipButton());
    OnboardingSetupScreen& screen = choose(TargetOption::browser);
    for (QAbstractAnimation* running : v.findChildren<QAbstractAnimation*>()) {
        running->setCurrentTime(running->totalDuration());
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_EQ(placeOf(screen.skipButton()), choiceSkip);
    const QList<SetupStepRow*> rows = screen.rows();
    ASSERT_EQ(rows.size(), 4);
    for (SetupStepRow* row : rows) {
        const QRect button = placeOf(row->button());
        EXPECT_EQ(button.width(), placeOf(rows.first()->button()).width()) << row->title().toStdString();
        EXPECT_NEAR(placeOf(row->mark()).center().y(), button.center().y(), 1) << row->title().toStdString();
    }
}

// A step's title stays on one line while its button has room for it, and wraps only in a pane too narrow;
// a button is as tall as its title's lines.
TEST_F(OnboardingViewTest, StepTitlesWrapOnlyWhenTheirButtonIsNarrowerThanThem) {
    ProxyOnboardingView& v = build();
    OnboardingSetupScreen& screen = choose(TargetOption::browser);
    for (QAbstractAnimation* running : v.findChildren<QAbstractAnimation*>()) {
        running->setCurrentTime(running->totalDuration());
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const int width : {440, 300}) {
        v.resize(width, 760);
        QCoreApplication::processEvents();
        for (SetupStepRow* row : screen.rows()) {
            auto* title = row->findChild<QLabel*>(QStringLiteral("stepTitle"));
            ASSERT_TRUE(title);
            const QFontMetrics metrics(title->font());
            // The room right of the symbol, inside the button's padding.
            const int room = row->button()->width() - (title->x() - row->button()->x()) - 10;
            const bool fits = metrics.horizontalAdvance(row->title()) <= room;
            const bool oneLine = title->height() < 2 * metrics.lineSpacing();
            EXPECT_EQ(oneLine, fits) << width << " " << row->title().toStdString() << " in " << room;
            EXPECT_GE(title->height(), (oneLine ? 1 : 2) * metrics.lineSpacing())
                << row->title().toStdString();
            EXPECT_LE(title->geometry().bottom(), row->button()->height()) << row->title().toStdString();
            // and its button is no taller than its lines need: one-line steps share one height.
            if (oneLine) {
                EXPECT_EQ(row->button()->height(), screen.rows().first()->button()->height())
                    << width << " " << row->title().toStdString();
            }
        }
    }
}

TEST_F(OnboardingViewTest, ChecklistPerTarget) {
    struct Case {
        TargetOption target;
        QStringList titles;
        QStringList symbols;
        QStringList marks;
        bool panel;
    };
    const QStringList deviceTitles = {"1) Install certificate", "2) Pin requests you care about",
                                      "3) Enable SSL proxy for pinned hosts"};
    const QStringList deviceSymbols = {"checkmark.shield", "pin.fill", "lock.shield"};
    const QStringList deviceMarks = {"[ ] Certificate step complete", "Waiting for automatic completion",
                                     "Waiting for automatic completion"};
    const Case cases[] = {
        {TargetOption::iosSimulator, deviceTitles, deviceSymbols, deviceMarks, true},
        {TargetOption::iosDevice, deviceTitles, deviceSymbols, deviceMarks, true},
        {TargetOption::android, deviceTitles, deviceSymbols, deviceMarks, true},
        {TargetOption::browser,
         {"1) Install certificate", "2) Enable system proxy", "3) Pin requests you care about",
          "4) Enable SSL proxy for pinned hosts"},
         {"checkmark.shield", "network.badge.shield.half.filled", "pin.fill", "lock.shield"},
         {"Waiting for automatic completion", "Waiting for automatic completion", "[ ] Pin step complete",
          "[ ] SSL proxy step complete"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(OnboardingTargets::rawValue(c.target).toStdString());
        SetUp();
        build();
        OnboardingSetupScreen& screen = choose(c.target);
        EXPECT_EQ(screen.title()->text(), OnboardingTargets::rawValue(c.target));
        EXPECT_EQ(screen.backButton()->accessibleName(), "Back to device selection");
        EXPECT_EQ(screen.skipButton()->accessibleName(), "Skip setup");
        EXPECT_EQ(titles(screen), c.titles);
        QStringList symbols;
        for (SetupStepRow* row : screen.rows()) {
            symbols << row->symbolName();
        }
        EXPECT_EQ(symbols, c.symbols);
        EXPECT_EQ(marks(screen), c.marks);
        EXPECT_EQ(screen.trackHostPanel() != nullptr, c.panel);
        EXPECT_FALSE(screen.finishButton()->isEnabled());
        delete view;
        view = nullptr;
        OnboardingFixture::TearDown();
    }
}

// Choosing a target slides the choice out to the leading edge as it fades; Back slides the checklist out to
// the trailing edge. Each ends with the layer gone and the new screen alone.
TEST_F(OnboardingViewTest, PhaseChangesSlideTheOldScreenOutAndFadeIt) {
    build();
    QWidget* scroll = view->findChild<QWidget*>(QStringLiteral("onboardingScroll"));
    ASSERT_NE(scroll, nullptr);
    const auto layerAnimation = [&]() -> QAbstractAnimation* {
        auto* layer = view->findChild<QWidget*>(QStringLiteral("crossFadeLayer"));
        return layer ? layer->findChild<QParallelAnimationGroup*>() : nullptr;
    };
    const auto finish = [&] {
        QAbstractAnimation* running = layerAnimation();
        ASSERT_NE(running, nullptr);
        running->setCurrentTime(running->duration());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("crossFadeLayer")), nullptr);
    };

    OnboardingSetupScreen& setup = choose(TargetOption::browser);
    QAbstractAnimation* forward = layerAnimation();
    ASSERT_NE(forward, nullptr);
    EXPECT_EQ(forward->duration(), ProxyOnboardingView::phaseTransitionMs);
    auto* move = forward->findChild<QPropertyAnimation*>();
    QPoint end;
    for (QPropertyAnimation* part : forward->findChildren<QPropertyAnimation*>()) {
        if (part->propertyName() == "pos") {
            end = part->endValue().toPoint();
        }
    }
    EXPECT_NE(move, nullptr);
    EXPECT_EQ(end.x(), scroll->x() - scroll->width()) << "forward leaves by the leading edge";
    finish();
    EXPECT_TRUE(setup.isVisible());

    setup.backButton()->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QAbstractAnimation* back = layerAnimation();
    ASSERT_NE(back, nullptr);
    for (QPropertyAnimation* part : back->findChildren<QPropertyAnimation*>()) {
        if (part->propertyName() == "pos") {
            EXPECT_EQ(part->endValue().toPoint().x(), scroll->x() + scroll->width())
                << "back leaves by the trailing edge";
        }
    }
    finish();
    ASSERT_NE(view->choiceScreen(), nullptr);
    EXPECT_TRUE(view->choiceScreen()->isVisible());
}

// The toast comes down from the top edge fading in over 0.16 s and leaves the same way over 0.18 s, both
// ease-in-out; it rests 14 points in from the top trailing corner.
TEST_F(OnboardingViewTest, ToastSlidesFromTheTopEdgeAndFades) {
    build();
    view->resize(640, 480);
    view->show();
    QLabel* toast = view->toast();
    const auto transition = [&] {
        return toast->findChild<QParallelAnimationGroup*>(QStringLiteral("toastTransition"));
    };
    struct Case {
        bool entering;
        int duration;
    };
    for (const Case c : {Case{true, 160}, Case{false, 180}}) {
        if (c.entering) {
            view->model().showToast(QStringLiteral("System proxy enabled"));
        } else {
            scheduler.advance(ProxyOnboardingModel::toastDurationMs);
        }
        QParallelAnimationGroup* group = transition();
        ASSERT_NE(group, nullptr) << (c.entering ? "enter" : "leave");
        EXPECT_EQ(group->duration(), c.duration);
        EXPECT_TRUE(toast->isVisible()) << "visible while it moves";
        const QPoint rest(view->width() - 14 - toast->width(), 14);
        const QPoint above(rest.x(), -toast->height());
        QStringList parts;
        for (QPropertyAnimation* part : group->findChildren<QPropertyAnimation*>()) {
            parts << QString::fromLatin1(part->propertyName());
            EXPECT_EQ(part->easingCurve(), CrossFade::easeInOut());
            if (part->propertyName() == "pos") {
                EXPECT_EQ(part->startValue().toPoint(), c.entering ? above : rest);
                EXPECT_EQ(part->endValue().toPoint(), c.entering ? rest : above);
            } else {
                EXPECT_EQ(part->startValue().toDouble(), c.entering ? 0.0 : 1.0);
                EXPECT_EQ(part->endValue().toDouble(), c.entering ? 1.0 : 0.0);
            }
        }
        parts.sort();
        EXPECT_EQ(parts, QStringList({"opacity", "pos"}));
        group->setCurrentTime(group->duration() / 2);
        EXPECT_GT(toast->y(), above.y());
        EXPECT_LT(toast->y(), rest.y());
        landToast();
        EXPECT_EQ(transition(), nullptr);
        EXPECT_EQ(toast->isVisible(), c.entering);
        EXPECT_EQ(toast->graphicsEffect(), nullptr) << "at rest it is drawn plainly";
        if (c.entering) {
            EXPECT_EQ(toast->pos(), rest);
            EXPECT_EQ(toast->text(), "System proxy enabled");
        }
    }
}

TEST_F(OnboardingViewTest, BackKeepsTheTargetHighlighted) {
    build();
    choose(TargetOption::android);
    view->setupScreen()->backButton()->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_NE(view->choiceScreen(), nullptr);
    EXPECT_TRUE(view->choiceScreen()->rows().at(2)->isSelectedRow());
    EXPECT_FALSE(view->choiceScreen()->rows().at(0)->isSelectedRow());
}

TEST_F(OnboardingViewTest, CertificateCheckboxGivesWayToTheDoneMark) {
    build();
    OnboardingSetupScreen& screen = choose(TargetOption::iosDevice);
    StepStatusMark* mark = screen.certificateRow()->mark();
    ASSERT_TRUE(mark->isCheckbox());
    mark->checkBox()->click();
    EXPECT_TRUE(view->model().physicalCertificateManualDone());
    EXPECT_FALSE(mark->isCheckbox());
    EXPECT_EQ(mark->symbolName(), "checkmark.circle.fill");
    EXPECT_EQ(mark->automaticMark()->accessibleName(), "Completed automatically");
    // The guide stays reachable after completion.
    EXPECT_TRUE(screen.certificateRow()->button()->isEnabled());
}

TEST_F(OnboardingViewTest, SimulatorCertificateButtonIsDisabledOnceDone) {
    build();
    OnboardingSetupScreen& screen = choose(TargetOption::iosSimulator);
    EXPECT_TRUE(screen.certificateRow()->button()->isEnabled());
    screen.certificateRow()->mark()->checkBox()->click();
    EXPECT_FALSE(screen.certificateRow()->button()->isEnabled());
}

// The guide's titles, hints, step names and buttons all take a step of the app's type scale, on each screen.
TEST_F(OnboardingViewTest, EveryTextIsOnTheTypeScale) {
    struct Case {
        const char* name;
        std::function<void()> reach;
    };
    const Case cases[] = {
        {"target choice", [] {}},
        {"desktop checklist", [this] { choose(TargetOption::browser); }},
        {"desktop checklist with the proxy error",
         [this] {
             OnboardingSetupScreen& screen = choose(TargetOption::browser);
             screen.systemProxyRow()->button()->click();
             calls.proxyEnables.back()(false, std::nullopt);
         }},
        {"physical device checklist", [this] { choose(TargetOption::iosDevice); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build();
        c.reach();
        EXPECT_EQ(offTypeScale(view), QStringList());
        delete view;
        view = nullptr;
    }
    proxy().stopProxy();
}

TEST_F(OnboardingViewTest, SystemProxyStep) {
    build();
    OnboardingSetupScreen& screen = choose(TargetOption::browser);
    SetupStepRow* row = screen.systemProxyRow();
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->isBusy());

    row->button()->click();
    ASSERT_EQ(calls.proxyEnables.size(), 1u);
    EXPECT_TRUE(row->isBusy());
    EXPECT_FALSE(row->button()->isEnabled());
    EXPECT_TRUE(proxy().isRunning()) << "enabling the system proxy starts the proxy first";
    calls.proxyEnables[0](false, std::nullopt);
    EXPECT_FALSE(row->isBusy());
    EXPECT_TRUE(row->button()->isEnabled());
    EXPECT_TRUE(screen.proxyErrorLabel()->isVisible());
    EXPECT_EQ(screen.proxyErrorLabel()->text(), "Failed to enable system proxy.");
    EXPECT_EQ(row->mark()->automaticMark()->accessibleName(), "Waiting for automatic completion");

    // A new attempt removes the error at once.
    row->button()->click();
    EXPECT_FALSE(screen.proxyErrorLabel()->isVisible());
    calls.proxyEnables[1](false,
                          QString("networksetup exited OK but system proxy was not verified (output: )"));
    EXPECT_EQ(screen.proxyErrorLabel()->text(),
              "networksetup exited OK but system proxy was not verified (output: )");

    row->button()->click();
    calls.proxyEnables[2](true, std::nullopt);
    EXPECT_FALSE(screen.proxyErrorLabel()->isVisible());
    EXPECT_EQ(row->mark()->automaticMark()->accessibleName(), "Completed automatically");
    EXPECT_TRUE(view->toast()->isVisible());
    EXPECT_EQ(view->toast()->text(), "System proxy enabled");
    scheduler.advance(1'300);
    landToast();
    EXPECT_FALSE(view->toast()->isVisible());
    proxy().stopProxy();
}

TEST_F(OnboardingViewTest, PinStepIsBusyWhileAnEnableRunsForADevice) {
    build();
    OnboardingSetupScreen& screen = choose(TargetOption::android);
    view->model().enableSystemProxy();
    EXPECT_TRUE(screen.pinRow()->isBusy());
    EXPECT_FALSE(screen.pinRow()->button()->isEnabled());
    EXPECT_FALSE(screen.sslRow()->isBusy());
    EXPECT_TRUE(screen.sslRow()->button()->isEnabled());
    proxy().stopProxy();
}

TEST_F(OnboardingViewTest, FinishSetupFollowsTheSteps) {
    const QString ca = "-----BEGIN CERTIFICATE-----\nQ1VSUkVOVA==\n-----END CERTIFICATE-----\n";
    FakeCore::instance().setReply("ostrevo_get_ca_cert", ca.toStdString());
    proxy().loadCACertificate();
    ASSERT_TRUE(waitUntil([this] { return proxy().caCertificate().has_value(); }));
    runner->setAnswer([ca](const QStringList&) { return FakeProcessRunner::ok(ca); });
    build();
    OnboardingSetupScreen& screen = choose(TargetOption::browser);
    scheduler.runBackground();
    EXPECT_EQ(marks(screen).first(), "Completed automatically") << "the keychain holds the current CA";
    screen.pinRow()->mark()->checkBox()->click();
    screen.sslRow()->mark()->checkBox()->click();
    EXPECT_FALSE(screen.finishButton()->isEnabled()) << "the system proxy has not answered";
    calls.proxyStatusChecks.back()(true);
    EXPECT_TRUE(screen.finishButton()->isEnabled());
    screen.sslRow()->mark()->checkBox()->click();
    EXPECT_FALSE(screen.finishButton()->isEnabled());
    screen.sslRow()->mark()->checkBox()->click();
    screen.finishButton()->click();
    EXPECT_FALSE(app->navigation().isOnboardingPresented());
}

// Every step shows one kind of mark, whether the system completes it or the user ticks it: an empty ring
// while it is open and the same filled tick once done, with no check box of the platform's among them.
TEST_F(OnboardingViewTest, EveryStepShowsOneKindOfMark) {
    build();
    OnboardingSetupScreen& screen = choose(TargetOption::browser);
    scheduler.runBackground();
    const auto picture = [](QWidget* mark) {
        return mark->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    };
    const auto differing = [](const QImage& a, const QImage& b) {
        if (a.size() != b.size()) {
            return a.width() * a.height() + 1;
        }
        int count = 0;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) {
                count += a.pixel(x, y) == b.pixel(x, y) ? 0 : 1;
            }
        }
        return count;
    };
    StepStatusMark* automatic = screen.certificateRow()->mark();
    StepStatusMark* ticked = screen.pinRow()->mark();
    ASSERT_FALSE(automatic->isCheckbox());
    ASSERT_EQ(automatic->automaticMark()->accessibleName(), "Waiting for automatic completion");
    ASSERT_TRUE(ticked->isCheckbox());
    EXPECT_TRUE(screen.findChildren<QCheckBox*>().isEmpty()) << "a platform check box among the marks";

    const QImage open = picture(automatic->automaticMark());
    EXPECT_EQ(differing(open, picture(ticked->checkBox())), 0) << "an open step, automatic or ticked by hand";
    ticked->checkBox()->click();
    ticked = screen.pinRow()->mark();
    ASSERT_TRUE(ticked->isCheckbox() && ticked->checkBox()->isChecked());
    automatic = screen.certificateRow()->mark();
    automatic->showAutomatic(true);
    const QImage done = picture(automatic->automaticMark());
    EXPECT_EQ(differing(done, picture(ticked->checkBox())), 0) << "a done step, automatic or ticked by hand";
    EXPECT_GT(differing(open, done), 20) << "open and done read apart";
    proxy().stopProxy();
}

TEST_F(OnboardingViewTest, TrackHostPanel) {
    build(OnboardingPanePlacement::modalSheet);
    OnboardingSetupScreen& screen = choose(TargetOption::iosDevice);
    TrackHostPanel* panel = screen.trackHostPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->hint(), nullptr);
    EXPECT_EQ(panel->hint()->text(), "Open the Traffic tab first, or use setup beside the list on Mac.");
    EXPECT_EQ(panel->trackButton()->accessibleName(), "Track selected host: pin and enable SSL decrypt");

    struct Case {
        QString stored;
        QString chip;
        bool canTrack;
    };
    const Case cases[] = {{"", "Tap a row in the traffic list", false},
                          {" \t ", "Tap a row in the traffic list", false},
                          {"  API.Example.com ", "  API.Example.com ", true}};
    for (const Case& c : cases) {
        view->model().setSelectedTrafficHostForTrack(c.stored);
        EXPECT_EQ(panel->hostChip()->text(), c.chip);
        EXPECT_EQ(panel->trackButton()->isEnabled(), c.canTrack) << c.stored.toStdString();
        EXPECT_FALSE(panel->trackButton()->isHidden());
        EXPECT_TRUE(panel->trackedLabel()->isHidden());
    }

    pinPattern(app->sidebar().pins(), "P-1", "api.example.com");
    app->certificates().interception().setPatterns({"api.example.com"});
    EXPECT_FALSE(panel->trackedLabel()->isHidden());
    EXPECT_EQ(panel->trackedLabel()->text(), "Tracked");
    EXPECT_TRUE(panel->trackButton()->isHidden());
    EXPECT_EQ(marks(screen), (QStringList{"[ ] Certificate step complete", "Completed automatically",
                                          "Completed automatically"}));
}

TEST_F(OnboardingViewTest, PaneHasNoHint) {
    build(OnboardingPanePlacement::alongsideTraffic);
    EXPECT_EQ(choose(TargetOption::android).trackHostPanel()->hint(), nullptr);
}

// In a sheet the actions close it first and act a little later; beside the list they act at once.
TEST_F(OnboardingViewTest, ActionTimingBySheetOrPane) {
    struct Case {
        OnboardingPanePlacement placement;
        bool closes;
        int certificateDelayMs;
        int tabDelayMs;
        bool toast;
    };
    const Case cases[] = {{OnboardingPanePlacement::modalSheet, true, 220, 150, false},
                          {OnboardingPanePlacement::alongsideTraffic, false, 0, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.closes ? "sheet" : "pane");
        SetUp();
        build(c.placement);
        OnboardingSetupScreen& screen = choose(TargetOption::iosDevice);
        SetupMenuCoordinator& setup = app->certificates().setupMenu();
        const QPointer<SetupStepRow> pin(screen.pinRow());
        screen.certificateRow()->button()->click();
        EXPECT_EQ(app->navigation().isOnboardingPresented(), !c.closes);
        if (c.certificateDelayMs > 0) {
            scheduler.advance(c.certificateDelayMs - 1);
            EXPECT_FALSE(setup.isShowingIOSPhysicalDeviceGuide());
            scheduler.advance(1);
        } else {
            scheduler.advance(0);
        }
        EXPECT_TRUE(setup.isShowingIOSPhysicalDeviceGuide());

        app->navigation().setOnboardingPresented(true);
        app->navigation().setSelectedTab(1);
        pin->button()->click();
        EXPECT_EQ(app->navigation().isOnboardingPresented(), !c.closes);
        EXPECT_EQ(app->navigation().selectedTab(), c.tabDelayMs == 0 ? 0 : 1);
        scheduler.advance(c.tabDelayMs);
        EXPECT_EQ(app->navigation().selectedTab(), 0);
        EXPECT_EQ(view->model().successToast(),
                  c.toast
                      ? std::optional<QString>("Select a row, then tap Track in setup to pin and decrypt.")
                      : std::nullopt);
        delete view;
        view = nullptr;
        OnboardingFixture::TearDown();
    }
}

TEST_F(OnboardingViewTest, SslStepToastBesideTheList) {
    build();
    choose(TargetOption::browser).sslRow()->button()->click();
    // The browser has no Track panel: the hint names the row menu's item.
    EXPECT_EQ(view->model().successToast(),
              QString("Right-click a row and choose Enable SSL proxying for this host."));
    EXPECT_EQ(app->navigation().selectedTab(), 0);
}

TEST_F(OnboardingViewTest, SslStepDecryptsThePinnedHostsAndTicksItself) {
    app->sidebar().pins().pin("localhost", "localhost", std::nullopt);
    settlePosted();
    ASSERT_FALSE(app->sidebar().pins().pinnedPatterns().isEmpty());
    build();
    OnboardingSetupScreen& screen = choose(TargetOption::browser);
    const size_t pushesBefore = FakeCore::instance().callCount("ostrevo_set_ssl_mitm_rules");
    screen.sslRow()->button()->click();

    const auto pushes = FakeCore::instance().callsTo("ostrevo_set_ssl_mitm_rules");
    ASSERT_EQ(pushes.size(), pushesBefore + 1);
    const std::string pushed = pushes.back().args.at(0).value();
    EXPECT_NE(pushed.find("\"patterns\":[\"localhost\"]"), std::string::npos) << pushed;
    EXPECT_TRUE(screen.sslRow()->mark()->checkBox()->isChecked());
    EXPECT_EQ(view->model().successToast(), QString("SSL decrypt on for pinned hosts"));
}

TEST_F(OnboardingViewTest, WithoutADesktopProxySettingTheStepShowsTheAddressToUse) {
    OnboardingServices withoutSetting = services();
    withoutSetting.systemProxyManaged = [] { return false; };
    view = new ProxyOnboardingView(withoutSetting, OnboardingPanePlacement::alongsideTraffic);
    view->show();
    OnboardingSetupScreen& screen = choose(TargetOption::browser);
    ASSERT_NE(screen.manualProxyCommand(), nullptr);
    EXPECT_EQ(screen.manualProxyCommand()->text(),
              "export http_proxy=http://127.0.0.1:9090 https_proxy=http://127.0.0.1:9090");
    // At the width of the pane beside the list the whole command is in view, wrapped at its spaces.
    view->resize(440, 860);
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    QLabel* command = screen.manualProxyCommand();
    const QFontMetrics metrics(command->font());
    for (const QString& part : command->text().split(' ')) {
        EXPECT_LE(metrics.horizontalAdvance(part), command->contentsRect().width()) << part.toStdString();
    }
    EXPECT_GE(command->height(), command->heightForWidth(command->width()));
    EXPECT_LE(command->mapTo(view, QPoint(command->width(), 0)).x(), view->width());
    EXPECT_TRUE(screen.manualProxyText()->text().contains("127.0.0.1:9090"));
    EXPECT_FALSE(screen.systemProxyRow()->button()->isEnabled());
    EXPECT_EQ(screen.systemProxyRow()->mark()->automaticMark()->accessibleName(),
              "Waiting for automatic completion");
    EXPECT_FALSE(screen.finishButton()->isEnabled());
    EXPECT_TRUE(calls.proxyEnables.empty());
}

TEST_F(OnboardingViewTest, SimulatorCertificateButtonStartsTheProxyAndInstalls) {
    build();
    OnboardingSetupScreen& screen = choose(TargetOption::browser);
    ASSERT_FALSE(proxy().isRunning());
    view->model().openCertificateInstaller(TargetOption::iosSimulator);
    EXPECT_TRUE(proxy().isRunning());
    const int delay = proxy().caCertificate() ? 120 : 550;
    scheduler.advance(delay - 1);
    EXPECT_TRUE(calls.simulatorInstallsWithAlerts.empty());
    scheduler.advance(1);
    EXPECT_EQ(calls.simulatorInstallsWithAlerts.size(), 1u);
    Q_UNUSED(screen);
    proxy().stopProxy();
}

} // namespace
