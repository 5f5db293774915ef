#pragma once

#include "ContentViewFixture.h"

#include <QParallelAnimationGroup>

// The main window's content over a fresh set of services, shown at 1200 by 800.
class MainWindowViewsTest : public ContentViewFixture {
protected:
    // Ends the onboarding pane's move under way, as the clock would.
    void landOnboardingTransition() {
        if (auto* running = content->onboardingPane()->findChild<QParallelAnimationGroup*>(
                QStringLiteral("onboardingPaneTransition"))) {
            running->setCurrentTime(running->duration());
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};
