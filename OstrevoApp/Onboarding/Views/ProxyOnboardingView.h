#pragma once

#include "Navigation/NavigationManager.h"
#include "Onboarding/OnboardingServices.h"

#include <QPointer>
#include <QEasingCurve>
#include <QWidget>

class OnboardingChoiceScreen;
class OnboardingSetupScreen;
class ProxyOnboardingModel;
class QLabel;
class QParallelAnimationGroup;
class QScrollArea;
class QVBoxLayout;

// The guided first-run setup: the target choice, then that target's checklist, over a soft gradient, with
// a toast in the top trailing corner. Beside the traffic list or as a sheet of its own.
class ProxyOnboardingView : public QWidget {
    Q_OBJECT

public:
    static constexpr int phaseTransitionMs = 420;
    // The toast comes down from the top edge fading in, and goes back up fading out (ease-in-out).
    static constexpr int toastEnterMs = 160;
    static constexpr int toastLeaveMs = 180;
    static QEasingCurve phaseTransitionCurve();

    ProxyOnboardingView(OnboardingServices services, OnboardingPanePlacement placement,
                        QWidget* parent = nullptr);

    ProxyOnboardingModel& model() const { return *model_; }
    // The screen of the current phase; the other one is null.
    OnboardingChoiceScreen* choiceScreen() const;
    OnboardingSetupScreen* setupScreen() const;
    QLabel* toast() const { return toast_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildScreen();
    void replaceScreen();
    void refresh();
    void placeToast();
    QPoint toastRestingPlace() const;
    void transitionToast(bool shown);

    ProxyOnboardingModel* model_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* content_ = nullptr;
    QPointer<OnboardingChoiceScreen> choice_;
    QPointer<OnboardingSetupScreen> setup_;
    QLabel* toast_ = nullptr;
    bool toastShown_ = false;
    QPointer<QParallelAnimationGroup> toastTransition_;
    bool appeared_ = false;
};
