#include "Breakpoints/Views/BreakpointRuleRowView.h"
#include "Widgets/RulePalette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QWidget* stageLabel(const QString& text, const QString& symbol, const QColor& color, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    auto* icon = new QLabel(box);
    // Arrows as text: the symbol set has no plain up and down arrows.
    icon->setText(symbol == QLatin1String("arrow.up") ? QStringLiteral("\u2191") : QStringLiteral("\u2193"));
    QPalette iconPalette = icon->palette();
    iconPalette.setColor(QPalette::WindowText, color);
    icon->setPalette(iconPalette);
    auto* label = new QLabel(text, box);
    label->setObjectName(QStringLiteral("stage") + text);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    row->addWidget(icon);
    row->addWidget(label);
    return box;
}

} // namespace

BreakpointRuleRowView::BreakpointRuleRowView(const BreakpointRule& rule, QWidget* parent)
    : QWidget(parent), rule_(rule) {
    setObjectName(QStringLiteral("BreakpointRuleRowView"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    auto* dot = new QLabel(this);
    dot->setObjectName(QStringLiteral("enabledDot"));
    dot->setFixedSize(8, 8);
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;")
                           .arg(rule.isEnabled ? QStringLiteral("#34c759") : QStringLiteral("#8e8e93")));
    row->addWidget(dot, 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* name = new QLabel(rule.name, this);
    name->setObjectName(QStringLiteral("ruleName"));
    name->setTextFormat(Qt::PlainText);
    QFont headline = name->font();
    headline.setWeight(QFont::DemiBold);
    name->setFont(headline);
    column->addWidget(name);
    auto* stages = new QHBoxLayout;
    stages->setSpacing(12);
    if (rule.breakOnRequest) {
        stages->addWidget(
            stageLabel(QStringLiteral("Request"), QStringLiteral("arrow.up"), QColor(0, 122, 255), this));
    }
    if (rule.breakOnResponse) {
        stages->addWidget(
            stageLabel(QStringLiteral("Response"), QStringLiteral("arrow.down"), QColor(255, 149, 0), this));
    }
    stages->addStretch(1);
    column->addLayout(stages);
    auto* summary = new QLabel(rule.conditions.summary(), this);
    summary->setObjectName(QStringLiteral("conditionsSummary"));
    summary->setTextFormat(Qt::PlainText);
    // The rule's pattern: strong enough to read (3 : 1) when a switched-off row fades.
    QPalette summaryPalette = summary->palette();
    summaryPalette.setColor(QPalette::WindowText, RulePalette::primary(palette(), 0.8));
    summary->setPalette(summaryPalette);
    QFont caption = summary->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    summary->setFont(caption);
    column->addWidget(summary);
    row->addLayout(column);
    row->addStretch(1);
}
