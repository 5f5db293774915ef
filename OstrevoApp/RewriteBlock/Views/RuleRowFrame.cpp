#include "RewriteBlock/Views/RuleRowFrame.h"

#include "RewriteBlock/Views/RuleIconTile.h"
#include "RewriteBlock/Views/RuleRowParts.h"
#include "RewriteBlock/Views/RuleSwitch.h"
#include "Widgets/RuleBadges.h"
#include "Widgets/RulePalette.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

RuleRowFrame::RuleRowFrame(QWidget* parent) : RoundedRowFrame(10, parent), layout_(new QHBoxLayout(this)) {
    layout_->setContentsMargins(14, 9, 14, 9);
    layout_->setSpacing(10);
    setAttribute(Qt::WA_Hover);
}

void RuleRowFrame::build(const RuleRowLook& look,
                         const std::function<void(QHBoxLayout* line, QWidget* column)>& addBadges) {
    enabled_ = look.enabled;
    icon_ = new RuleIconTile(30, 7, look.glyphSize, this);
    if (look.enabled) {
        icon_->setLook(look.symbol, look.tint, look.tintFill);
    } else {
        icon_->setLook(look.disabledSymbol, RulePalette::secondary(palette()),
                       RulePalette::secondary(palette(), 0.08));
    }
    layout_->addWidget(icon_);

    auto* column = new QWidget(this);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(look.lineSpacing);
    auto* line = new QHBoxLayout();
    line->setSpacing(6);
    name_ = RuleRowParts::nameLabel(look.name, column);
    name_->setVisible(!look.name.isEmpty());
    line->addWidget(name_);
    if (look.method && !look.method->isEmpty()) {
        method_ = methodBadge(*look.method, column);
        line->addWidget(method_);
    }
    addBadges(line, column);
    line->addStretch(1);
    columnLayout->addLayout(line);
    pattern_ = RuleRowParts::patternLabel(look.pattern, column);
    columnLayout->addWidget(pattern_);
    RuleRowParts::setColumnOpacity(column, textOpacity());
    layout_->addWidget(column, 1);

    switch_ = new RuleSwitch(this);
    switch_->setChecked(look.enabled);
    delete_ = RuleRowParts::deleteButton(this);
    auto* controls = new QHBoxLayout();
    controls->setSpacing(8);
    controls->addWidget(switch_);
    controls->addWidget(delete_);
    layout_->addLayout(controls);

    const QString id = look.id;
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

void RuleRowFrame::setSelected(bool selected) {
    selected_ = selected;
    update();
    emit lookChanged();
}

void RuleRowFrame::setHovered(bool hovered) {
    if (hovered_ == hovered) {
        return;
    }
    hovered_ = hovered;
    update();
    emit hoverChanged(hovered);
    emit lookChanged();
}

QColor RuleRowFrame::fillColor() const {
    if (selected_) {
        return RulePalette::accent(palette(), 0.1);
    }
    return RulePalette::primary(palette(), hovered_ ? 0.04 : 0.025);
}

QColor RuleRowFrame::borderColor() const {
    return selected_ ? RulePalette::accent(palette(), 0.3) : RulePalette::primary(palette(), 0.06);
}

void RuleRowFrame::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked();
    }
}

void RuleRowFrame::enterEvent(QEnterEvent*) {
    setHovered(true);
}

void RuleRowFrame::leaveEvent(QEvent*) {
    setHovered(false);
}

void RuleRowFrame::contextMenuEvent(QContextMenuEvent* event) {
    emit menuRequested(event->globalPos());
}
