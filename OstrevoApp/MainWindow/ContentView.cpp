#include "MainWindow/ContentView.h"

#include "TrafficList/Table/TrafficListTableView.h"

#include "Breakpoints/Views/BreakpointInWindowOverlay.h"
#include "Breakpoints/Views/BreakpointView.h"
#include "Certificates/SetupMenuCoordinator.h"
#include "Inspector/Views/TrafficDetailViewInline.h"
#include "MainWindow/MainToolbar.h"
#include "Navigation/NavigationManager.h"
#include "Navigation/SheetHost.h"
#include "Onboarding/OnboardingServices.h"
#include "Onboarding/Views/ProxyOnboardingView.h"
#include "Session/ProxyManager.h"
#include "Settings/UpstreamProxyManager.h"
#include "Settings/Views/SettingsView.h"
#include "TrafficList/Model/TrafficListViewModel.h"
#include "TrafficList/ProxyStatusBar.h"
#include "TrafficList/TrafficListView.h"
#include "Widgets/CoveredWidget.h"
#include "Widgets/CurrentPageStack.h"
#include "Widgets/FocusAreaOrder.h"
#include "Widgets/SheetBackdrop.h"
#include "Widgets/ToastLabel.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// The frame of the first-run pane: a divider and a shadow; the guide itself is made each time it is shown.
QWidget* makeOnboardingPane(QWidget* parent) {
    auto* pane = new QWidget(parent);
    pane->setObjectName(QStringLiteral("onboardingPane"));
    pane->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(pane);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* divider = new QWidget(pane);
    divider->setFixedWidth(1);
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, dividerPalette.color(QPalette::Mid));
    divider->setPalette(dividerPalette);
    row->addWidget(divider);
    auto* shadow = new QGraphicsDropShadowEffect(pane);
    shadow->setBlurRadius(18);
    shadow->setOffset(-6, 0);
    shadow->setColor(QColor(0, 0, 0, int(0.22 * 255)));
    pane->setGraphicsEffect(shadow);
    return pane;
}

} // namespace

ContentView::ContentView(const MainWindowServices& services, QWidget* parent)
    : QWidget(parent), navigation_(services.trafficList.navigation), proxy_(services.trafficList.proxy),
      webSockets_(services.listView.webSockets), bodyViews_(services.listView.bodyViews),
      mapLocalSheet_(services.pausedResponseMapLocal), onboarding_(services.onboarding) {
    setObjectName(QStringLiteral("contentView"));
    const TrafficListModelServices& model = services.trafficList;
    viewModel_ = new TrafficListViewModel(model, this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    toolbar_ = new MainToolbar(viewModel_,
                               MainToolbarServices{model.proxy, model.filters, model.navigation, model.core,
                                                   services.trafficFiles, services.fileDialogs},
                               this);
    layout->addWidget(toolbar_);
    SheetBackdrop::keepClearOf(toolbar_);
    workspace_ = new CurrentPageStack(this);
    layout->addWidget(workspace_, 1);

    trafficWorkspace_ = new QWidget(workspace_);
    trafficWorkspace_->setObjectName(QStringLiteral("trafficWorkspace"));
    // The first-run pane sits beside the list, never over it, so every column stays reachable.
    auto* trafficLayout = new QHBoxLayout(trafficWorkspace_);
    trafficLayout->setContentsMargins(0, 0, 0, 0);
    trafficLayout->setSpacing(0);
    trafficList_ = new TrafficListView(viewModel_, services.listView, true, trafficWorkspace_);
    trafficLayout->addWidget(trafficList_, 1);
    onboardingPane_ = makeOnboardingPane(trafficWorkspace_);
    onboardingPane_->setFixedWidth(onboardingPaneWidth);
    onboardingPane_->hide();
    trafficLayout->addWidget(onboardingPane_);

    settingsPane_ = new QWidget(workspace_);
    settingsPane_->setObjectName(QStringLiteral("settingsPane"));
    auto* settingsLayout = new QVBoxLayout(settingsPane_);
    settingsLayout->setContentsMargins(0, 0, 0, 0);
    settingsLayout->setSpacing(0);
    settingsStatusBar_ = new ProxyStatusBar(viewModel_, false, settingsPane_);
    settingsLayout->addWidget(settingsStatusBar_);
    settingsLayout->addWidget(
        new SettingsView(SettingsViewServices{model.proxy, model.navigation, model.interception,
                                              services.upstreamProxy(), model.core, services.setupMenu,
                                              services.caTrust, model.scheduler, services.fileDialogs},
                         settingsPane_),
        1);
    workspace_->addWidget(trafficWorkspace_);
    workspace_->addWidget(settingsPane_);

    NavigationManager& navigation = navigation_;
    connect(&navigation, &NavigationManager::selectedTabChanged, this, [this] {
        navigation_.setTrafficSearchVisible(false);
        refreshWorkspace();
    });
    connect(&navigation, &NavigationManager::trafficRailSectionChanged, this,
            [this] { navigation_.setTrafficSearchVisible(false); });
    connect(&navigation, &NavigationManager::isOnboardingPresentedChanged, this, [this](bool presented) {
        if (presented) {
            navigation_.setTrafficSearchVisible(false);
        }
        refreshOnboardingPane();
    });
    connect(viewModel_, &TrafficListViewModel::activeBreakpointToShowChanged, this,
            &ContentView::refreshBreakpointOverlay);
    toast_ = new ToastLabel(this);
    connect(viewModel_, &TrafficListViewModel::shownBreakpointEnded, toast_,
            [this](const QString& message) { toast_->showMessage(message); });
    refreshWorkspace();
    refreshOnboardingPane();
    refreshBreakpointOverlay();
    sheets_ = new SheetHost(services.listView.panels.sheets(), this);
}

ContentView::~ContentView() = default;

bool ContentView::focusNextPrevChild(bool next) {
    if (workspace_->currentWidget() != trafficWorkspace_ || (overlay_ && overlay_->isVisible())) {
        return QWidget::focusNextPrevChild(next);
    }
    const QList<QWidget*> areas{trafficList_->railArea(),
                                trafficList_->sectionPanelArea(),
                                static_cast<QWidget*>(toolbar_),
                                static_cast<QWidget*>(trafficList_),
                                static_cast<QWidget*>(trafficList_->inspector()),
                                onboardingPane_};
    const QList<QWidget*> stops = FocusAreaOrder::stops(this, areas);
    if (QWidget* to = FocusAreaOrder::step(stops, QApplication::focusWidget(), next)) {
        to->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        // A stop below the fold of its scroller (the rail on a short window) is scrolled into view.
        for (QWidget* w = to->parentWidget(); w && w != this; w = w->parentWidget()) {
            if (auto* scroller = qobject_cast<QScrollArea*>(w)) {
                scroller->ensureWidgetVisible(to, 0, 0);
            }
        }
        return true;
    }
    return QWidget::focusNextPrevChild(next);
}

BreakpointInWindowOverlay* ContentView::breakpointOverlay() const {
    return overlay_;
}

QWidget* ContentView::currentWorkspace() const {
    return workspace_->currentWidget();
}

void ContentView::refreshWorkspace() {
    QWidget* shown = navigation_.selectedTab() == 0 ? trafficWorkspace_ : settingsPane_;
    QWidget* leaving = workspace_->currentWidget();
    QWidget* focused = QApplication::focusWidget();
    // Focus left on the page that goes would wander to whatever Qt picks next (a rail item it then selects);
    // it moves to the page that is shown instead, so Tab carries on from there.
    const bool focusLeaves = leaving != shown && focused && leaving && leaving->isAncestorOf(focused);
    if (focusLeaves) {
        focused->clearFocus();
    }
    workspace_->setCurrentWidget(shown);
    refreshOnboardingPane();
    if (focusLeaves) {
        QWidget* table = trafficListView()->table();
        if (shown == trafficWorkspace_ && table->isVisible()) {
            table->setFocus(Qt::OtherFocusReason);
            return;
        }
        for (QWidget* next = shown->nextInFocusChain(); next && next != shown;
             next = next->nextInFocusChain()) {
            if (shown->isAncestorOf(next) && next->isVisible() && next->isEnabled() &&
                (next->focusPolicy() & Qt::TabFocus)) {
                next->setFocus(Qt::OtherFocusReason);
                break;
            }
        }
    }
}

ProxyOnboardingView* ContentView::onboardingView() const {
    return onboardingView_;
}

QEasingCurve ContentView::onboardingTransitionCurve() {
    return QEasingCurve(QEasingCurve::OutCubic);
}

void ContentView::refreshOnboardingPane() {
    // The pane lives in the traffic workspace only; in settings nothing of it is drawn.
    const bool presented = navigation_.isOnboardingPresented();
    if (QParallelAnimationGroup* under = onboardingTransition_) {
        under->setCurrentTime(under->duration()); // lands the one under way
        delete under;
    }
    const bool animate = onboardingPane_->isVisible() || (presented && trafficWorkspace_->isVisible());
    // Every presentation starts the guide afresh, at the target choice.
    if (presented && !onboardingView_) {
        onboardingView_ = new ProxyOnboardingView(onboarding_(), OnboardingPanePlacement::alongsideTraffic,
                                                  onboardingPane_);
        onboardingPane_->layout()->addWidget(onboardingView_);
        onboardingPane_->setVisible(true);
        if (animate) {
            slideOnboardingView(onboardingView_, true);
        }
    } else if (!presented && onboardingView_) {
        ProxyOnboardingView* leaving = onboardingView_;
        onboardingView_ = nullptr;
        if (animate) {
            slideOnboardingView(leaving, false);
        } else {
            leaving->hide();
            leaving->deleteLater();
        }
    }
    if (presented || !onboardingTransition_) {
        onboardingPane_->setVisible(presented);
    }
    layoutOverlays();
}

void ContentView::slideOnboardingView(QWidget* view, bool entering) {
    onboardingPane_->layout()->activate();
    const QPoint rest = view->pos();
    const QPoint outside(onboardingPane_->width(), rest.y());
    auto* opacity = new QGraphicsOpacityEffect(view);
    opacity->setOpacity(entering ? 0.0 : 1.0);
    view->setGraphicsEffect(opacity);
    view->move(entering ? outside : rest);
    auto* group = new QParallelAnimationGroup(onboardingPane_);
    group->setObjectName(QStringLiteral("onboardingPaneTransition"));
    auto* move = new QPropertyAnimation(view, "pos", group);
    move->setStartValue(entering ? outside : rest);
    move->setEndValue(entering ? rest : outside);
    auto* fade = new QPropertyAnimation(opacity, "opacity", group);
    fade->setStartValue(entering ? 0.0 : 1.0);
    fade->setEndValue(entering ? 1.0 : 0.0);
    for (QPropertyAnimation* part : {move, fade}) {
        part->setDuration(onboardingTransitionMs);
        part->setEasingCurve(onboardingTransitionCurve());
    }
    QPointer<QWidget> target(view);
    connect(group, &QAbstractAnimation::finished, this, [this, target, group, entering] {
        group->deleteLater();
        onboardingTransition_ = nullptr;
        if (!target) {
            return;
        }
        if (entering) {
            target->setGraphicsEffect(nullptr);
            onboardingPane_->layout()->invalidate();
            return;
        }
        target->hide();
        target->deleteLater();
        if (!navigation_.isOnboardingPresented()) {
            onboardingPane_->hide();
            layoutOverlays();
        }
    });
    onboardingTransition_ = group;
    group->start();
}

void ContentView::refreshBreakpointOverlay() {
    const auto& paused = viewModel_->activeBreakpointToShow();
    const QString id = paused ? paused->id : QString();
    if (overlay_ && id == overlayBreakpointId_) {
        return;
    }
    if (overlay_) {
        overlay_->deleteLater();
        overlay_ = nullptr;
    }
    overlayBreakpointId_ = id;
    if (paused) {
        CoveredWidget::cover(workspace_);
    } else {
        CoveredWidget::uncover(workspace_);
    }
    if (!paused) {
        return;
    }
    QPointer<TrafficListViewModel> model(viewModel_);
    overlay_ = new BreakpointInWindowOverlay(
        *paused, viewModel_->breakpointBridge(), &proxy_, &webSockets_, viewModel_->scheduler(),
        viewModel_->settings(), BreakpointViewFactories{bodyViews_, mapLocalSheet_},
        [model] {
            if (model)
                model->dismissActiveBreakpoint();
        },
        breakpointOverlayMargin, this);
    layoutOverlays();
    overlay_->show();
    overlay_->raise();
}

QDialog* ContentView::presentedSheet(const QString& name) const {
    return sheets_->presented(name);
}

void ContentView::layoutOverlays() {
    if (toast_ && toast_->isVisible()) {
        toast_->reposition();
        toast_->raise();
    }
    if (overlay_) {
        // Over the workspace; the toolbar dims itself.
        overlay_->setGeometry(0, toolbar_->height(), width(), std::max(0, height() - toolbar_->height()));
    }
}

void ContentView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutOverlays();
}
