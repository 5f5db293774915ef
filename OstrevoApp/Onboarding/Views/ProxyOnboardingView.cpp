#include "Onboarding/Views/ProxyOnboardingView.h"

#include "Onboarding/ProxyOnboardingModel.h"
#include "Onboarding/Views/OnboardingChoiceScreen.h"
#include "Onboarding/Views/OnboardingSetupScreen.h"
#include "Onboarding/Views/OnboardingStyle.h"
#include "Widgets/CrossFade.h"
#include "Widgets/TypeScale.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

using namespace OnboardingStyle;

ProxyOnboardingView::ProxyOnboardingView(OnboardingServices services, OnboardingPanePlacement placement,
                                         QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("proxyOnboardingView"));
    // Texts without a style of their own inherit the body size.
    setFont(TypeScale::font(TypeScale::Role::body, font()));
    model_ = new ProxyOnboardingModel(std::move(services), placement, this);
    const bool sheet = placement == OnboardingPanePlacement::modalSheet;
    if (sheet) {
        setMinimumSize(470, 600);
    }
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(sheet ? 0 : 16, sheet ? 0 : 20, sheet ? 0 : 16, sheet ? 0 : 20);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("onboardingScroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(sheet ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
    scroll_->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* inner = new QWidget(scroll_);
    content_ = new QVBoxLayout(inner);
    if (sheet) {
        content_->setContentsMargins(24, 24, 24, 24);
    } else {
        content_->setContentsMargins(20, 8, 20, 8);
    }
    content_->setSpacing(16);
    content_->addStretch(1);
    scroll_->setWidget(inner);
    outer->addWidget(scroll_);

    toast_ = new QLabel(this);
    toast_->setObjectName(QStringLiteral("successToast"));
    toast_->setFont(textFont(TextStyle::caption, QFont::DemiBold));
    toast_->setStyleSheet(QStringLiteral("QLabel { color: white; background: rgba(52,199,89,0.9);"
                                         " border-radius: 11px; padding: 6px 10px; }"));
    toast_->hide();

    connect(model_, &ProxyOnboardingModel::flowPhaseChanged, this, &ProxyOnboardingView::rebuildScreen);
    connect(model_, &ProxyOnboardingModel::selectedTargetChanged, this, &ProxyOnboardingView::rebuildScreen);
    connect(model_, &ProxyOnboardingModel::changed, this, &ProxyOnboardingView::refresh);
    rebuildScreen();
}

OnboardingChoiceScreen* ProxyOnboardingView::choiceScreen() const {
    return choice_;
}

OnboardingSetupScreen* ProxyOnboardingView::setupScreen() const {
    return setup_;
}

void ProxyOnboardingView::rebuildScreen() {
    const bool wantSetup = model_->flowPhase() == ProxyOnboardingModel::FlowPhase::deviceSetup;
    const bool phaseChanges = (wantSetup && choice_) || (!wantSetup && setup_);
    if (!phaseChanges) {
        replaceScreen();
        return;
    }
    // A new phase arrives from one side while the old one leaves by the other, fading.
    CrossFade::slide(scroll_, phaseTransitionMs, phaseTransitionCurve(), model_->phaseForward(),
                     [this] { replaceScreen(); });
}

QEasingCurve ProxyOnboardingView::phaseTransitionCurve() {
    // Close to a spring of response 0.42 s and damping 0.82: a quick start and a soft landing.
    return QEasingCurve(QEasingCurve::OutCubic);
}

void ProxyOnboardingView::replaceScreen() {
    const bool wantSetup = model_->flowPhase() == ProxyOnboardingModel::FlowPhase::deviceSetup;
    // A screen may be replaced from inside one of its own buttons, so the old one goes later.
    for (QWidget* old : {static_cast<QWidget*>(choice_), static_cast<QWidget*>(setup_)}) {
        if (old) {
            old->hide();
            old->deleteLater();
        }
    }
    choice_ = nullptr;
    setup_ = nullptr;
    QWidget* screen = nullptr;
    if (wantSetup) {
        setup_ = new OnboardingSetupScreen(*model_, scroll_->widget());
        screen = setup_;
    } else {
        choice_ = new OnboardingChoiceScreen(*model_, scroll_->widget());
        screen = choice_;
    }
    // Both screens fill the same column (up to their common maximum width), so Skip stays in one place
    // from page to page.
    content_->insertWidget(0, screen, 0, Qt::AlignTop);
    screen->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    screen->show();
}

void ProxyOnboardingView::refresh() {
    if (setup_) {
        setup_->refresh();
    }
    const std::optional<QString>& toast = model_->successToast();
    if (toast) {
        toast_->setText(*toast);
        // Long hints wrap within the pane instead of running past its edge.
        toast_->setWordWrap(false);
        if (toast_->sizeHint().width() > width() - 28) {
            toast_->setWordWrap(true);
            toast_->setFixedWidth(std::max(width() - 28, 120));
        } else {
            toast_->setMinimumWidth(0);
            toast_->setMaximumWidth(QWIDGETSIZE_MAX);
        }
        toast_->adjustSize();
    }
    if (toast.has_value() != toastShown_) {
        toastShown_ = toast.has_value();
        transitionToast(toastShown_);
    } else if (toast) {
        placeToast();
    }
}

QPoint ProxyOnboardingView::toastRestingPlace() const {
    // Below Back and Skip, never over them: the hint stays up while the user may want to leave.
    int top = 14;
    if (setup_ && setup_->skipButton()->isVisible()) {
        const QPushButton* skip = setup_->skipButton();
        top = std::max(top, skip->mapTo(this, QPoint(0, skip->height())).y() + 8);
    }
    return {width() - 14 - toast_->width(), top};
}

void ProxyOnboardingView::placeToast() {
    if (!toastTransition_) {
        toast_->move(toastRestingPlace());
    }
}

void ProxyOnboardingView::transitionToast(bool shown) {
    if (QParallelAnimationGroup* under = toastTransition_) {
        under->setCurrentTime(under->duration()); // lands the one under way
        delete under;
    }
    if (!isVisible()) {
        toast_->setVisible(shown);
        placeToast();
        return;
    }
    const QPoint rest = toastRestingPlace();
    const QPoint above(rest.x(), -toast_->height());
    auto* opacity = new QGraphicsOpacityEffect(toast_);
    opacity->setOpacity(shown ? 0.0 : 1.0);
    toast_->setGraphicsEffect(opacity);
    toast_->move(shown ? above : rest);
    toast_->show();
    toast_->raise();
    auto* group = new QParallelAnimationGroup(toast_);
    group->setObjectName(QStringLiteral("toastTransition"));
    const int duration = shown ? toastEnterMs : toastLeaveMs;
    auto* move = new QPropertyAnimation(toast_, "pos", group);
    move->setStartValue(shown ? above : rest);
    move->setEndValue(shown ? rest : above);
    auto* fade = new QPropertyAnimation(opacity, "opacity", group);
    fade->setStartValue(shown ? 0.0 : 1.0);
    fade->setEndValue(shown ? 1.0 : 0.0);
    for (QPropertyAnimation* part : {move, fade}) {
        part->setDuration(duration);
        part->setEasingCurve(CrossFade::easeInOut());
    }
    connect(group, &QAbstractAnimation::finished, toast_, [this, group, shown] {
        toast_->setGraphicsEffect(nullptr);
        toast_->setVisible(shown);
        // The fade's effect can leave pieces of the toast drawn over the steps beneath (the first step's
        // mark, after a sheet closed over the pane); the pane is drawn afresh once the toast is at rest.
        update();
        group->deleteLater();
        toastTransition_ = nullptr;
        placeToast();
    });
    toastTransition_ = group;
    group->start();
}

void ProxyOnboardingView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, palette().color(QPalette::Window));
    QColor control = palette().color(QPalette::Base);
    control.setAlphaF(0.9);
    gradient.setColorAt(1, control);
    p.fillRect(rect(), gradient);
}

void ProxyOnboardingView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!appeared_) {
        appeared_ = true;
        model_->appear();
    }
}

void ProxyOnboardingView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeToast();
}
