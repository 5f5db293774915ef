#include "TrafficList/TrafficFilterNotice.h"

#include "Navigation/NavigationManager.h"
#include "Sidebar/FilterManager.h"
#include "TrafficList/Model/TrafficListViewModel.h"
#include "TrafficList/Table/TrafficTableCells.h"
#include "Widgets/SymbolIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QWidget* noticeRow(const QString& symbol, QLabel*& text, QPushButton*& action, const QString& actionTitle,
                   QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 5, 12, 5);
    layout->setSpacing(8);
    auto* icon = new QLabel(row);
    icon->setPixmap(symbolPixmap(symbol, secondaryLabelColor(row->palette()), 13, row->devicePixelRatioF()));
    text = new QLabel(row);
    text->setTextFormat(Qt::PlainText);
    action = new QPushButton(actionTitle, row);
    action->setFlat(true);
    action->setCursor(Qt::PointingHandCursor);
    layout->addWidget(icon);
    layout->addWidget(text, 1);
    layout->addWidget(action);
    return row;
}

} // namespace

TrafficFilterNotice::TrafficFilterNotice(TrafficListViewModel* viewModel, QWidget* parent)
    : QWidget(parent), viewModel_(viewModel) {
    setObjectName(QStringLiteral("trafficFilterNotice"));
    setAutoFillBackground(true);
    QPalette tinted = palette();
    QColor fill = tinted.color(QPalette::Highlight);
    fill.setAlphaF(0.12);
    tinted.setColor(QPalette::Window, fill);
    setPalette(tinted);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    searchRow_ = noticeRow(QStringLiteral("line.3.horizontal.decrease.circle"), searchText_, clearSearch_,
                           QStringLiteral("Clear"), this);
    searchText_->setObjectName(QStringLiteral("hiddenSearchText"));
    clearSearch_->setObjectName(QStringLiteral("clearHiddenSearchButton"));
    clearSearch_->setAccessibleName(QStringLiteral("Clear the search filter"));
    importRow_ = noticeRow(QStringLiteral("doc.on.doc"), importText_, showAll_,
                           QStringLiteral("Show All Traffic"), this);
    importText_->setObjectName(QStringLiteral("harImportNoticeText"));
    importText_->setText(
        QStringLiteral("Showing only the loaded HAR (HAR Import group); live traffic is hidden."));
    showAll_->setObjectName(QStringLiteral("showAllTrafficButton"));
    column->addWidget(searchRow_);
    column->addWidget(importRow_);

    FilterManager& filters = viewModel->filterManager();
    connect(clearSearch_, &QPushButton::clicked, this, [this] {
        if (viewModel_) {
            viewModel_->setSearchText(QString());
        }
    });
    connect(showAll_, &QPushButton::clicked, &filters,
            [&filters] { filters.setAppGroupFilter(std::nullopt); });
    connect(viewModel, &TrafficListViewModel::searchTextChanged, this, &TrafficFilterNotice::refresh);
    connect(&filters, &FilterManager::appGroupFilterChanged, this, &TrafficFilterNotice::refresh);
    connect(&viewModel->navigation(), &NavigationManager::isTrafficSearchVisibleChanged, this,
            &TrafficFilterNotice::refresh);
    connect(&viewModel->navigation(), &NavigationManager::trafficRailSectionChanged, this,
            &TrafficFilterNotice::refresh);
    refresh();
}

void TrafficFilterNotice::refresh() {
    if (!viewModel_) {
        return;
    }
    const NavigationManager& navigation = viewModel_->navigation();
    const TrafficRailSection section = navigation.trafficRailSection();
    const bool listShown = showsTrafficList(section);
    // While the field is on screen it says what filters the list itself.
    const QString search = viewModel_->searchText().trimmed();
    const bool hiddenSearch = listShown && !search.isEmpty() && !navigation.isTrafficSearchVisible();
    searchText_->setText(QStringLiteral("Filtered: \u201C%1\u201D").arg(search));
    searchRow_->setVisible(hiddenSearch);

    const std::optional<AppGroupFilter>& group = viewModel_->filterManager().appGroupFilter();
    const bool importOnly =
        listShown && group && group->appName.compare(QLatin1String(harImportGroup), Qt::CaseInsensitive) == 0;
    importRow_->setVisible(importOnly);
    // A hidden strip takes no height. Without a parent yet, showing would open a window of its own.
    if (!hiddenSearch && !importOnly) {
        hide();
    } else if (parentWidget()) {
        show();
    }
}
