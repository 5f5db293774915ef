#include "Certificates/Views/SslProxyingMainPanelView.h"

#include "Certificates/Views/EaseInOut.h"
#include "Certificates/Views/SslPatternAddSheet.h"
#include "Certificates/Views/SslPatternRow.h"
#include "Certificates/Views/SslProxyingPillButton.h"
#include "Widgets/SymbolIcons.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

constexpr int headerTransitionMs = 180;

using Mode = SslMitmRulesManager::Mode;

QColor withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(alpha);
    return color;
}

QLabel* styledLabel(const QString& text, QWidget* parent, qreal scale, QFont::Weight weight, qreal alpha) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * scale);
    f.setWeight(weight);
    label->setFont(f);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, withAlpha(p.color(QPalette::WindowText), alpha));
    label->setPalette(p);
    return label;
}

// The empty state's 64-point circle with the stacked-locks glyph.
class EmptyBadge : public QWidget {
public:
    explicit EmptyBadge(QWidget* parent) : QWidget(parent) { setFixedSize(64, 64); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor text = palette().color(QPalette::WindowText);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(text, 0.55 * 0.08));
        p.drawEllipse(rect());
        p.drawPixmap(18, 18,
                     symbolPixmap(QStringLiteral("lock.square.stack"), withAlpha(text, 0.35), 28,
                                  devicePixelRatioF()));
    }
};

} // namespace

SslProxyingMainPanelView::SslProxyingMainPanelView(SslMitmRulesManager& rules, QWidget* parent)
    : QWidget(parent), rules_(rules) {
    setObjectName(QStringLiteral("sslProxyingPanel"));
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, background.color(QPalette::Base));
    setPalette(background);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("sslPanelHeader"));
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(20, 14, 20, 12);
    headerLayout->setSpacing(8);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(2);
    auto* title = styledLabel(QStringLiteral("SSL proxying"), header, 1.35, QFont::DemiBold, 1.0);
    title->setObjectName(QStringLiteral("sslPanelTitle"));
    titles->addWidget(title);
    summary_ = styledLabel(QString(), header, 0.9, QFont::Normal, 0.55);
    summary_->setObjectName(QStringLiteral("sslPanelSummary"));
    // Wrapping lets the header narrow with the window so its buttons, the last one included, stay whole.
    summary_->setWordWrap(true);
    titles->addWidget(summary_);
    error_ = styledLabel(QString(), header, 0.9, QFont::DemiBold, 1.0);
    error_->setObjectName(QStringLiteral("sslPanelError"));
    error_->setWordWrap(true);
    QPalette errorPalette = error_->palette();
    errorPalette.setColor(QPalette::WindowText, QColor(255, 59, 48));
    error_->setPalette(errorPalette);
    titles->addWidget(error_);
    headerLayout->addLayout(titles, 1);
    clearAll_ = new SslProxyingPillButton(QStringLiteral("Clear All"), false, true, header);
    clearAll_->setObjectName(QStringLiteral("clearAllButton"));
    clearAll_->setToolTip(QStringLiteral("Remove every pattern in this list"));
    connect(clearAll_, &QPushButton::clicked, this, &SslProxyingMainPanelView::clearAll);
    headerLayout->addWidget(clearAll_);
    addRule_ = new SslProxyingPillButton(QStringLiteral("Add Rule"), true, false, header);
    addRule_->setObjectName(QStringLiteral("addRuleButton"));
    addRule_->setSymbol(QStringLiteral("plus"));
    addRule_->setToolTip(QStringLiteral("Add a host or wildcard pattern"));
    connect(addRule_, &QPushButton::clicked, this, &SslProxyingMainPanelView::showAddRule);
    headerLayout->addWidget(addRule_);
    trash_ = new SslProxyingPillButton(QString(), false, true, header);
    trash_->setObjectName(QStringLiteral("deleteSelectedButton"));
    trash_->setSymbol(QStringLiteral("trash"));
    trash_->setToolTip(QStringLiteral("Delete selected rule"));
    connect(trash_, &QPushButton::clicked, this, &SslProxyingMainPanelView::removeSelected);
    trash_->setPresence(0.0);
    trash_->setVisible(false);
    headerLayout->addWidget(trash_);
    layout->addWidget(header);

    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, withAlpha(dividerPalette.color(QPalette::WindowText), 0.12));
    divider->setPalette(dividerPalette);
    layout->addWidget(divider);

    body_ = new QStackedWidget(this);
    layout->addWidget(body_, 1);

    emptyState_ = new QWidget(body_);
    emptyState_->setObjectName(QStringLiteral("sslEmptyState"));
    auto* emptyLayout = new QVBoxLayout(emptyState_);
    emptyLayout->setContentsMargins(32, 32, 32, 32);
    emptyLayout->setSpacing(16);
    emptyLayout->addStretch(1);
    emptyLayout->addWidget(new EmptyBadge(emptyState_), 0, Qt::AlignHCenter);
    auto* emptyTexts = new QVBoxLayout();
    emptyTexts->setSpacing(6);
    emptyTitle_ = styledLabel(QString(), emptyState_, 1.08, QFont::DemiBold, 0.55);
    emptyTitle_->setObjectName(QStringLiteral("sslEmptyTitle"));
    emptyTitle_->setAlignment(Qt::AlignHCenter);
    emptyTexts->addWidget(emptyTitle_);
    emptyMessage_ = styledLabel(QString(), emptyState_, 0.95, QFont::Normal, 0.35);
    emptyMessage_->setObjectName(QStringLiteral("sslEmptyMessage"));
    emptyMessage_->setAlignment(Qt::AlignHCenter);
    emptyTexts->addWidget(emptyMessage_);
    emptyLayout->addLayout(emptyTexts);
    auto* emptyAdd = new SslProxyingPillButton(QStringLiteral("Add Rule"), true, false, emptyState_);
    emptyAdd->setObjectName(QStringLiteral("emptyAddRuleButton"));
    emptyAdd->setSymbol(QStringLiteral("plus"));
    emptyAdd->setLabelPointSize(13);
    connect(emptyAdd, &QPushButton::clicked, this, &SslProxyingMainPanelView::showAddRule);
    emptyLayout->addSpacing(4);
    emptyLayout->addWidget(emptyAdd, 0, Qt::AlignHCenter);
    auto* tip =
        styledLabel(QStringLiteral("Tip: change mode or edit the full list in Settings \u2192 SSL proxying."),
                    emptyState_, 0.9, QFont::Normal, 0.25);
    tip->setObjectName(QStringLiteral("sslEmptyTip"));
    tip->setAlignment(Qt::AlignHCenter);
    tip->setWordWrap(true);
    emptyLayout->addSpacing(2);
    emptyLayout->addWidget(tip);
    emptyLayout->addStretch(1);
    body_->addWidget(emptyState_);

    scroll_ = new QScrollArea(body_);
    scroll_->setObjectName(QStringLiteral("sslPatternList"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    listContent_ = new QWidget(scroll_);
    listLayout_ = new QVBoxLayout(listContent_);
    listLayout_->setContentsMargins(16, 12, 16, 12);
    listLayout_->setSpacing(6);
    listLayout_->addStretch(1);
    scroll_->setWidget(listContent_);
    body_->addWidget(scroll_);

    connect(&rules_, &SslMitmRulesManager::patternsChanged, this, &SslProxyingMainPanelView::rebuild);
    connect(&rules_, &SslMitmRulesManager::modeChanged, this, &SslProxyingMainPanelView::rebuild);
    connect(&rules_, &SslMitmRulesManager::pushErrorChanged, this, &SslProxyingMainPanelView::refreshHeader);
    rebuild();
}

QString SslProxyingMainPanelView::headerSubtitle(int count, Mode mode) {
    const QString n = QString::number(count);
    return n + (count == 1 ? QStringLiteral(" pattern, ") : QStringLiteral(" patterns, ")) + n +
           (mode == Mode::includeOnly ? QStringLiteral(" active \u2014 decrypt HTTPS when host matches")
                                      : QStringLiteral(" active \u2014 TLS pass-through for matching hosts"));
}

QString SslProxyingMainPanelView::emptyTitle(Mode mode) {
    return mode == Mode::includeOnly ? QStringLiteral("No SSL proxy patterns")
                                     : QStringLiteral("No tunnel exemptions");
}

QString SslProxyingMainPanelView::emptyMessage(Mode mode) {
    return mode == Mode::includeOnly
               ? QStringLiteral("Only matching hosts are decrypted; everything else stays tunneled.\n"
                                "Add a pattern or right\u2011click traffic \u2192 Enable SSL proxying.")
               : QStringLiteral("Matching hosts use TLS pass-through; all other HTTPS is decrypted.\n"
                                "Add hosts you want to exclude from MITM.");
}

SslPatternAddSheet* SslProxyingMainPanelView::addSheet() const {
    return addSheet_;
}

std::optional<int> SslProxyingMainPanelView::selectedPosition() const {
    return selected_ ? std::optional<int>(selected_->position) : std::nullopt;
}

bool SslProxyingMainPanelView::isShowingEmptyState() const {
    return body_->currentWidget() == emptyState_;
}

void SslProxyingMainPanelView::rebuild() {
    for (SslPatternRow* row : std::as_const(rows_)) {
        // A row may be the sender of the change being handled.
        row->hide();
        row->deleteLater();
    }
    rows_.clear();
    const bool includeOnly = rules_.mode() == Mode::includeOnly;
    const QStringList& patterns = rules_.patterns();
    for (int i = 0; i < patterns.size(); ++i) {
        auto* row = new SslPatternRow(i, patterns.at(i), includeOnly, listContent_);
        row->setSelected(isSelectedRow(row), false);
        connect(row, &SslPatternRow::clicked, this, &SslProxyingMainPanelView::toggleSelection);
        connect(row, &SslPatternRow::removeRequested, this, &SslProxyingMainPanelView::removeFromList);
        connect(row, &SslPatternRow::copyRequested, this, &SslProxyingMainPanelView::copyPattern);
        listLayout_->insertWidget(i, row);
        rows_.append(row);
    }
    body_->setCurrentWidget(patterns.isEmpty() ? emptyState_ : static_cast<QWidget*>(scroll_));
    emptyTitle_->setText(emptyTitle(rules_.mode()));
    emptyMessage_->setText(emptyMessage(rules_.mode()));
    refreshHeader();
}

void SslProxyingMainPanelView::refreshHeader() {
    const int count = int(rules_.patterns().size());
    summary_->setVisible(count > 0);
    summary_->setText(count > 0 ? headerSubtitle(count, rules_.mode()) : QString());
    error_->setVisible(!rules_.pushError().isEmpty());
    error_->setText(rules_.pushError());
    clearAll_->setVisible(count > 0);
    setTrashShown(selected_.has_value());
    for (SslPatternRow* row : std::as_const(rows_)) {
        row->setSelected(isSelectedRow(row), false);
    }
}

bool SslProxyingMainPanelView::isSelectedRow(const SslPatternRow* row) const {
    return selected_ && selected_->position == row->position() && selected_->pattern == row->pattern();
}

void SslProxyingMainPanelView::setTrashShown(bool shown) {
    const qreal target = shown ? 1.0 : 0.0;
    if (trashTransition_) {
        if (trashTransition_->endValue().toReal() == target) {
            return;
        }
        trashTransition_->stop(); // turns round from where it is
    }
    if (trash_->isVisible() == shown && trash_->presence() == target) {
        return;
    }
    if (!isVisible()) {
        trash_->setPresence(target);
        trash_->setVisible(shown);
        return;
    }
    trash_->setVisible(true);
    auto* transition = new QPropertyAnimation(trash_, "presence", this);
    transition->setObjectName(QStringLiteral("headerTransition"));
    transition->setDuration(headerTransitionMs);
    transition->setEasingCurve(easeInOutCurve());
    transition->setStartValue(trash_->presence());
    transition->setEndValue(target);
    connect(transition, &QAbstractAnimation::finished, trash_, [this, shown] { trash_->setVisible(shown); });
    trashTransition_ = transition;
    transition->start(QAbstractAnimation::DeleteWhenStopped);
}

void SslProxyingMainPanelView::toggleSelection(int position) {
    if (position < 0 || position >= rules_.patterns().size()) {
        return;
    }
    if (selected_ && selected_->position == position) {
        selected_.reset();
    } else {
        selected_ = Selection{position, rules_.patterns().at(position)};
    }
    for (SslPatternRow* row : std::as_const(rows_)) {
        row->setSelected(isSelectedRow(row), true);
    }
    refreshHeader();
}

void SslProxyingMainPanelView::removeFromList(int position) {
    const bool wasSelected = selected_ && selected_->position == position;
    if (position >= 0 && position < rules_.patterns().size()) {
        if (selected_ && selected_->position > position) {
            --selected_->position; // the rows below move up by one
        }
        rules_.removePatterns({position});
    }
    if (wasSelected) {
        selected_.reset();
    }
    refreshHeader();
}

void SslProxyingMainPanelView::removeSelected() {
    if (!selected_) {
        return;
    }
    const Selection selection = *selected_;
    selected_.reset();
    // Only when the row still shows that pattern; the list may have changed elsewhere.
    if (selection.position < rules_.patterns().size() &&
        rules_.patterns().at(selection.position) == selection.pattern) {
        rules_.removePatterns({selection.position});
    }
    refreshHeader();
}

void SslProxyingMainPanelView::clearAll() {
    rules_.removeAllPatterns();
    selected_.reset();
    refreshHeader();
}

void SslProxyingMainPanelView::copyPattern(int position) {
    if (position < 0 || position >= rules_.patterns().size()) {
        return;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(rules_.patterns().at(position));
}

void SslProxyingMainPanelView::showAddRule() {
    if (addSheet_) {
        return;
    }
    SslMitmRulesManager* rules = &rules_;
    addSheet_ = new SslPatternAddSheet(
        rules_.mode(), [rules](const QString& text) { rules->addPattern(text); }, this);
    addSheet_->setAttribute(Qt::WA_DeleteOnClose);
    addSheet_->open();
}
