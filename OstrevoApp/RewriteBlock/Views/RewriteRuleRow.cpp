#include "RewriteBlock/Views/RewriteRuleRow.h"

#include "RewriteBlock/Views/RuleRowParts.h"
#include "Widgets/RulePalette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>

namespace {

QLabel* summaryPill(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPointSizeF(9);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    label->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: %2; border-radius: 4px; padding: 2px 5px; }")
            .arg(RulePalette::indigo(0.85).name(QColor::HexArgb),
                 RulePalette::indigo(0.1).name(QColor::HexArgb)));
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

} // namespace

RewriteRuleRow::RewriteRuleRow(const RewriteRule& rule, QWidget* parent) : RuleRowFrame(parent), rule_(rule) {
    RuleRowLook look;
    look.id = rule.id;
    look.name = rule.name;
    look.method = rule.method;
    look.pattern = rule.urlPattern.isEmpty() ? QStringLiteral("* (any URL)") : rule.urlPattern;
    look.enabled = rule.isEnabled;
    look.symbol = QStringLiteral("arrow.triangle.2.circlepath");
    look.disabledSymbol = look.symbol;
    look.tint = RulePalette::indigo();
    look.tintFill = RulePalette::indigo(0.12);
    look.glyphSize = 15;
    look.lineSpacing = 3;
    build(look, [this, &rule](QHBoxLayout* line, QWidget* column) {
        if (const QString summary = rule.summary(); !summary.isEmpty()) {
            summary_ = summaryPill(summary, column);
            line->addWidget(summary_);
        }
    });
}

QMenu* RewriteRuleRow::contextMenu() {
    const RewriteRule rule = rule_;
    return RuleRowParts::menu(
        this, [this, rule] { emit editRequested(rule); }, [this, rule] { emit removeRequested(rule.id); });
}
