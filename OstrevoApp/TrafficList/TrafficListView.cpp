#include "TrafficList/TrafficListView.h"

#include "Certificates/SslMitmRulesManager.h"
#include "Inspector/Views/TrafficDetailViewInline.h"
#include "Navigation/NavigationManager.h"
#include "Navigation/PanelRegistry.h"
#include "Platform/NetworkInterfaces.h"
#include "Session/ProxyManager.h"
#include "Session/ProxyStartFailure.h"
#include "Sidebar/PatternSelection.h"
#include "Sidebar/PinManager.h"
#include "Sidebar/Views/TrafficRail.h"
#include "TrafficList/DetailResizeHandle.h"
#include "TrafficList/Model/TrafficListViewModel.h"
#include "TrafficList/PaneSeparatorColor.h"
#include "TrafficList/ProxyStatusBar.h"
#include "TrafficList/SidebarDivider.h"
#include "TrafficList/Table/TrafficListTableView.h"
#include "TrafficList/Table/TrafficTableCells.h"
#include "TrafficList/TrafficFilterNotice.h"
#include "TrafficList/TrafficListViewServices.h"
#include "TrafficList/TrafficPane.h"
#include "Widgets/CurrentPageStack.h"
#include "Widgets/SheetBackdrop.h"
#include "Widgets/SymbolIcons.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

TrafficListView::TrafficListView(TrafficListViewModel* viewModel, const TrafficListViewServices& services,
                                 bool showsStatusBar, QWidget* parent)
    : QWidget(parent), viewModel_(viewModel), navigation_(viewModel->navigation()) {
    setObjectName(QStringLiteral("trafficListView"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    buildSidebar(services);
    QWidget* column = buildColumn(showsStatusBar);
    buildSectionPanels(services);
    buildTrafficPane(services);
    mainStack_->addWidget(trafficPane_);

    row->addWidget(sidebar_);
    row->addWidget(divider_);
    row->addWidget(column, 1);

    followModel();
    refreshSection();
    refreshSidebar();
    refreshTableArea();
}

void TrafficListView::buildSidebar(const TrafficListViewServices& services) {
    TrafficListViewModel& model = *viewModel_;
    sidebar_ =
        new TrafficRail(SidebarViewServices{model.proxyManager(), model.entryReader(), model.pinManager(),
                                            model.filterManager(), model.navigation(), model.interception(),
                                            model.breakpointBridge(), services.alerts, model.scheduler(),
                                            services.workspace, services.environments},
                        services.panels, model.patternSelection(), this);
    auto* divider = new SidebarDivider(this);
    divider_ = divider;
    divider->resizable = [this] { return showsSectionPane(); };
    // A drag starts from the width shown, fitted or the user's own.
    auto dragStart = std::make_shared<int>(initialSidebarWidth);
    divider->onPress = [this, dragStart] { *dragStart = sidebarWidth(); };
    divider->onDrag = [this, dragStart](int travel) { setSidebarWidth(*dragStart + travel); };
    connect(static_cast<TrafficRail*>(sidebar_), &TrafficRail::neededWidthChanged, this,
            &TrafficListView::refreshSidebar);
}

QWidget* TrafficListView::buildColumn(bool showsStatusBar) {
    TrafficListViewModel* viewModel = viewModel_;
    auto* column = new QWidget(this);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    if (showsStatusBar) {
        statusBar_ = new ProxyStatusBar(viewModel, true, column);
        statusDivider_ = new QWidget(column);
        statusDivider_->setFixedHeight(1);
        statusDivider_->setAutoFillBackground(true);
        QPalette linePalette = statusDivider_->palette();
        linePalette.setColor(QPalette::Window, paneSeparatorColor(palette()));
        statusDivider_->setPalette(linePalette);
        columnLayout->addWidget(statusBar_);
        columnLayout->addWidget(statusDivider_);
        statusDivider_->setVisible(statusBar_->content() != ProxyStatusBar::Content::collapsed);
        connect(statusBar_, &ProxyStatusBar::contentChanged, this, [this](ProxyStatusBar::Content content) {
            statusDivider_->setVisible(content != ProxyStatusBar::Content::collapsed);
        });
    }
    filterNotice_ = new TrafficFilterNotice(viewModel, column);
    columnLayout->addWidget(filterNotice_);
    mainStack_ = new CurrentPageStack(column);
    columnLayout->addWidget(mainStack_, 1);
    return column;
}

void TrafficListView::buildSectionPanels(const TrafficListViewServices& services) {
    // The other rail sections' panels, as their areas registered them.
    for (const PanelRegistry::Panel& registered : services.panels.panels()) {
        if (!registered.build) {
            continue;
        }
        QWidget* panel = registered.build(mainStack_);
        mainStack_->addWidget(panel);
        sectionPanels_.insert(int(registered.section), panel);
    }
}

void TrafficListView::buildTrafficPane(const TrafficListViewServices& services) {
    TrafficListViewModel* viewModel = viewModel_;
    trafficPane_ = new TrafficPane(mainStack_);
    tableArea_ = new QStackedWidget(trafficPane_);
    trafficPane_->tableArea = tableArea_;
    table_ = new TrafficListTableView(viewModel, tableArea_);

    buildEmptyState();
    tableArea_->addWidget(table_);
    tableArea_->addWidget(emptyState_);

    auto* handle = new DetailResizeHandle(trafficPane_);
    trafficPane_->handle = handle;
    handle->onDrag = [this](qreal travel) {
        if (trafficPane_->height() > 0) {
            setDetailPanelHeightFraction(trafficPane_->dragStartFraction - travel / trafficPane_->height());
        }
    };
    handle->onDragEnd = [this] { trafficPane_->dragStartFraction = trafficPane_->fraction; };

    buildInspector(services);
}

void TrafficListView::buildEmptyState() {
    emptyState_ = new QWidget(tableArea_);
    emptyState_->setObjectName(QStringLiteral("emptyState"));
    auto* emptyLayout = new QVBoxLayout(emptyState_);
    emptyLayout->setSpacing(16);
    emptyLayout->addStretch(1);
    const QColor secondary = secondaryLabelColor(palette());
    emptyIcon_ = new QLabel(emptyState_);
    emptyIcon_->setPixmap(symbolPixmap(QStringLiteral("network"), secondary, 48, devicePixelRatioF()));
    emptyIcon_->setAlignment(Qt::AlignCenter);
    emptyMessage_ = new QLabel(emptyState_);
    emptyMessage_->setObjectName(QStringLiteral("emptyStateMessage"));
    emptyMessage_->setAlignment(Qt::AlignCenter);
    // A long hint wraps within the list, which a side pane can leave narrow.
    emptyMessage_->setWordWrap(true);
    QFont headline = emptyMessage_->font();
    headline.setWeight(QFont::DemiBold);
    headline.setPointSizeF(headline.pointSizeF() * 1.1);
    emptyMessage_->setFont(headline);
    QPalette secondaryPalette = emptyMessage_->palette();
    secondaryPalette.setColor(QPalette::WindowText, secondary);
    emptyMessage_->setPalette(secondaryPalette);
    emptyCaption_ = new QLabel(QStringLiteral("Start the proxy to begin capturing traffic"), emptyState_);
    emptyCaption_->setObjectName(QStringLiteral("emptyStateCaption"));
    emptyCaption_->setAlignment(Qt::AlignCenter);
    emptyCaption_->setWordWrap(true);
    QFont caption = emptyCaption_->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.9);
    emptyCaption_->setFont(caption);
    emptyCaption_->setPalette(secondaryPalette);
    clearFilter_ = new QPushButton(QStringLiteral("Clear Filter"), emptyState_);
    clearFilter_->setObjectName(QStringLiteral("clearFilterButton"));
    emptyLayout->addWidget(emptyIcon_);
    emptyLayout->addWidget(emptyMessage_);
    emptyLayout->addWidget(emptyCaption_);
    emptyLayout->addWidget(clearFilter_, 0, Qt::AlignHCenter);
    clearSearch_ = new QPushButton(QStringLiteral("Clear Search"), emptyState_);
    clearSearch_->setObjectName(QStringLiteral("clearSearchButton"));
    emptyLayout->addWidget(clearSearch_, 0, Qt::AlignHCenter);
    connect(clearSearch_, &QPushButton::clicked, this, [this] {
        if (viewModel_) {
            viewModel_->setSearchText(QString());
        }
    });
    // With nothing captured yet, the way to the first request: where to point a client, or the guide.
    setupGuide_ = new QPushButton(QStringLiteral("Open Setup Guide"), emptyState_);
    setupGuide_->setObjectName(QStringLiteral("setupGuideButton"));
    emptyLayout->addWidget(setupGuide_, 0, Qt::AlignHCenter);
    connect(setupGuide_, &QPushButton::clicked, this, [this] { navigation_.setOnboardingPresented(true); });
    emptyLayout->addStretch(1);
    connect(clearFilter_, &QPushButton::clicked, this, [this] {
        if (viewModel_) {
            viewModel_->patternSelection().setSelectedPattern(std::nullopt);
        }
    });
}

void TrafficListView::buildInspector(const TrafficListViewServices& services) {
    TrafficListViewModel* viewModel = viewModel_;
    TrafficDetailViewInline::Inputs inspectorInputs;
    inspectorInputs.reader = &viewModel->entryReader();
    inspectorInputs.currentEntryId = [this]() -> std::optional<QString> {
        if (viewModel_ && viewModel_->selectedEntry()) {
            return viewModel_->selectedEntry()->id;
        }
        return std::nullopt;
    };
    inspectorInputs.interception = &viewModel->interception();
    inspectorInputs.openInApiClient = services.openInApiClient;
    inspectorInputs.webSockets = &services.webSockets;
    inspectorInputs.bodyViews = services.bodyViews;
    inspector_ = new TrafficDetailViewInline(std::move(inspectorInputs), viewModel->scheduler(),
                                             viewModel->settings(), trafficPane_);
    auto* inspector = inspector_;
    trafficPane_->inspector = inspector;
    trafficPane_->setDetailShown(false);
}

void TrafficListView::followModel() {
    TrafficListViewModel* viewModel = viewModel_;
    NavigationManager& navigation = navigation_;
    connect(&navigation, &NavigationManager::trafficRailSectionChanged, this, [this] {
        refreshSection();
        refreshSidebar();
        refreshTableArea();
    });
    connect(&navigation, &NavigationManager::isTrafficSectionPaneCollapsedChanged, this,
            &TrafficListView::refreshSidebar);
    connect(&viewModel->proxyManager(), &ProxyManager::isRunningChanged, this,
            &TrafficListView::refreshTableArea);
    connect(&viewModel->proxyManager(), &ProxyManager::errorMessageChanged, this,
            &TrafficListView::refreshTableArea);
    connect(&viewModel->pinManager(), &PinManager::pinnedPatternsChanged, this,
            &TrafficListView::refreshTableArea);
    connect(viewModel, &TrafficListViewModel::filteredEntriesChanged, this,
            &TrafficListView::refreshTableArea);
    connect(&viewModel->patternSelection(), &PatternSelection::selectedPatternChanged, this,
            &TrafficListView::refreshTableArea);
    connect(&viewModel->patternSelection(), &PatternSelection::showAllEntriesChanged, this,
            &TrafficListView::refreshTableArea);
    connect(viewModel, &TrafficListViewModel::selectedEntryChanged, this,
            &TrafficListView::onSelectionChanged);
    connect(&viewModel->editors(), &EditorRouter::openRequestChanged, this, &TrafficListView::refreshEditor);
    lastSelectedId_ =
        viewModel->selectedEntry() ? std::optional<QString>(viewModel->selectedEntry()->id) : std::nullopt;
}

bool TrafficListView::showsSectionPane() const {
    const NavigationManager& navigation = navigation_;
    const TrafficRailSection section = navigation.trafficRailSection();
    return !navigation.isTrafficSectionPaneCollapsed() && showsTrafficList(section);
}

int TrafficListView::sidebarWidth() const {
    if (userSidebarWidth_) {
        return *userSidebarWidth_;
    }
    const int needed = static_cast<const TrafficRail*>(sidebar_)->neededWidth();
    return std::clamp(needed, initialSidebarWidth, fittedSidebarLimit);
}

void TrafficListView::setSidebarWidth(int width) {
    userSidebarWidth_ = std::max(std::min(width, 600), 200);
    refreshSidebar();
}

double TrafficListView::detailPanelHeightFraction() const {
    return trafficPane_->fraction;
}

void TrafficListView::setDetailPanelHeightFraction(double fraction) {
    trafficPane_->fraction = std::clamp(fraction, 0.15, 0.82);
    trafficPane_->relayout();
}

void TrafficListView::refreshSidebar() {
    // Without its section pane the sidebar is only as wide as its rail.
    sidebar_->setFixedWidth(showsSectionPane() ? sidebarWidth() : TrafficRail::railWidth);
}

void TrafficListView::refreshSection() {
    const TrafficRailSection section = navigation_.trafficRailSection();
    if (QWidget* panel = sectionPanels_.value(int(section))) {
        mainStack_->setCurrentWidget(panel);
    } else {
        mainStack_->setCurrentWidget(trafficPane_);
    }
}

QWidget* TrafficListView::currentMainContent() const {
    return mainStack_->currentWidget();
}

bool TrafficListView::showsEmptyState() const {
    return tableArea_->currentWidget() == emptyState_;
}

QStringList TrafficListView::emptyStateTexts() const {
    QStringList texts{emptyMessage_->text()};
    if (!emptyCaption_->isHidden()) {
        texts << emptyCaption_->text();
    }
    if (!clearFilter_->isHidden()) {
        texts << clearFilter_->text();
    }
    if (!clearSearch_->isHidden()) {
        texts << clearSearch_->text();
    }
    if (!setupGuide_->isHidden()) {
        texts << setupGuide_->text();
    }
    return texts;
}

void TrafficListView::refreshTableArea() {
    if (!viewModel_) {
        return;
    }
    const bool empty = viewModel_->filteredEntries().isEmpty();
    tableArea_->setCurrentWidget(empty ? emptyState_ : static_cast<QWidget*>(table_));
    emptyMessage_->setText(viewModel_->emptyStateMessage());
    const bool running = viewModel_->proxyManager().isRunning();
    const bool searchHidesAll = viewModel_->searchHidesAllRows();
    const ProxyManager& proxy = viewModel_->proxyManager();
    const std::optional<ProxyStartFailure> failure =
        running ? std::nullopt : ProxyStartFailure::fromErrorMessage(proxy.errorMessage());
    // Nothing captured at all in the unfiltered list, whatever the search: the next step is a client sending
    // through the proxy.
    const PatternSelection& selection = viewModel_->patternSelection();
    const bool nothingCaptured = running && empty && selection.showAllEntries() &&
                                 !selection.selectedPattern() && !viewModel_->hasCapturedTraffic();
    if (nothingCaptured) {
        const QString address = Platform::primaryAddress().value_or(QStringLiteral("127.0.0.1")) +
                                QLatin1Char(':') + QString::number(proxy.listeningPort());
        emptyCaption_->setText(
            QStringLiteral("Set %1 as the HTTP proxy of a browser or device to see its requests here")
                .arg(address));
    } else {
        emptyCaption_->setText(failure ? failure->explanation
                                       : QStringLiteral("Start the proxy to begin capturing traffic"));
    }
    emptyCaption_->setVisible((!running && !searchHidesAll) || nothingCaptured);
    setupGuide_->setVisible(nothingCaptured);
    clearFilter_->setVisible(running && !searchHidesAll &&
                             viewModel_->patternSelection().selectedPattern().has_value());
    clearSearch_->setVisible(searchHidesAll);
}

TrafficListView::~TrafficListView() {
    // The rail goes with the other children, after this view; what it reports then must not reach here.
    if (sidebar_) {
        disconnect(sidebar_, nullptr, this, nullptr);
    }
}

void TrafficListView::onSelectionChanged() {
    if (!viewModel_) {
        return;
    }
    const auto& selected = viewModel_->selectedEntry();
    const std::optional<QString> id = selected ? std::optional<QString>(selected->id) : std::nullopt;
    if (id) {
        lastDetailEntry_ = *selected;
        if (!showDetailPanel_) {
            showDetailPanel_ = true;
            trafficPane_->setDetailShown(true);
        }
    } else if (lastSelectedId_ && !id) {
        // The last entry stays, so the panel keeps its content.
        showDetailPanel_ = false;
        trafficPane_->setDetailShown(false);
    }
    lastSelectedId_ = id;
    refreshInspector();
}

void TrafficListView::refreshInspector() {
    const std::optional<TrafficEntry>& selected = viewModel_ ? viewModel_->selectedEntry() : std::nullopt;
    const std::optional<TrafficEntry>& entry = selected ? selected : lastDetailEntry_;
    if (entry) {
        inspector_->setEntry(*entry);
    }
}

void TrafficListView::refreshEditor() {
    if (!viewModel_) {
        return;
    }
    EditorRouter& router = viewModel_->editors();
    const std::optional<EditorRouter::Request>& request = router.openRequest();
    if (!request) {
        if (sheet_) {
            sheet_->close();
        }
        return;
    }
    if (sheet_ && sheet_->isVisible() && sheetKind_ == request->kind && sheetEntryId_ == request->entry.id) {
        return; // already showing this editor
    }
    if (sheet_) {
        // The old editor's close must not close the request that replaces it.
        QDialog* old = sheet_;
        sheet_ = nullptr;
        disconnect(old, &QDialog::finished, this, nullptr);
        old->close();
    }
    QDialog* sheet = router.createEditor(*request, window());
    if (!sheet) {
        router.close(request->kind);
        return;
    }
    // Each request builds its editor afresh; a closed one is never shown again, so it goes.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet_ = sheet;
    sheetKind_ = request->kind;
    sheetEntryId_ = request->entry.id;
    const EditorKind kind = request->kind;
    QPointer<EditorRouter> routerGuard(&router);
    connect(sheet, &QDialog::finished, this, [routerGuard, kind] {
        if (routerGuard) {
            routerGuard->close(kind);
        }
    });
    SheetBackdrop::present(sheet);
}

QDialog* TrafficListView::openSheet() const {
    return sheet_;
}

QWidget* TrafficListView::railArea() const {
    return static_cast<TrafficRail*>(sidebar_)->rail();
}

QWidget* TrafficListView::sectionPanelArea() const {
    return static_cast<TrafficRail*>(sidebar_)->sectionPanel();
}
