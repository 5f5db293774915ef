#include "Sidebar/Views/TrafficRail.h"

#include "Navigation/PanelRegistry.h"
#include "Session/ProxyManager.h"
#include "Sidebar/FilterManager.h"
#include "Sidebar/NetworkProfile.h"
#include "Sidebar/PatternSelection.h"
#include "Sidebar/PinManager.h"
#include "Sidebar/PinnedGroups.h"
#include "Sidebar/Views/AllSectionOutlineController.h"
#include "Sidebar/Views/AllSectionPanelView.h"
#include "Sidebar/Views/PinnedRowButton.h"
#include "Sidebar/Views/RailItemButton.h"
#include "Widgets/OverlayScrollBar.h"
#include "Widgets/RulePalette.h"
#include "Widgets/SymbolIcons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace {

const QColor orange = QColor::fromRgbF(1.0f, 0.58f, 0.0f);

QFrame* line(QFrame::Shape shape, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setFrameShape(shape);
    frame->setFrameShadow(QFrame::Plain);
    frame->setStyleSheet(QStringLiteral("color: rgba(128,128,128,0.35);"));
    return frame;
}

// A pinned row's right-click menu: its one unpin item.
void offerUnpin(QWidget* row, const QString& title, QObject* context, const std::function<void()>& unpin) {
    row->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(row, &QWidget::customContextMenuRequested, context,
                     [row, title, context, unpin](const QPoint& at) {
                         QMenu menu(row);
                         menu.addAction(symbolIcon(QStringLiteral("pin.slash"), QColor(220, 60, 60)), title,
                                        context, unpin);
                         menu.exec(row->mapToGlobal(at));
                     });
}

} // namespace

TrafficRail::TrafficRail(const SidebarViewServices& services, const PanelRegistry& panels,
                         PatternSelection& selection, QWidget* parent)
    : QWidget(parent), services_(services), selection_(selection) {
    for (const PanelRegistry::Panel& panel : panels.panels()) {
        railItems_.append({panel.title, panel.symbol, panel.section, panel.chosen});
    }
    setObjectName(QStringLiteral("pinnedPatternsSidebar"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(buildRail());
    divider_ = line(QFrame::VLine, this);
    row->addWidget(divider_);
    row->addWidget(buildPanel(), 1);

    NavigationManager& navigation = services_.navigation;
    connect(&navigation, &NavigationManager::trafficRailSectionChanged, this, [this] {
        refreshRail();
        refreshPanel();
    });
    connect(&navigation, &NavigationManager::isTrafficSectionPaneCollapsedChanged, this,
            &TrafficRail::refreshPanel);
    // Only real changes count: the setters publish every assignment, and the sync assigns both values itself.
    seenTab_ = navigation.selectedTab();
    seenShowAll_ = selection_.showAllEntries();
    connect(&navigation, &NavigationManager::selectedTabChanged, this, [this](int tab) {
        if (tab != seenTab_) {
            NavigationManager& nav = services_.navigation;
            // Settings clears the rail's selection; coming back restores the section the user left.
            if (tab == 1) {
                beforeSettings_ = std::make_pair(nav.trafficRailSection(), selection_.showAllEntries());
            }
            seenTab_ = tab;
            syncRailSection();
            if (tab == 0 && beforeSettings_) {
                const auto [section, showAll] = *beforeSettings_;
                beforeSettings_.reset();
                selection_.setShowAllEntries(showAll);
                nav.setTrafficRailSection(section);
            }
        }
    });
    connect(&selection_, &PatternSelection::showAllEntriesChanged, this, [this](bool showAll) {
        if (showAll != seenShowAll_) {
            seenShowAll_ = showAll;
            syncRailSection();
        }
    });
    connect(&selection_, &PatternSelection::selectedPatternChanged, this, &TrafficRail::rebuildPinnedList);
    connect(&selection_, &PatternSelection::selectedPinnedGroupChanged, this,
            &TrafficRail::rebuildPinnedList);
    connect(&services_.pins, &PinManager::pinnedPatternsChanged, this, &TrafficRail::rebuildPinnedList);
    connect(&services_.filters, &FilterManager::appGroupFilterChanged, this, &TrafficRail::refreshHeader);
    connect(&services_.proxy, &ProxyManager::simulatedNetworkLatencyMsChanged, this,
            &TrafficRail::refreshThrottle);
    connect(&services_.proxy, &ProxyManager::simulatedPacketLossPercentChanged, this,
            &TrafficRail::refreshThrottle);
    refreshRail();
    refreshThrottle();
    refreshPanel();
    rebuildPinnedList();
}

TrafficRail::~TrafficRail() {
    // The outline clears the app-group filter as it goes; this sidebar is past redrawing its header by then.
    disconnect(&services_.filters, nullptr, this, nullptr);
    delete allPanel_.data();
}

QWidget* TrafficRail::buildRail() {
    // The rail scrolls when the window is shorter than its items, so the window never has to grow for it.
    auto* scroller = railScroller_ = new QScrollArea(this);
    scroller->setObjectName(QStringLiteral("sidebarRail"));
    scroller->setFixedWidth(railWidth);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setWidgetResizable(true);
    scroller->viewport()->setAutoFillBackground(false);
    // Laid over the rail's trailing margin: a scrolling rail keeps its items' whole width, so no title is
    // cut.
    new OverlayScrollBar(scroller);
    auto* rail = new QWidget(scroller);
    rail->setAutoFillBackground(false);
    auto* column = railColumn_ = new QVBoxLayout(rail);
    column->setContentsMargins(8, 10, 8, 10);
    column->setSpacing(12);
    for (const RailItem& item : railItems()) {
        auto* button = new RailItemButton(item.symbol, item.title, rail);
        button->setToolTip(item.title);
        const TrafficRailSection section = item.section;
        connect(button, &QAbstractButton::clicked, this, [this, section] { selectRailSection(section); });
        railButtons_.append(button);
        column->addWidget(button);
    }
    throttleButton_ =
        new RailItemButton(QStringLiteral("antenna.radiowaves.left.and.right"), QString(), rail);
    throttleButton_->setObjectName(QStringLiteral("throttleButton"));
    throttleButton_->setEmphasis(orange);
    throttleButton_->setSingleLine(true);
    connect(throttleButton_, &QAbstractButton::clicked, this, [this] {
        QMenu menu(this);
        fillThrottleMenu(&menu);
        menu.exec(throttleMenuPosition());
    });
    column->addWidget(throttleButton_);
    column->addStretch(1);
    scroller->setWidget(rail);
    // The rail's items are placed after its range changes: look once they are.
    connect(scroller->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            [this] { QTimer::singleShot(0, this, &TrafficRail::keepChosenRailItemInView); });
    return scroller;
}

QWidget* TrafficRail::buildPanel() {
    panel_ = new QWidget(this);
    panel_->setObjectName(QStringLiteral("sectionPanel"));
    panel_->setMinimumWidth(200 - railWidth - 1);
    auto* stack = new QVBoxLayout(panel_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* header = new QWidget(panel_);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 7, 12, 7);
    headerRow->setSpacing(4);
    allAppsButton_ = new QPushButton(QStringLiteral("All Apps"), header);
    allAppsButton_->setFlat(true);
    allAppsButton_->setCursor(Qt::PointingHandCursor);
    connect(allAppsButton_, &QPushButton::clicked, this,
            [this] { services_.filters.setAppGroupFilter(std::nullopt); });
    pinnedHeader_ = new QLabel(QStringLiteral("Pinned"), header);
    QFont headerFont = pinnedHeader_->font();
    headerFont.setPointSizeF(11);
    headerFont.setWeight(QFont::DemiBold);
    pinnedHeader_->setFont(headerFont);
    // The panel's title, in the text colour as "All Apps" is: a grey title reads as disabled.
    pinnedHeader_->setStyleSheet(
        QStringLiteral("color: %1;").arg(RulePalette::primary(palette()).name(QColor::HexArgb)));
    panelToggle_ = new QToolButton(header);
    panelToggle_->setObjectName(QStringLiteral("panelToggle"));
    panelToggle_->setAutoRaise(true);
    panelToggle_->setCursor(Qt::PointingHandCursor);
    connect(panelToggle_, &QToolButton::clicked, this, &TrafficRail::togglePanel);
    headerRow->addWidget(allAppsButton_);
    headerRow->addWidget(pinnedHeader_);
    headerRow->addStretch(1);
    headerRow->addWidget(panelToggle_);
    stack->addWidget(header);
    stack->addWidget(line(QFrame::HLine, panel_));

    auto* content = new QWidget(panel_);
    contentLayout_ = new QVBoxLayout(content);
    contentLayout_->setContentsMargins(0, 0, 0, 0);
    contentLayout_->setSpacing(0);
    pinnedList_ = new QWidget(content);
    pinnedList_->setObjectName(QStringLiteral("pinnedList"));
    pinnedRows_ = new QVBoxLayout(pinnedList_);
    pinnedRows_->setContentsMargins(0, 8, 0, 8);
    pinnedRows_->setSpacing(2);
    // The pinned list sits at the top; the All section's outline, inserted above it, takes the whole height.
    contentLayout_->addWidget(pinnedList_, 0, Qt::AlignTop);
    stack->addWidget(content, 1);
    return panel_;
}

bool TrafficRail::showsSectionPanel() const {
    const NavigationManager& navigation = services_.navigation;
    const TrafficRailSection section = navigation.trafficRailSection();
    return !navigation.isTrafficSectionPaneCollapsed() && showsTrafficList(section);
}

void TrafficRail::selectRailSection(TrafficRailSection section) {
    NavigationManager& navigation = services_.navigation;
    navigation.setTrafficRailSection(section);
    for (const RailItem& item : std::as_const(railItems_)) {
        if (item.section == section && item.chosen) {
            item.chosen();
        }
    }
    beforeSettings_.reset(); // chosen here: nothing to restore
    navigation.setSelectedTab(0);
}

void TrafficRail::syncRailSection() {
    NavigationManager& navigation = services_.navigation;
    if (navigation.selectedTab() == 1) {
        navigation.setTrafficRailSection(TrafficRailSection::pinned);
        selection_.setShowAllEntries(false);
        return;
    }
    // Only the two traffic sections follow the show-all flag; every other section has a panel of its own.
    const TrafficRailSection section = navigation.trafficRailSection();
    if (!showsTrafficList(section)) {
        return;
    }
    navigation.setTrafficRailSection(selection_.showAllEntries() ? TrafficRailSection::all
                                                                 : TrafficRailSection::pinned);
}

void TrafficRail::togglePanel() {
    NavigationManager& navigation = services_.navigation;
    navigation.setTrafficSectionPaneCollapsed(!navigation.isTrafficSectionPaneCollapsed());
}

void TrafficRail::clearThrottle() {
    services_.proxy.setSimulatedLatency(0);
    services_.proxy.setSimulatedPacketLoss(0);
}

void TrafficRail::fillThrottleMenu(QMenu* menu) {
    // The choice in force carries a check; a custom pair of values matches none of them.
    const std::optional<QString> current =
        throttleName(services_.proxy.simulatedNetworkLatencyMs(), services_.proxy.simulatedPacketLossPercent());
    QAction* off = menu->addAction(QStringLiteral("Off"), this, &TrafficRail::clearThrottle);
    off->setCheckable(true);
    off->setChecked(!current);
    menu->addSeparator();
    for (const NetworkProfile profile : allNetworkProfiles()) {
        QAction* action = menu->addAction(networkProfileRawValue(profile), this,
                                          [this, profile] { applyNetworkProfile(services_.proxy, profile); });
        action->setCheckable(true);
        action->setChecked(current == action->text());
    }
}

QString TrafficRail::throttleTitle(qint64 latencyMs, qint64 lossPercent) {
    return throttleName(latencyMs, lossPercent).value_or(QStringLiteral("Throttle"));
}

QString TrafficRail::throttleToolTip(qint64 latencyMs, qint64 lossPercent) {
    if (const auto name = throttleName(latencyMs, lossPercent)) {
        return QStringLiteral("Throttle: ") + *name + QStringLiteral(" — click to change");
    }
    return QStringLiteral("Simulate slow networks (throttle)");
}

bool TrafficRail::isPatternSelected(const PinnedPattern& pattern) const {
    return selection_.selectedPattern() && selection_.selectedPattern()->id == pattern.id;
}

bool TrafficRail::isGroupSelected(const QSet<QString>& domains) const {
    return selection_.selectedPinnedGroup() && *selection_.selectedPinnedGroup() == domains;
}

void TrafficRail::togglePatternSelection(const PinnedPattern& pattern, bool wasSelected) {
    selection_.setShowAllEntries(false);
    if (wasSelected) {
        selection_.setSelectedPattern(std::nullopt);
    } else {
        selection_.setSelectedPattern(pattern);
        selection_.setSelectedPinnedGroup(std::nullopt);
    }
}

void TrafficRail::toggleGroupSelection(const QSet<QString>& domains, bool wasSelected) {
    selection_.setShowAllEntries(false);
    if (wasSelected) {
        selection_.setSelectedPinnedGroup(std::nullopt);
    } else {
        selection_.setSelectedPattern(std::nullopt);
        selection_.setSelectedPinnedGroup(domains);
    }
}

void TrafficRail::unpinPattern(const PinnedPattern& pattern, bool wasSelected) {
    services_.pins.unpin(pattern.id);
    if (wasSelected) {
        selection_.setSelectedPattern(std::nullopt);
    }
}

void TrafficRail::unpinAll(const QList<PinnedPattern>& group, bool wasSelected) {
    // One core call per pattern; a refusal leaves that pattern and goes on with the rest.
    for (const PinnedPattern& pattern : group) {
        services_.pins.unpin(pattern.id);
    }
    if (wasSelected) {
        selection_.setSelectedPinnedGroup(std::nullopt);
    }
}

RailItemButton* TrafficRail::railButton(TrafficRailSection section) const {
    const auto& items = railItems();
    for (int i = 0; i < items.size(); ++i) {
        if (items[i].section == section) {
            return railButtons_[i];
        }
    }
    return nullptr;
}

AllSectionPanelView* TrafficRail::allSectionPanel() const {
    return allPanel_.data();
}

void TrafficRail::refreshRail() {
    const TrafficRailSection current = services_.navigation.trafficRailSection();
    const auto& items = railItems();
    for (int i = 0; i < items.size(); ++i) {
        railButtons_[i]->setOn(items[i].section == current);
    }
    keepChosenRailItemInView();
}

QPoint TrafficRail::throttleMenuPosition() const {
    // Beside the rail, level with the item: low in a short window the menu moves up, never over its item.
    return railScroller_->mapToGlobal(
        QPoint(railScroller_->width(), throttleButton_->mapTo(railScroller_, QPoint()).y()));
}

void TrafficRail::keepChosenRailItemInView() {
    // Before the rail is on screen at its size any scroll is a guess, and a wrong one hides its top item.
    if (!railScroller_->isVisible()) {
        return;
    }
    // A short window scrolls the rail; the chosen section is never out of sight.
    if (RailItemButton* button = railButton(services_.navigation.trafficRailSection())) {
        railScroller_->ensureWidgetVisible(button, 0, 8);
    }
}

void TrafficRail::refreshThrottle() {
    const qint64 latency = services_.proxy.simulatedNetworkLatencyMs();
    const qint64 loss = services_.proxy.simulatedPacketLossPercent();
    throttleButton_->setOn(latency > 0 || loss > 0);
    throttleButton_->setTitle(throttleTitle(latency, loss));
    throttleButton_->setToolTip(throttleToolTip(latency, loss));
}

void TrafficRail::refreshHeader() {
    const bool all = services_.navigation.trafficRailSection() == TrafficRailSection::all;
    allAppsButton_->setVisible(all);
    pinnedHeader_->setVisible(!all);
    const bool noApp = !services_.filters.appGroupFilter().has_value();
    QFont font = allAppsButton_->font();
    font.setPointSizeF(11);
    font.setWeight(noApp ? QFont::DemiBold : QFont::Medium);
    allAppsButton_->setFont(font);
    const QColor color = noApp ? RulePalette::primary(palette()) : RulePalette::secondary(palette());
    allAppsButton_->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; text-align: left; padding: 0; }")
            .arg(color.name(QColor::HexArgb)));
    const bool collapsed = services_.navigation.isTrafficSectionPaneCollapsed();
    panelToggle_->setIcon(
        symbolIcon(collapsed ? QStringLiteral("sidebar.right") : QStringLiteral("sidebar.left"),
                   palette().color(QPalette::Mid), 13));
    panelToggle_->setToolTip(collapsed ? QStringLiteral("Show panel") : QStringLiteral("Hide panel"));
}

void TrafficRail::refreshPanel() {
    const bool shown = showsSectionPanel();
    const bool all = services_.navigation.trafficRailSection() == TrafficRailSection::all;
    panel_->setVisible(shown);
    divider_->setVisible(shown);
    pinnedList_->setVisible(shown && !all);
    if (shown && all) {
        if (!allPanel_) {
            allPanel_ = new AllSectionPanelView(services_, services_.proxy.trafficStore(), panel_);
            contentLayout_->insertWidget(0, allPanel_, 1);
            connect(&allPanel_->controller(), &AllSectionOutlineController::neededWidthChanged, this,
                    &TrafficRail::neededWidthChanged);
        }
    } else if (allPanel_) {
        // A new appearance groups the current traffic afresh.
        delete allPanel_.data();
    }
    refreshHeader();
    emit panelShownChanged(shown);
    emit neededWidthChanged();
}

int TrafficRail::neededWidth() const {
    if (!allPanel_ || !panel_->isVisibleTo(this)) {
        return 0;
    }
    return railWidth + divider_->sizeHint().width() + allPanel_->controller().neededWidth();
}

void TrafficRail::rebuildPinnedList() {
    while (QLayoutItem* item = pinnedRows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QList<PinnedPattern> patterns = services_.pins.pinnedPatterns();
    if (patterns.isEmpty()) {
        pinnedRows_->addWidget(emptyPinnedHint());
        return;
    }
    auto patternRow = [this](const PinnedPattern& pattern, bool indented) {
        const bool selected = isPatternSelected(pattern);
        auto* row = new PinnedRowButton(PinnedRowButton::Kind::pattern, pattern.domain, selected, indented,
                                        pinnedList_);
        connect(row, &QAbstractButton::clicked, this,
                [this, pattern, selected] { togglePatternSelection(pattern, selected); });
        offerUnpin(row, QStringLiteral("Unpin"), this,
                   [this, pattern, selected] { unpinPattern(pattern, selected); });
        pinnedRows_->addWidget(row);
    };
    for (const QString& name : PinnedGroups::names(patterns)) {
        const QList<PinnedPattern> group = PinnedGroups::members(patterns, name);
        if (group.isEmpty()) {
            continue;
        }
        if (PinnedGroups::isLoneRow(group)) {
            patternRow(group.first(), false);
            continue;
        }
        const QSet<QString> domains = PinnedGroups::domains(group);
        const bool selected = isGroupSelected(domains);
        auto* groupRow =
            new PinnedRowButton(PinnedRowButton::Kind::group, name, selected, false, pinnedList_);
        connect(groupRow, &QAbstractButton::clicked, this,
                [this, domains, selected] { toggleGroupSelection(domains, selected); });
        offerUnpin(groupRow, QStringLiteral("Unpin All"), this,
                   [this, group, selected] { unpinAll(group, selected); });
        pinnedRows_->addWidget(groupRow);
        for (const PinnedPattern& pattern : group) {
            patternRow(pattern, true);
        }
    }
}

QWidget* TrafficRail::emptyPinnedHint() {
    auto* hint =
        new QLabel(QStringLiteral("No pinned hosts yet. Pinning keeps a host\u2019s traffic one click "
                                  "away: choose Pin Domain from a traffic row\u2019s menu."),
                   pinnedList_);
    hint->setObjectName(QStringLiteral("pinnedEmptyHint"));
    hint->setWordWrap(true);
    hint->setContentsMargins(12, 4, 12, 4);
    hint->setStyleSheet(
        QStringLiteral("color: %1;").arg(RulePalette::secondary(palette()).name(QColor::HexArgb)));
    return hint;
}

void TrafficRail::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    services_.navigation.setTrafficSidebarWidth(width());
    syncRailSection();
}

void TrafficRail::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    services_.navigation.setTrafficSidebarWidth(width());
    fitRailToHeight(event->size().height());
}

void TrafficRail::fitRailToHeight(int height) {
    // The items close up (down to 4 points apart) before the rail has to scroll.
    int items = 0;
    int count = 0;
    for (int i = 0; i < railColumn_->count(); ++i) {
        if (QWidget* item = railColumn_->itemAt(i)->widget()) {
            items += item->sizeHint().height();
            ++count;
        }
    }
    const QMargins margins = railColumn_->contentsMargins();
    const int room = height - margins.top() - margins.bottom() - items;
    const int gaps = std::max(1, count - 1);
    railColumn_->setSpacing(std::clamp(room / gaps, 4, 12));
}

QWidget* TrafficRail::rail() const {
    return railScroller_;
}
