#include "App/AppServices.h"
#include "App/OstrevoApp.h"
#include "MainWindow/ContentView.h"
#include "MainWindow/MainWindow.h"
#include "Navigation/NavigationManager.h"
#include "Onboarding/ProxyOnboardingModel.h"
#include "Onboarding/Views/OnboardingChoiceScreen.h"
#include "Onboarding/Views/OnboardingSetupScreen.h"
#include "Onboarding/Views/ProxyOnboardingView.h"
#include "Onboarding/Views/SetupStepRow.h"
#include "Onboarding/Views/StepStatusMark.h"
#include "Onboarding/Views/TargetRowButton.h"

#include "FakePlatform.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

QDialog* shownSheet(QWidget* window) {
    for (QDialog* dialog : window->findChildren<QDialog*>()) {
        if (dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

// The first-run checklist's hint is up when the first step's certificate sheet opens and closes; once the
// hint has gone, the window shows exactly what its widgets draw over the first step's mark, not a piece of
// the hint left behind. Both window sizes, as the pane's place differs.
TEST(OnboardingToastPaint, NoPieceOfTheHintStaysOverTheFirstStepsMark) {
    for (const QSize size : {QSize(1024, 700), QSize(1600, 1000)}) {
        OstrevoApp app(std::make_unique<AppServices>(fakePlatform()));
        MainWindow* window = app.window();
        window->resize(size);
        window->show();
        app.services().navigation().setOnboardingPresented(true);
        ProxyOnboardingView* onboarding = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            onboarding = window->contentView()->onboardingView();
            return onboarding && onboarding->isVisible() && onboarding->choiceScreen();
        }));
        onboarding->choiceScreen()
            ->rows()
            .at(OnboardingTargets::allCases().indexOf(TargetOption::browser))
            ->click();
        ASSERT_TRUE(
            waitUntil([&] { return onboarding->setupScreen() && onboarding->setupScreen()->isVisible(); }));
        OnboardingSetupScreen& steps = *onboarding->setupScreen();

        steps.pinRow()->button()->click(); // its hint shows
        ASSERT_TRUE(onboarding->model().successToast().has_value());
        steps.certificateRow()->button()->click();
        QDialog* sheet = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (sheet = shownSheet(window)) != nullptr; })) << size.width();
        sheet->reject();
        ASSERT_TRUE(waitUntil([&] {
            return !onboarding->model().successToast() && onboarding->toast()->isHidden() &&
                   onboarding->toast()->graphicsEffect() == nullptr;
        })) << size.width();
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
        }

        QLabel* mark = steps.certificateRow()->mark()->automaticMark();
        ASSERT_TRUE(mark->isVisible());
        const QRect area(mark->mapTo(window, QPoint(0, 0)), mark->size());
        const QImage shown =
            window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage drawn = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.size(), drawn.size());
        int stale = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                stale += shown.pixel(x, y) != drawn.pixel(x, y);
            }
        }
        EXPECT_EQ(stale, 0) << "pixels over the first step's mark are left from another drawing at "
                            << size.width();
        app.services().navigation().setOnboardingPresented(false);
    }
}

} // namespace
