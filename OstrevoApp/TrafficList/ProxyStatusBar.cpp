#include "TrafficList/ProxyStatusBar.h"

#include "Navigation/NavigationManager.h"
#include "Platform/PlatformTexts.h"
#include "Session/ProxyManager.h"
#include "TrafficList/Model/TrafficListViewModel.h"
#include "TrafficList/Table/TrafficTableCells.h"
#include "TrafficList/TrafficSearchField.h"
#include "Widgets/PillButton.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

ProxyStatusBar::ProxyStatusBar(TrafficListViewModel* viewModel, bool isInTrafficColumn, QWidget* parent)
    : QWidget(parent), viewModel_(viewModel), navigation_(viewModel->navigation()),
      isInTrafficColumn_(isInTrafficColumn) {
    setObjectName(QStringLiteral("proxyStatusBar"));
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);

    noticeRow_ = new QWidget(this);
    auto* noticeLayout = new QHBoxLayout(noticeRow_);
    noticeLayout->setContentsMargins(16, 8, 16, 8);
    noticeLayout->setSpacing(12);
    noticeLabel_ = new QLabel(noticeRow_);
    noticeLabel_->setWordWrap(true);
    noticeLayout->addWidget(noticeLabel_, 1);
    noticeDismiss_ = new PillButton(QStringLiteral("Dismiss"), PillButtonStyle::Role::plain, noticeRow_);
    noticeLayout->addWidget(noticeDismiss_);
    rows->addWidget(noticeRow_);
    noticeRow_->hide();

    contentRow_ = new QWidget(this);
    rows->addWidget(contentRow_);
    stack_ = new QStackedLayout(contentRow_);

    settingsRow_ = new QWidget(contentRow_);
    auto* settingsLayout = new QHBoxLayout(settingsRow_);
    settingsLayout->setContentsMargins(16, 12, 16, 10);
    settingsLayout->setSpacing(12);
    auto* trafficButton =
        new PillButton(QStringLiteral("Traffic"), PillButtonStyle::Role::plain, settingsRow_);
    trafficButton->setSymbol(QStringLiteral("arrow.backward.circle.fill"));
    trafficButton_ = trafficButton;
    trafficButton_->setToolTip(Platform::platformText(QStringLiteral("Return to traffic list (\u23181)")));
    // The key its help text names; a hidden button's shortcut is inactive, so it acts only in settings.
    trafficButton_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_1));
    settingsLayout->addWidget(trafficButton_);
    settingsLayout->addSpacing(16);
    auto* title = new QLabel(QStringLiteral("Settings"), settingsRow_);
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    QPalette titlePalette = title->palette();
    titlePalette.setColor(QPalette::WindowText, secondaryLabelColor(palette()));
    title->setPalette(titlePalette);
    settingsLayout->addWidget(title);
    settingsLayout->addStretch(1);
    connect(trafficButton_, &QPushButton::clicked, this, [this] { navigation_.setSelectedTab(0); });

    searchRow_ = new QWidget(contentRow_);
    auto* searchLayout = new QHBoxLayout(searchRow_);
    searchLayout->setContentsMargins(16, 12 + 8, 16, 10 + 8);
    searchField_ = new TrafficSearchField(
        false, [this] { dismissSearch(); }, searchRow_);
    searchLayout->addWidget(searchField_);

    stack_->addWidget(settingsRow_);
    stack_->addWidget(searchRow_);

    {
        searchField_->setText(viewModel->searchText());
        connect(searchField_, &TrafficSearchField::textEdited, viewModel, [this](const QString& text) {
            if (viewModel_ && viewModel_->searchText() != text) {
                viewModel_->setSearchText(text);
            }
        });
        connect(viewModel, &TrafficListViewModel::searchTextChanged, searchField_,
                [this](const QString& text) { searchField_->setText(text); });
    }

    ProxyManager& proxy = viewModel->proxyManager();
    connect(&proxy, &ProxyManager::bodyFileNoticeChanged, this, &ProxyStatusBar::refreshNotice);
    connect(noticeDismiss_, &QPushButton::clicked, &proxy, &ProxyManager::dismissBodyFileNotice);
    refreshNotice();

    NavigationManager& navigation = navigation_;
    connect(&navigation, &NavigationManager::selectedTabChanged, this, &ProxyStatusBar::refresh);
    connect(&navigation, &NavigationManager::trafficRailSectionChanged, this, &ProxyStatusBar::refresh);
    connect(&navigation, &NavigationManager::isTrafficSearchVisibleChanged, this, &ProxyStatusBar::refresh);
    refresh();
}

void ProxyStatusBar::refreshNotice() {
    const std::optional<QString> notice =
        viewModel_ ? viewModel_->proxyManager().bodyFileNotice() : std::optional<QString>();
    noticeLabel_->setText(notice.value_or(QString()));
    noticeRow_->setVisible(notice.has_value());
    refresh();
}

void ProxyStatusBar::dismissSearch() {
    navigation_.setTrafficSearchVisible(false);
}

void ProxyStatusBar::refresh() {
    const NavigationManager& navigation = navigation_;
    const TrafficRailSection section = navigation.trafficRailSection();
    const bool trafficListShown = showsTrafficList(section);
    Content next = Content::collapsed;
    if (navigation.selectedTab() != 0) {
        next = Content::settingsHeader;
    } else if (trafficListShown && navigation.isTrafficSearchVisible()) {
        next = Content::searchField;
    }
    searchField_->setActive(next == Content::searchField);
    if (next == Content::settingsHeader) {
        stack_->setCurrentWidget(settingsRow_);
    } else if (next == Content::searchField) {
        stack_->setCurrentWidget(searchRow_);
    }
    contentRow_->setVisible(next != Content::collapsed);
    // A collapsed bar takes no height unless it has a notice. Without a parent yet, showing would open a
    // window of its own.
    if (next == Content::collapsed && noticeRow_->isHidden()) {
        hide();
    } else if (parentWidget()) {
        show();
    }
    if (next != content_) {
        content_ = next;
        emit contentChanged(content_);
    }
}

void ProxyStatusBar::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && content_ == Content::searchField) {
        dismissSearch();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ProxyStatusBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window).lighter(isDarkPalette(palette()) ? 115 : 102));
}
