#include "RewriteBlock/Views/RewriteRuleRow.h"

#include "RewriteBlock/Views/RuleIconTile.h"
#include "Widgets/RulePalette.h"
#include "RewriteBlock/Views/RuleRowParts.h"
#include "RewriteBlock/Views/RuleSwitch.h"
#include "Widgets/RuleBadges.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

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
    QHBoxLayout* row = contentLayout();
    icon_ = new RuleIconTile(30, 7, 15, this);
    const QString symbol = QStringLiteral("arrow.triangle.2.circlepath");
    if (rule.isEnabled) {
        icon_->setLook(symbol, RulePalette::indigo(), RulePalette::indigo(0.12));
    } else {
        icon_->setLook(symbol, RulePalette::secondary(palette()), RulePalette::secondary(palette(), 0.08));
    }
    row->addWidget(icon_);

    auto* column = new QWidget(this);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(3);
    auto* line = new QHBoxLayout();
    line->setSpacing(6);
    name_ = RuleRowParts::nameLabel(rule.name, column);
    name_->setVisible(!rule.name.isEmpty());
    line->addWidget(name_);
    if (rule.method && !rule.method->isEmpty()) {
        method_ = methodBadge(*rule.method, column);
        line->addWidget(method_);
    }
    if (const QString summary = rule.summary(); !summary.isEmpty()) {
        summary_ = summaryPill(summary, column);
        line->addWidget(summary_);
    }
    line->addStretch(1);
    columnLayout->addLayout(line);
    pattern_ = RuleRowParts::patternLabel(
        rule.urlPattern.isEmpty() ? QStringLiteral("* (any URL)") : rule.urlPattern, column);
    columnLayout->addWidget(pattern_);
    RuleRowParts::setColumnOpacity(column, textOpacity());
    row->addWidget(column, 1);

    switch_ = new RuleSwitch(this);
    switch_->setChecked(rule.isEnabled);
    delete_ = RuleRowParts::deleteButton(this);
    auto* controls = new QHBoxLayout();
    controls->setSpacing(8);
    controls->addWidget(switch_);
    controls->addWidget(delete_);
    row->addLayout(controls);

    const QString id = rule.id;
    connect(switch_, &RuleSwitch::clicked, this, [this, id] { emit toggleRequested(id); });
    connect(delete_, &QToolButton::clicked, this, [this, id] { emit deleteRequested(id); });
    connect(this, &RuleRowFrame::lookChanged, this,
            [this] { RuleRowParts::setDeleteOpacity(delete_, deleteOpacity()); });
    connect(this, &RuleRowFrame::menuRequested, this, [this](const QPoint& pos) {
        QMenu* menu = contextMenu();
        menu->exec(pos);
        menu->deleteLater();
    });
}

QMenu* RewriteRuleRow::contextMenu() {
    const RewriteRule rule = rule_;
    return RuleRowParts::menu(
        this, [this, rule] { emit editRequested(rule); }, [this, rule] { emit removeRequested(rule.id); });
}
