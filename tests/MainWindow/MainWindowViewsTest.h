#pragma once

#include "MainWindowTestSupport.h"

#include "MainWindow/ContentView.h"

#include <QParallelAnimationGroup>

#include <memory>

// The main window's content over a fresh set of services, shown at 1200 by 800.
class MainWindowViewsTest : public MainWindowFixture {
protected:
    // Ends the onboarding pane's move under way, as the clock would.
    void landOnboardingTransition() {
        if (auto* running = content->onboardingPane()->findChild<QParallelAnimationGroup*>(
                QStringLiteral("onboardingPaneTransition"))) {
            running->setCurrentTime(running->duration());
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    ContentView& build() {
        content = std::make_unique<ContentView>(mainWindowServices());
        content->resize(1200, 800);
        content->show();
        settle();
        return *content;
    }

    void TearDown() override {
        content.reset();
        proxy().stopProxy();
        MainWindowFixture::TearDown();
    }

    std::unique_ptr<ContentView> content;
};
