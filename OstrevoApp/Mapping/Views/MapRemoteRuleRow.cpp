#include "Mapping/Views/MapRemoteRuleRow.h"

#include "Widgets/MonospaceFont.h"
#include "Widgets/SymbolIcons.h"
#include "Widgets/ToggleSwitch.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

MapRemoteRuleRow::MapRemoteRuleRow(const MapRemoteRule& rule, std::function<void()> onToggle, QWidget* parent)
    : QWidget(parent), rule_(rule) {
    setObjectName(QStringLiteral("mapRemoteRuleRow"));
    QColor primary = palette().color(QPalette::WindowText);
    QColor secondary = primary;
    secondary.setAlphaF(0.55f);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 4, 6, 4);
    row->setSpacing(12);
    auto* dot = new QLabel(this);
    dot->setFixedSize(8, 8);
    QColor dotColor = rule_.enabled ? QColor(52, 199, 89) : secondary;
    if (!rule_.enabled) {
        dotColor.setAlphaF(0.4f);
    }
    dot->setStyleSheet(
        QStringLiteral("QLabel { background: %1; border-radius: 4px; }").arg(dotColor.name(QColor::HexArgb)));
    row->addWidget(dot);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* source = new QLabel(sourceText(), this);
    source->setObjectName(QStringLiteral("sourceText"));
    source->setTextFormat(Qt::PlainText);
    QFont mono = monospaced(source->font());
    mono.setWeight(QFont::Medium);
    source->setFont(mono);
    source->setStyleSheet(QStringLiteral("QLabel { color: %1; }")
                              .arg((rule_.enabled ? primary : secondary).name(QColor::HexArgb)));
    texts->addWidget(source);
    auto* destinationLine = new QHBoxLayout;
    destinationLine->setSpacing(4);
    auto* arrow = new QLabel(this);
    arrow->setPixmap(symbolPixmap(QStringLiteral("chevron.right"), secondary, 10, devicePixelRatioF()));
    destinationLine->addWidget(arrow);
    auto* destination = new QLabel(destinationText(), this);
    destination->setObjectName(QStringLiteral("destinationText"));
    destination->setTextFormat(Qt::PlainText);
    QFont small = mono;
    small.setWeight(QFont::Normal);
    small.setPointSizeF(small.pointSizeF() - 1.5);
    destination->setFont(small);
    destination->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(secondary.name(QColor::HexArgb)));
    destinationLine->addWidget(destination);
    destinationLine->addStretch(1);
    texts->addLayout(destinationLine);
    row->addLayout(texts, 1);

    switch_ = new ToggleSwitch(this);
    switch_->setObjectName(QStringLiteral("ruleSwitch"));
    switch_->setChecked(rule_.enabled);
    connect(switch_, &QAbstractButton::clicked, this, [onToggle = std::move(onToggle)] {
        if (onToggle) {
            onToggle();
        }
    });
    row->addWidget(switch_);
    if (!rule_.enabled) {
        auto* dim = new QGraphicsOpacityEffect(this);
        dim->setOpacity(0.6);
        setGraphicsEffect(dim);
    }
}

QString MapRemoteRuleRow::sourceText() const {
    return rule_.sourcePattern.isEmpty() ? QStringLiteral("(no pattern)") : rule_.sourcePattern;
}

QString MapRemoteRuleRow::destinationText() const {
    return rule_.destinationText();
}
