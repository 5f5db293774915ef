#include "Breakpoints/Views/BreakpointRuleCard.h"

#include "Breakpoints/BreakpointBridge.h"
#include "Breakpoints/Views/BreakpointsMainPanelView.h"
#include "Widgets/MonospaceFont.h"
#include "Widgets/RuleBadges.h"
#include "Widgets/RulePalette.h"
#include "Widgets/ElidedLabel.h"
#include "Widgets/MiddleElidedLabel.h"
#include "Widgets/SymbolIcons.h"
#include "Widgets/ToggleSwitch.h"

#include <QContextMenuEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace {

QLabel* dotLabel(QWidget* parent) {
    auto* dot = new QLabel(QStringLiteral("\u00B7"), parent);
    dot->setForegroundRole(QPalette::PlaceholderText);
    return dot;
}

// The stop square, filled or outlined, drawn here since the symbol set has no plain stop glyph.
QPixmap stopPixmap(bool filled, const QColor& color, qreal dpr) {
    QPixmap pixmap(int(12 * dpr), int(12 * dpr));
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF square(1.5, 1.5, 9, 9);
    if (filled) {
        QPainterPath path;
        path.addRoundedRect(square, 2, 2);
        painter.fillPath(path, color);
    } else {
        painter.setPen(QPen(color, 1.5));
        painter.drawRoundedRect(square, 2, 2);
    }
    return pixmap;
}

// Shortened in the middle to the width the row leaves it, at most maxWidth, so a cut always shows its "…".
QLabel* elidedLabel(const QString& text, const QFont& font, int maxWidth, QWidget* parent) {
    auto* label = new MiddleElidedLabel(text, parent);
    label->setFont(font);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    label->setMaximumWidth(maxWidth);
    label->setToolTip(text);
    return label;
}

// The name row gives the rule's name its whole width first: the condition summary, cut in the middle
// anyway, gives way down to a short stretch before the name is cut. Bare equal shrinking cut both.
class NameBeforeSummary : public QObject {
public:
    NameBeforeSummary(QWidget* row, QLabel* name, QLabel* summary)
        : QObject(row), row_(row), name_(name), summary_(summary) {
        row->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show) {
            fit();
        }
        return false;
    }

private:
    static constexpr int summaryFloor = 160;

    void fit() {
        auto* layout = static_cast<QBoxLayout*>(row_->layout());
        int others = 0;
        int shown = 0;
        for (int i = 0; i < layout->count(); ++i) {
            QLayoutItem* item = layout->itemAt(i);
            if (item->isEmpty()) {
                continue;
            }
            ++shown;
            if (item->widget() != summary_ && item->widget() != name_) {
                others += item->sizeHint().width();
            }
        }
        const int room = row_->width() - others - std::max(0, shown - 1) * layout->spacing();
        const int summaryWhole = summary_->fontMetrics().horizontalAdvance(summary_->text());
        const int summaryKept = std::min(summaryFloor, summaryWhole);
        const QMargins margins = name_->contentsMargins();
        const int nameWhole = name_->isHidden()
                                  ? 0
                                  : name_->fontMetrics().horizontalAdvance(name_->text()) + margins.left() +
                                        margins.right() + 2 * name_->margin() + 1;
        const int nameWidth = std::min(nameWhole, std::max(0, room - summaryKept));
        name_->setMaximumWidth(name_->isHidden() ? QWIDGETSIZE_MAX : std::max(nameWidth, 1));
        summary_->setMaximumWidth(std::max(summaryKept, room - nameWidth));
    }

    QWidget* row_;
    QLabel* name_;
    QLabel* summary_;
};

} // namespace

BreakpointRuleCard::BreakpointRuleCard(const BreakpointRule& rule, BreakpointsMainPanelView& panel,
                                       QWidget* parent)
    : QWidget(parent), rule_(rule), panel_(panel) {
    setObjectName(QStringLiteral("BreakpointRuleCard"));
    setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(10);
    row->addWidget(makeIcon());
    buildNameRow();
    row->addWidget(nameRow_, 1);
    addControls(row);
    refreshState();
}

QLabel* BreakpointRuleCard::makeIcon() {
    const QColor accent = palette().color(QPalette::Highlight);
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("ruleIcon"));
    icon->setFixedSize(28, 28);
    icon->setAlignment(Qt::AlignCenter);
    QColor circle = rule_.isEnabled ? accent : secondary;
    circle.setAlphaF(rule_.isEnabled ? 0.15 : 0.1);
    icon->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 14px;").arg(circle.name(QColor::HexArgb)));
    icon->setPixmap(stopPixmap(rule_.isEnabled, rule_.isEnabled ? accent : secondary, devicePixelRatioF()));
    icon->setProperty("symbol", rule_.isEnabled ? QStringLiteral("stop.fill") : QStringLiteral("stop"));
    return icon;
}

void BreakpointRuleCard::buildNameRow() {
    nameRow_ = new QWidget(this);
    nameRow_->setObjectName(QStringLiteral("nameRow"));
    // The row gives way to the card's width; its summary and chip are elided already.
    nameRow_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* names = new QHBoxLayout(nameRow_);
    names->setContentsMargins(0, 0, 0, 0);
    names->setSpacing(6);
    // Cut at the end with an ellipsis when the card is narrow; no room is kept for a rule without a name.
    auto* name = new ElidedLabel(rule_.name, nameRow_);
    name->setObjectName(QStringLiteral("ruleName"));
    name->setVisible(!rule_.name.isEmpty());
    QFont nameFont = name->font();
    nameFont.setPointSize(12);
    nameFont.setWeight(QFont::DemiBold);
    name->setFont(nameFont);
    names->addWidget(name);
    if (rule_.breakOnRequest) {
        names->addWidget(tintedBadge(QStringLiteral("REQ"), QColor(0, 122, 255), nameRow_));
    }
    if (rule_.breakOnResponse) {
        names->addWidget(tintedBadge(QStringLiteral("RES"), QColor::fromRgbF(0.96f, 0.6f, 0.2f), nameRow_));
    }
    const QString method = rule_.conditions.method.value_or(QString());
    if (!method.isEmpty()) {
        QLabel* badge = tintedBadge(method.toUpper(), methodBadgeColor(method), nameRow_);
        badge->setObjectName(QStringLiteral("methodBadge"));
        QFont mono = monospaceFont();
        mono.setPointSize(9);
        mono.setBold(true);
        badge->setFont(mono);
        names->addWidget(badge);
    }
    addConditionsSummary(names, name);
    addBodyChip(names);
    names->addStretch(1);
    if (!rule_.isEnabled) {
        auto* dim = new QGraphicsOpacityEffect(nameRow_);
        dim->setOpacity(0.65);
        nameRow_->setGraphicsEffect(dim);
    }
}

void BreakpointRuleCard::addConditionsSummary(QHBoxLayout* names, QLabel* name) {
    const QString summary = BreakpointsMainPanelView::conditionsSummary(rule_);
    if (summary.isEmpty()) {
        return;
    }
    names->addWidget(dotLabel(nameRow_));
    QFont mono = monospaceFont();
    mono.setPointSize(11);
    // As wide as the row leaves it: a long URL is shortened only when the card has no room for it.
    QLabel* text = elidedLabel(summary, mono, QWIDGETSIZE_MAX, nameRow_);
    text->setObjectName(QStringLiteral("conditionsSummary"));
    new NameBeforeSummary(nameRow_, name, text);
    // The rule's pattern: strong enough to read (3 : 1) when a switched-off card fades.
    QPalette textPalette = text->palette();
    textPalette.setColor(QPalette::WindowText, RulePalette::primary(palette(), 0.8));
    text->setPalette(textPalette);
    names->addWidget(text);
}

void BreakpointRuleCard::addBodyChip(QHBoxLayout* names) {
    const QString body = rule_.conditions.bodyPattern.value_or(QString());
    if (body.isEmpty()) {
        return;
    }
    names->addWidget(dotLabel(nameRow_));
    auto* chip = new QWidget(nameRow_);
    chip->setObjectName(QStringLiteral("bodyChip"));
    chip->setAttribute(Qt::WA_StyledBackground);
    chip->setStyleSheet(
        QStringLiteral("#bodyChip { background: rgba(175, 82, 222, 0.09); border-radius: 4px; }"
                       "QLabel { color: rgba(175, 82, 222, 0.85); }"));
    auto* chipRow = new QHBoxLayout(chip);
    chipRow->setContentsMargins(5, 2, 5, 2);
    chipRow->setSpacing(3);
    auto* glass = new QLabel(chip);
    glass->setPixmap(
        symbolPixmap(QStringLiteral("magnifyingglass"), QColor(175, 82, 222), 9, devicePixelRatioF()));
    chipRow->addWidget(glass);
    QFont mono = monospaceFont();
    mono.setPointSize(10);
    chipRow->addWidget(elidedLabel(body, mono, 200, chip));
    names->addWidget(chip);
}

void BreakpointRuleCard::addControls(QHBoxLayout* row) {
    switch_ = new ToggleSwitch(this);
    switch_->setObjectName(QStringLiteral("enableSwitch"));
    switch_->setChecked(rule_.isEnabled);
    switch_->setToolTip(rule_.isEnabled ? QStringLiteral("Disable rule") : QStringLiteral("Enable rule"));
    connect(switch_, &QAbstractButton::clicked, this, [this](bool on) {
        // The switch shows the core's word: it goes back until the core reports the change.
        switch_->setChecked(rule_.isEnabled);
        panel_.setRuleEnabled(rule_, on);
    });
    row->addWidget(switch_);
    remove_ = new QToolButton(this);
    remove_->setObjectName(QStringLiteral("removeRuleButton"));
    remove_->setAutoRaise(true);
    remove_->setToolTip(QStringLiteral("Remove rule"));
    remove_->setIconSize(QSize(15, 15));
    connect(remove_, &QToolButton::clicked, this, [this] { panel_.removeRule(rule_); });
    row->addWidget(remove_);
}

bool BreakpointRuleCard::isSelected() const {
    return panel_.selectedRuleId() == rule_.id;
}

bool BreakpointRuleCard::isHovered() const {
    return panel_.hoveredRuleId() == rule_.id;
}

double BreakpointRuleCard::fillOpacity() const {
    if (isSelected()) {
        return 0.1;
    }
    return isHovered() ? 0.04 : 0.025;
}

double BreakpointRuleCard::removeSymbolOpacity() const {
    // At rest still 3 : 1 on the card.
    return isHovered() || isSelected() ? 1.0 : 0.85;
}

void BreakpointRuleCard::refreshState() {
    QColor symbol = palette().color(QPalette::PlaceholderText);
    symbol.setAlphaF(removeSymbolOpacity());
    remove_->setIcon(
        QIcon(symbolPixmap(QStringLiteral("xmark.circle.fill"), symbol, 15, devicePixelRatioF())));
    update();
}

QStringList BreakpointRuleCard::nameRowTexts() const {
    QStringList texts;
    const QList<QLabel*> labels = nameRow_->findChildren<QLabel*>();
    for (QLabel* label : labels) {
        const QVariant full = label->property("fullText");
        const QString text = full.isValid() ? full.toString() : label->text();
        if (!text.isEmpty()) {
            texts.append(text);
        }
    }
    return texts;
}

void BreakpointRuleCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    const QColor accent = palette().color(QPalette::Highlight);
    QColor fill = isSelected() ? accent : palette().color(QPalette::WindowText);
    fill.setAlphaF(fillOpacity());
    painter.fillPath(path, fill);
    QColor outline = isSelected() ? accent : palette().color(QPalette::WindowText);
    outline.setAlphaF(isSelected() ? 0.3 : 0.06);
    painter.setPen(QPen(outline, 1));
    painter.drawPath(path);
}

void BreakpointRuleCard::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        panel_.toggleSelection(rule_);
    }
}

void BreakpointRuleCard::enterEvent(QEnterEvent*) {
    panel_.setHoveredRuleId(rule_.id);
}

void BreakpointRuleCard::leaveEvent(QEvent*) {
    panel_.setHoveredRuleId(std::nullopt);
}

QMenu* BreakpointRuleCard::makeContextMenu() {
    auto* menu = new QMenu(this);
    const BreakpointRule rule = rule_;
    BreakpointsMainPanelView* panel = &panel_;
    menu->addAction(QIcon(symbolPixmap(QStringLiteral("pencil"), palette().color(QPalette::WindowText), 14)),
                    QStringLiteral("Edit Rule\u2026"), this, [panel, rule] { panel->editRule(rule); });
    menu->addSeparator();
    if (rule.isEnabled) {
        menu->addAction(QStringLiteral("Disable Rule"), this,
                        [panel, rule] { panel->setRuleEnabled(rule, false); });
    } else {
        menu->addAction(QStringLiteral("Enable Rule"), this,
                        [panel, rule] { panel->setRuleEnabled(rule, true); });
    }
    menu->addSeparator();
    menu->addAction(QStringLiteral("Remove Rule"), this, [rule] { removeBreakpointRuleFromCore(rule.id); });
    return menu;
}

void BreakpointRuleCard::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = makeContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}
