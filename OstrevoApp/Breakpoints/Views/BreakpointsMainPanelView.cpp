#include "Breakpoints/Views/BreakpointsMainPanelView.h"
#include "Widgets/CrossFade.h"

#include "Breakpoints/BreakpointBridge.h"
#include "Breakpoints/Views/BreakpointPillButtonStyle.h"
#include "Breakpoints/Views/BreakpointRuleCard.h"
#include "Breakpoints/Views/BreakpointRuleEditView.h"
#include "Widgets/SymbolIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

BreakpointsMainPanelView::BreakpointsMainPanelView(BreakpointBridge& bridge, QWidget* parent)
    : QWidget(parent), bridge_(bridge) {
    setObjectName(QStringLiteral("BreakpointsMainPanelView"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = header_ = new QWidget(this);
    header->setObjectName(QStringLiteral("panelHeader"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(20, 14, 20, 12);
    headerRow->setSpacing(8);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = new QLabel(QStringLiteral("Breakpoints"), header);
    title->setObjectName(QStringLiteral("panelTitle"));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    titles->addWidget(title);
    counts_ = new QLabel(header);
    counts_->setObjectName(QStringLiteral("ruleCounts"));
    counts_->setForegroundRole(QPalette::PlaceholderText);
    QFont caption = counts_->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    counts_->setFont(caption);
    titles->addWidget(counts_);
    headerRow->addLayout(titles);
    headerRow->addStretch(1);
    enableAll_ = new QPushButton(header);
    enableAll_->setObjectName(QStringLiteral("enableAllButton"));
    BreakpointPillButtonStyle{}.apply(enableAll_);
    connect(enableAll_, &QPushButton::clicked, this, [this] {
        const auto& rules = bridge_.rules();
        const bool allEnabled =
            std::all_of(rules.cbegin(), rules.cend(), [](const BreakpointRule& r) { return r.isEnabled; });
        setAllEnabled(!allEnabled);
    });
    headerRow->addWidget(enableAll_);
    addRule_ = new QPushButton(QStringLiteral("Add Rule"), header);
    addRule_->setObjectName(QStringLiteral("addRuleButton"));
    addRule_->setIcon(QIcon(symbolPixmap(QStringLiteral("plus"), Qt::white, 12, devicePixelRatioF())));
    addRule_->setToolTip(QStringLiteral("Create a breakpoint rule"));
    BreakpointPillButtonStyle{true, false}.apply(addRule_);
    connect(addRule_, &QPushButton::clicked, this, &BreakpointsMainPanelView::showAddRule);
    headerRow->addWidget(addRule_);
    deleteSelected_ = new QPushButton(header);
    deleteSelected_->setObjectName(QStringLiteral("deleteSelectedButton"));
    deleteSelected_->setIcon(
        QIcon(symbolPixmap(QStringLiteral("trash"), QColor(255, 59, 48), 12, devicePixelRatioF())));
    deleteSelected_->setToolTip(QStringLiteral("Delete selected rule"));
    BreakpointPillButtonStyle{false, true}.apply(deleteSelected_);
    connect(deleteSelected_, &QPushButton::clicked, this, &BreakpointsMainPanelView::deleteSelectedRule);
    headerRow->addWidget(deleteSelected_);
    column->addWidget(header);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    column->addWidget(divider);

    body_ = new QStackedWidget(this);
    emptyState_ = makeEmptyState();
    body_->addWidget(emptyState_);
    scroll_ = new QScrollArea(body_);
    scroll_->setObjectName(QStringLiteral("ruleList"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_ = new QWidget(scroll_);
    list_->setAutoFillBackground(false);
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(16, 12, 16, 12);
    listLayout_->setSpacing(6);
    listLayout_->addStretch(1);
    scroll_->setWidget(list_);
    scroll_->viewport()->setAutoFillBackground(false);
    body_->addWidget(scroll_);
    column->addWidget(body_, 1);
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &BreakpointsMainPanelView::buildCardsInView);
    connect(&bridge_, &BreakpointBridge::rulesChanged, this, &BreakpointsMainPanelView::refresh);
    refresh();
}

QWidget* BreakpointsMainPanelView::makeEmptyState() {
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("emptyState"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(16);
    column->addStretch(1);
    auto* icon = new QLabel(box);
    icon->setFixedSize(64, 64);
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(QStringLiteral("background: rgba(128, 128, 128, 0.08); border-radius: 32px;"));
    QColor tertiary = palette().color(QPalette::PlaceholderText);
    tertiary.setAlphaF(0.7);
    icon->setPixmap(symbolPixmap(QStringLiteral("stop.circle"), tertiary, 28, devicePixelRatioF()));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto* headline = new QLabel(QStringLiteral("No breakpoint rules"), box);
    headline->setObjectName(QStringLiteral("emptyHeadline"));
    QFont headlineFont = headline->font();
    headlineFont.setWeight(QFont::DemiBold);
    headline->setFont(headlineFont);
    headline->setForegroundRole(QPalette::PlaceholderText);
    headline->setAlignment(Qt::AlignHCenter);
    column->addWidget(headline);
    auto* subtitle =
        new QLabel(QStringLiteral("Pause traffic to inspect and edit requests\nor responses before "
                                  "they reach the client."),
                   box);
    subtitle->setObjectName(QStringLiteral("emptySubtitle"));
    subtitle->setAlignment(Qt::AlignHCenter);
    subtitle->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(subtitle);
    column->addSpacing(4);
    auto* add = new QPushButton(QStringLiteral("Add Rule"), box);
    add->setObjectName(QStringLiteral("emptyAddRuleButton"));
    add->setIcon(QIcon(symbolPixmap(QStringLiteral("plus"), Qt::white, 12, devicePixelRatioF())));
    BreakpointPillButtonStyle{true, false}.apply(add);
    QFont addFont = add->font();
    addFont.setPointSize(13);
    add->setFont(addFont);
    connect(add, &QPushButton::clicked, this, &BreakpointsMainPanelView::showAddRule);
    column->addWidget(add, 0, Qt::AlignHCenter);
    column->addSpacing(2);
    auto* tip =
        new QLabel(QStringLiteral("Tip: right-click any traffic row to add a breakpoint for that URL."), box);
    tip->setObjectName(QStringLiteral("emptyTip"));
    tip->setAlignment(Qt::AlignHCenter);
    tip->setStyleSheet(QStringLiteral("color: rgba(128, 128, 128, 0.6);"));
    QFont tipFont = tip->font();
    tipFont.setPointSizeF(tipFont.pointSizeF() * 0.85);
    tip->setFont(tipFont);
    column->addWidget(tip);
    column->addStretch(1);
    return box;
}

QString BreakpointsMainPanelView::countsText(const QList<BreakpointRule>& rules) {
    if (rules.isEmpty()) {
        return {};
    }
    const auto active =
        std::count_if(rules.cbegin(), rules.cend(), [](const auto& r) { return r.isEnabled; });
    return QStringLiteral("%1 rule%2, %3 active")
        .arg(rules.size())
        .arg(rules.size() == 1 ? QString() : QStringLiteral("s"))
        .arg(active);
}

QString BreakpointsMainPanelView::conditionsSummary(const BreakpointRule& rule) {
    const BreakpointConditions& c = rule.conditions;
    QStringList parts;
    if (c.urlPattern && !c.urlPattern->isEmpty()) {
        parts.append(*c.urlPattern);
    }
    if (c.host && !c.host->isEmpty() && !c.urlPattern) {
        parts.append(*c.host);
    }
    if (c.statusCode) {
        parts.append(QStringLiteral("status ") + QString::number(*c.statusCode));
    }
    return parts.join(QStringLiteral("  \u00B7  "));
}

std::optional<BreakpointRule> BreakpointsMainPanelView::selectedRule() const {
    if (!selectedRuleId_) {
        return std::nullopt;
    }
    for (const auto& rule : bridge_.rules()) {
        if (rule.id == *selectedRuleId_) {
            return rule;
        }
    }
    return std::nullopt;
}

void BreakpointsMainPanelView::setAllEnabled(bool enabled) {
    bridge_.setAllEnabled(enabled);
}

void BreakpointsMainPanelView::setRuleEnabled(const BreakpointRule& rule, bool enabled) {
    BreakpointRule changed = rule;
    changed.isEnabled = enabled;
    bridge_.addRule(changed);
}

void BreakpointsMainPanelView::deleteSelectedRule() {
    if (!selectedRuleId_) {
        return;
    }
    removeBreakpointRuleFromCore(*selectedRuleId_);
    selectedRuleId_.reset();
    refresh();
}

void BreakpointsMainPanelView::removeRule(const BreakpointRule& rule) {
    removeBreakpointRuleFromCore(rule.id);
    if (selectedRuleId_ == rule.id) {
        selectedRuleId_.reset();
        refresh();
    }
}

void BreakpointsMainPanelView::toggleSelection(const BreakpointRule& rule) {
    const std::optional<QString> before = selectedRuleId_;
    if (selectedRuleId_ == rule.id) {
        selectedRuleId_.reset();
    } else {
        selectedRuleId_ = rule.id;
    }
    for (BreakpointRuleCard* card : cards_) {
        const QString id = card->rule().id;
        if (id == before || id == selectedRuleId_) {
            CrossFade::run(card, rowSelectionMs, [card] { card->refreshState(); });
        } else {
            card->refreshState();
        }
    }
    const bool selected = selectedRule().has_value();
    if (selected == deleteSelected_->isHidden()) {
        CrossFade::run(header_, headerChangeMs, [this, selected] { deleteSelected_->setVisible(selected); });
    }
}

void BreakpointsMainPanelView::setHoveredRuleId(const std::optional<QString>& id) {
    hoveredRuleId_ = id;
    for (BreakpointRuleCard* card : cards_) {
        card->refreshState();
    }
}

void BreakpointsMainPanelView::showAddRule() {
    if (sheet_) {
        return;
    }
    sheet_ = new BreakpointRuleEditView(std::nullopt, bridge_, window());
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    sheet_->open();
}

void BreakpointsMainPanelView::editRule(const BreakpointRule& rule) {
    if (sheet_) {
        return;
    }
    sheet_ = new BreakpointRuleEditView(rule, bridge_, window());
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    sheet_->open();
}

bool BreakpointsMainPanelView::showsEmptyState() const {
    return body_->currentWidget() == emptyState_;
}

QList<BreakpointRuleCard*> BreakpointsMainPanelView::cards() const {
    return cards_;
}

void BreakpointsMainPanelView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    bridge_.reloadRules();
}

void BreakpointsMainPanelView::refresh() {
    const QList<BreakpointRule>& rules = bridge_.rules();
    const bool empty = rules.isEmpty();
    counts_->setText(countsText(rules));
    counts_->setVisible(!empty);
    const bool allEnabled =
        std::all_of(rules.cbegin(), rules.cend(), [](const auto& r) { return r.isEnabled; });
    enableAll_->setText(allEnabled ? QStringLiteral("Disable All") : QStringLiteral("Enable All"));
    enableAll_->setVisible(!empty);
    deleteSelected_->setVisible(selectedRule().has_value());
    body_->setCurrentWidget(empty ? emptyState_ : static_cast<QWidget*>(scroll_));
    if (rules == shownRules_) {
        for (BreakpointRuleCard* card : cards_) {
            card->refreshState();
        }
        return;
    }
    // Cards are rebuilt only for a new list; a card whose button is being clicked stays alive meanwhile.
    shownRules_ = rules;
    for (BreakpointRuleCard* card : cards_) {
        card->hide();
        card->deleteLater();
    }
    cards_.clear();
    buildCardsInView();
}

// Cards are made as they come into view: a first batch, then another whenever the list nears its end.
void BreakpointsMainPanelView::buildCardsInView() {
    constexpr int batch = 40;
    const QList<BreakpointRule>& rules = bridge_.rules();
    if (cards_.size() >= rules.size()) {
        return;
    }
    const QScrollBar* bar = scroll_->verticalScrollBar();
    const bool nearEnd = bar->maximum() - bar->value() < std::max(scroll_->viewport()->height(), 200);
    if (!cards_.isEmpty() && !nearEnd) {
        return;
    }
    const qsizetype target = std::min<qsizetype>(rules.size(), cards_.size() + batch);
    while (cards_.size() < target) {
        auto* card = new BreakpointRuleCard(rules.at(cards_.size()), *this, list_);
        listLayout_->insertWidget(listLayout_->count() - 1, card);
        cards_.append(card);
    }
}
