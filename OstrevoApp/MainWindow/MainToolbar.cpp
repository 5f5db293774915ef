#include "MainWindow/MainToolbar.h"

#include "CoreClient/CoreControls.h"
#include "Navigation/NavigationManager.h"
#include "Platform/NetworkInterfaces.h"
#include "Session/ProxyManager.h"
#include "Session/ProxyStartFailure.h"
#include "Sidebar/FilterManager.h"
#include "TrafficFiles/TrafficFilesMenu.h"
#include "TrafficFiles/TrafficFilesService.h"
#include "TrafficList/Model/TrafficListViewModel.h"
#include "TrafficList/Table/TrafficTableCells.h"
#include "Widgets/MonospaceFont.h"
#include "Widgets/ReturnClicks.h"
#include "Widgets/SymbolIcons.h"
#include "Widgets/ToolbarStyles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QToolButton>

bool MainToolbar::showsTrafficControls() const {
    const NavigationManager& navigation = services_.navigation;
    const TrafficRailSection section = navigation.trafficRailSection();
    return navigation.selectedTab() == 0 && showsTrafficList(section);
}

MainToolbar::MainToolbar(TrafficListViewModel* viewModel, const MainToolbarServices& services,
                         QWidget* parent)
    : QWidget(parent), viewModel_(viewModel), services_(services) {
    setObjectName(QStringLiteral("mainToolbar"));
    setFixedHeight(52);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 6, 14, 6);
    layout->setSpacing(0);

    buildStatusItem();
    buildTrailingItems();

    // The status item is placed by hand at the toolbar's centre (placeStatusItem), so it stays put whichever
    // trailing items a view shows.
    layout->addStretch(1);
    for (QWidget* item : {static_cast<QWidget*>(clear_), static_cast<QWidget*>(filterMenuButton_),
                          static_cast<QWidget*>(errors_), static_cast<QWidget*>(trafficFiles_)}) {
        layout->addSpacing(10);
        layout->addWidget(item);
    }
    layout->addSpacing(16);
    layout->addWidget(setup_);

    connectActions();

    ProxyManager& proxy = services_.proxy;
    NavigationManager& navigation = services_.navigation;
    connect(&proxy, &ProxyManager::isRunningChanged, this, &MainToolbar::refresh);
    connect(&proxy, &ProxyManager::errorMessageChanged, this, &MainToolbar::refresh);
    connect(&services_.filters, &FilterManager::filterTypeChanged, this, &MainToolbar::refresh);
    connect(&navigation, &NavigationManager::selectedTabChanged, this, &MainToolbar::refresh);
    connect(&navigation, &NavigationManager::trafficRailSectionChanged, this, &MainToolbar::refresh);
    connect(&navigation, &NavigationManager::isOnboardingPresentedChanged, this, &MainToolbar::refresh);
    connect(viewModel, &TrafficListViewModel::activeBreakpointToShowChanged, this, &MainToolbar::refresh);
    refresh();
}

// Centre: the proxy's state.
void MainToolbar::buildStatusItem() {
    statusItem_ = new QWidget(this);
    statusItem_->setObjectName(QStringLiteral("proxyStatusItem"));
    auto* statusLayout = new QHBoxLayout(statusItem_);
    statusLayout->setContentsMargins(12, 0, 12, 0);
    statusLayout->setSpacing(6);
    dot_ = new QLabel(statusItem_);
    dot_->setFixedSize(7, 7);
    address_ = new QLabel(statusItem_);
    address_->setObjectName(QStringLiteral("proxyAddress"));
    QFont mono = monospaceFont();
    mono.setPixelSize(12);
    mono.setWeight(QFont::Medium);
    address_->setFont(mono);
    startStop_ = new QToolButton(statusItem_);
    startStop_->setObjectName(QStringLiteral("startStopButton"));
    startStop_->setAutoRaise(true);
    startStop_->setFocusPolicy(Qt::TabFocus);
    clickOnReturn(startStop_);
    startStop_->setIconSize(QSize(16, 16));
    statusLayout->addWidget(dot_);
    statusLayout->addWidget(address_);
    statusLayout->addWidget(startStop_);
}

// Clear, the filter menu, errors only, the traffic files menu and Setup.
void MainToolbar::buildTrailingItems() {
    clear_ = new ToolbarIconTextButton(this);
    clear_->setObjectName(QStringLiteral("clearButton"));
    clear_->setToolTip(QStringLiteral("Clear all captured traffic"));
    clear_->setAccessibleName(QStringLiteral("Clear captured traffic"));

    filterMenuButton_ = new ToolbarIconTextButton(this);
    filterMenuButton_->setObjectName(QStringLiteral("filterTypeMenu"));
    filterMenuButton_->setToolTip(QStringLiteral("Filter traffic by request type"));
    filterMenuButton_->setPopupMode(QToolButton::InstantPopup);
    filterMenuButton_->setStyleSheet(
        QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    filterMenu_ = new QMenu(filterMenuButton_);
    for (FilterManager::FilterType type : FilterManager::allFilterTypes()) {
        if (type == FilterManager::FilterType::errors) {
            continue;
        }
        QAction* item = filterMenu_->addAction(FilterManager::rawValue(type));
        connect(item, &QAction::triggered, this, [this, type] { services_.filters.setFilterType(type); });
    }
    filterMenuButton_->setMenu(filterMenu_);

    errors_ = new ToolbarIconTextButton(this);
    errors_->setObjectName(QStringLiteral("errorsToggle"));
    errors_->setToolTip(QStringLiteral("Show only requests with 4xx or 5xx error responses"));

    trafficFilesMenu_ = new TrafficFilesMenu(services_.trafficFiles, services_.dialogs, this);
    trafficFiles_ = trafficFilesMenu_->createToolButton(this);
    trafficFiles_->setObjectName(QStringLiteral("trafficFilesMenu"));
    // Same type size as the other toolbar items, and no menu arrow beside the label.
    QFont itemFont = trafficFiles_->font();
    itemFont.setPixelSize(13);
    trafficFiles_->setFont(itemFont);
    trafficFiles_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));

    setup_ = new ToolbarPillButton(this);
    setup_->setObjectName(QStringLiteral("setupButton"));
    setup_->setText(QStringLiteral("Setup"));
    setup_->setSymbol(QStringLiteral("wand.and.sparkles"));
    setup_->setToolTip(QStringLiteral("Open first-time setup guide"));
    setup_->setAccessibleName(QStringLiteral("First-time setup guide"));
}

void MainToolbar::connectActions() {
    ProxyManager& proxy = services_.proxy;
    connect(startStop_, &QToolButton::clicked, this, [&proxy] {
        ProxyManager& p = proxy;
        if (p.isRunning()) {
            p.stopProxy();
        } else {
            p.startProxy();
        }
    });
    connect(clear_, &QToolButton::clicked, this, [&proxy] { proxy.clearTraffic(); });
    connect(errors_, &QToolButton::clicked, this, [this] {
        FilterManager& filters = services_.filters;
        filters.setFilterType(filters.filterType() == FilterManager::FilterType::errors
                                  ? FilterManager::FilterType::all
                                  : FilterManager::FilterType::errors);
    });
    connect(setup_, &QPushButton::clicked, this,
            [this] { services_.navigation.setOnboardingPresented(true); });
}

QString MainToolbar::addressText() const {
    return address_->text();
}

QStringList MainToolbar::itemIds() const {
    QStringList ids{QStringLiteral("status")};
    if (!clear_->isHidden()) {
        ids << QStringLiteral("clear");
    }
    if (!filterMenuButton_->isHidden()) {
        ids << QStringLiteral("filterType");
    }
    if (!errors_->isHidden()) {
        ids << QStringLiteral("errors");
    }
    if (!trafficFiles_->isHidden()) {
        ids << QStringLiteral("trafficFiles");
    }
    if (!setup_->isHidden()) {
        ids << QStringLiteral("setup");
    }
    return ids;
}

void MainToolbar::refresh() {
    const ProxyManager& proxy = services_.proxy;
    const bool running = proxy.isRunning();
    const QPalette pal = palette();
    const QColor secondary = secondaryLabelColor(pal);
    const QColor primary = pal.color(QPalette::WindowText);
    const QColor accent = pal.color(QPalette::Highlight);
    pausedExchangeShown_ = viewModel_ && viewModel_->activeBreakpointToShow().has_value();

    QColor dotColor = QColor(52, 199, 89);
    if (!running) {
        dotColor = secondary;
        dotColor.setAlphaF(0.4);
    }
    dot_->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 3px;").arg(dotColor.name(QColor::HexArgb)));
    const std::optional<ProxyStartFailure> failure =
        running ? std::nullopt : ProxyStartFailure::fromErrorMessage(proxy.errorMessage());
    if (running) {
        // Looked up once per start: the address devices on the network reach the proxy at.
        if (!listeningHost_) {
            listeningHost_ = Platform::primaryAddress().value_or(QStringLiteral("127.0.0.1"));
        }
        address_->setText(*listeningHost_ + QLatin1Char(':') +
                          QString::number(services_.core.listeningPort()));
    } else {
        listeningHost_.reset();
        address_->setText(failure ? failure->headline : QStringLiteral("Not listening"));
    }
    statusItem_->setToolTip(failure ? failure->explanation : QString());
    QPalette addressPalette = address_->palette();
    addressPalette.setColor(QPalette::WindowText, running ? primary : secondary);
    address_->setPalette(addressPalette);
    startStop_->setIcon(
        symbolIcon(running ? QStringLiteral("pause.circle.fill") : QStringLiteral("play.circle.fill"),
                   running ? secondary : accent, 16));
    startStop_->setProperty("symbolName", running ? QStringLiteral("pause.circle.fill")
                                                  : QStringLiteral("play.circle.fill"));
    startStop_->setAccessibleName(running ? QStringLiteral("Stop capturing")
                                          : QStringLiteral("Start capturing"));
    startStop_->setToolTip(running ? QStringLiteral("Stop capturing traffic")
                                   : QStringLiteral("Start capturing traffic"));

    clear_->setLabel(QStringLiteral("trash"), QString(), primary);
    const FilterManager::FilterType type = services_.filters.filterType();
    const bool narrowed = type != FilterManager::FilterType::all && type != FilterManager::FilterType::errors;
    filterMenuButton_->setLabel(narrowed ? QStringLiteral("line.3.horizontal.decrease.circle.fill")
                                         : QStringLiteral("line.3.horizontal.decrease.circle"),
                                narrowed ? FilterManager::rawValue(type) : QStringLiteral("Filter"), primary);
    const bool errorsOnly = type == FilterManager::FilterType::errors;
    errors_->setLabel(errorsOnly ? QStringLiteral("line.3.horizontal.decrease.circle.fill")
                                 : QStringLiteral("line.3.horizontal.decrease.circle"),
                      QStringLiteral("Errors"), errorsOnly ? QColor(255, 59, 48) : primary);

    const bool trafficControls = showsTrafficControls();
    const bool onboardingOpen = services_.navigation.isOnboardingPresented();
    clear_->setVisible(trafficControls);
    filterMenuButton_->setVisible(trafficControls);
    errors_->setVisible(trafficControls);
    trafficFiles_->setVisible(trafficControls);
    setup_->setVisible(!onboardingOpen);
    if (pausedExchangeShown_) {
        QColor muted = primary;
        muted.setAlphaF(0.12);
        setup_->setColors(secondary, muted);
    } else {
        setup_->setColors(Qt::white, QColor(88, 86, 214));
    }

    for (QWidget* item : {statusItem_, static_cast<QWidget*>(clear_),
                          static_cast<QWidget*>(filterMenuButton_), static_cast<QWidget*>(errors_),
                          static_cast<QWidget*>(trafficFiles_), static_cast<QWidget*>(setup_)}) {
        item->setEnabled(!pausedExchangeShown_);
    }
    // The trailing items settle in the layout's next pass; the status item follows it.
    QTimer::singleShot(0, this, &MainToolbar::placeStatusItem);
    update();
}

void MainToolbar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeStatusItem();
}

void MainToolbar::placeStatusItem() {
    statusItem_->adjustSize();
    const QSize size = statusItem_->sizeHint();
    // Centred on the toolbar; only a window too narrow for that moves it left of the first trailing item.
    int right = width();
    for (QWidget* item : {static_cast<QWidget*>(clear_), static_cast<QWidget*>(filterMenuButton_),
                          static_cast<QWidget*>(errors_), static_cast<QWidget*>(trafficFiles_),
                          static_cast<QWidget*>(setup_)}) {
        if (item->isVisibleTo(this)) {
            right = std::min(right, item->geometry().left() - 8);
        }
    }
    const int x = std::max(0, std::min((width() - size.width()) / 2, right - size.width()));
    statusItem_->setGeometry(x, (height() - size.height()) / 2, size.width(), size.height());
}

void MainToolbar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPalette pal = palette();
    QColor background = pal.color(QPalette::Window);
    background = isDarkPalette(pal) ? background.lighter(118) : background.lighter(104);
    painter.fillRect(rect(), background);
    if (pausedExchangeShown_) {
        painter.fillRect(rect(), QColor(0, 0, 0, int(0.42 * 255)));
    }
    QColor line = pal.color(QPalette::WindowText);
    line.setAlphaF(0.12);
    painter.fillRect(QRect(0, height() - 1, width(), 1), line);
}
