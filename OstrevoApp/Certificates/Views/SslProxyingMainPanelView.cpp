#include "Certificates/Views/SslProxyingMainPanelView.h"

#include "Certificates/Views/SslPatternAddSheet.h"
#include "Certificates/Views/SslPatternRow.h"
#include "Platform/NumberText.h"
#include "Widgets/PillButton.h"
#include "Widgets/SheetBackdrop.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QScrollArea>

namespace {

using Mode = SslMitmRulesManager::Mode;

RailPanelFrame::Looks looks() {
    RailPanelFrame::Looks looks;
    looks.header.title = QStringLiteral("SSL Proxying");
    looks.header.showsToggleAll = false;
    looks.header.addToolTip = QStringLiteral("Add a host or wildcard pattern");
    looks.header.trashToolTip = QStringLiteral("Delete selected rule");
    // The summary wraps in a narrow window so Clear All, Add Rule and the trash button stay whole.
    looks.header.wrapsSummary = true;
    looks.empty.symbol = QStringLiteral("lock.square.stack");
    looks.empty.tip =
        QStringLiteral("Tip: change mode or edit the full list in Settings \u2192 SSL proxying.");
    looks.verticalScrollBar = Qt::ScrollBarAlwaysOn;
    return looks;
}

} // namespace

SslProxyingMainPanelView::SslProxyingMainPanelView(SslMitmRulesManager& rules, QWidget* parent)
    : RailPanelFrame(looks(), parent), rules_(rules) {
    setObjectName(QStringLiteral("sslProxyingPanel"));
    header()->setObjectName(QStringLiteral("sslPanelHeader"));
    header()->titleLabel()->setObjectName(QStringLiteral("sslPanelTitle"));
    QLabel* summary = header()->countsLabel();
    summary->setObjectName(QStringLiteral("sslPanelSummary"));
    error_ = new QLabel(header());
    error_->setObjectName(QStringLiteral("sslPanelError"));
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    QFont errorFont = summary->font();
    errorFont.setWeight(QFont::DemiBold);
    error_->setFont(errorFont);
    QPalette errorPalette = error_->palette();
    errorPalette.setColor(QPalette::WindowText, QColor(255, 59, 48));
    error_->setPalette(errorPalette);
    header()->addTextLine(error_);
    clearAll_ = new PillButton(QStringLiteral("Clear All"), PillButtonStyle::Role::destructive, header());
    clearAll_->setObjectName(QStringLiteral("clearAllButton"));
    clearAll_->setToolTip(QStringLiteral("Remove every pattern in this list"));
    clearAll_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    clearAll_->setFocusPolicy(Qt::StrongFocus);
    header()->insertButton(clearAll_);
    header()->addButton()->setObjectName(QStringLiteral("addRuleButton"));
    header()->trashButton()->setObjectName(QStringLiteral("deleteSelectedButton"));
    emptyState()->setObjectName(QStringLiteral("sslEmptyState"));
    emptyState()->titleLabel()->setObjectName(QStringLiteral("sslEmptyTitle"));
    emptyState()->messageLabel()->setObjectName(QStringLiteral("sslEmptyMessage"));
    emptyState()->addButton()->setObjectName(QStringLiteral("emptyAddRuleButton"));
    emptyState()->tipLabel()->setObjectName(QStringLiteral("sslEmptyTip"));
    rowScrollArea()->setObjectName(QStringLiteral("sslPatternList"));

    connect(clearAll_, &QPushButton::clicked, this, &SslProxyingMainPanelView::clearAll);
    connect(header(), &RailPanelHeader::trashRequested, this, &SslProxyingMainPanelView::removeSelected);
    connect(this, &RailPanelFrame::addRequested, this, &SslProxyingMainPanelView::showAddRule);
    connect(&rules_, &SslMitmRulesManager::patternsChanged, this, &SslProxyingMainPanelView::rebuild);
    connect(&rules_, &SslMitmRulesManager::modeChanged, this, &SslProxyingMainPanelView::rebuild);
    connect(&rules_, &SslMitmRulesManager::pushErrorChanged, this, &SslProxyingMainPanelView::refreshHeader);
    rebuild();
}

QString SslProxyingMainPanelView::headerSubtitle(int count, Mode mode) {
    const QString n = Platform::countText(count);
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

QList<SslPatternRow*> SslProxyingMainPanelView::rows() const {
    QList<SslPatternRow*> out;
    for (QWidget* row : builtRows()) {
        out << static_cast<SslPatternRow*>(row);
    }
    return out;
}

SslPatternRow* SslProxyingMainPanelView::makeRow(qsizetype position) {
    auto* row = new SslPatternRow(int(position), rules_.patterns().at(position),
                                  rules_.mode() == Mode::includeOnly, rowParent());
    row->setSelected(isSelectedRow(row), false);
    connect(row, &SslPatternRow::clicked, this, &SslProxyingMainPanelView::toggleSelection);
    connect(row, &SslPatternRow::removeRequested, this, &SslProxyingMainPanelView::removeFromList);
    connect(row, &SslPatternRow::copyRequested, this, &SslProxyingMainPanelView::copyPattern);
    return row;
}

void SslProxyingMainPanelView::rebuild() {
    const qsizetype count = rules_.patterns().size();
    setLazyRows(count, count, [this](qsizetype position) -> QWidget* { return makeRow(position); });
    emptyState()->titleLabel()->setText(emptyTitle(rules_.mode()));
    emptyState()->messageLabel()->setText(emptyMessage(rules_.mode()));
    refreshHeader();
}

void SslProxyingMainPanelView::refreshHeader() {
    const int count = int(rules_.patterns().size());
    header()->setSummary(count > 0 ? headerSubtitle(count, rules_.mode()) : QString());
    error_->setVisible(!rules_.pushError().isEmpty());
    error_->setText(rules_.pushError());
    clearAll_->setVisible(count > 0);
    header()->setTrashShown(selected_.has_value());
    for (SslPatternRow* row : rows()) {
        row->setSelected(isSelectedRow(row), false);
    }
}

bool SslProxyingMainPanelView::isSelectedRow(const SslPatternRow* row) const {
    return selected_ && selected_->position == row->position() && selected_->pattern == row->pattern();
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
    for (SslPatternRow* row : rows()) {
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
    SheetBackdrop::present(addSheet_);
}
