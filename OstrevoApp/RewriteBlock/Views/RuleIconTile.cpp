#include "RewriteBlock/Views/RuleIconTile.h"

#include "RewriteBlock/Views/RuleSymbols.h"

#include <QPainter>
#include <QPainterPath>

RuleIconTile::RuleIconTile(int size, qreal cornerRadius, int symbolSize, QWidget* parent)
    : QWidget(parent), radius_(cornerRadius), symbolSize_(symbolSize) {
    setFixedSize(size, size);
}

void RuleIconTile::setLook(const QString& symbol, const QColor& symbolColor, const QColor& fill) {
    symbol_ = symbol;
    symbolColor_ = symbolColor;
    fill_ = fill;
    update();
}

void RuleIconTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), radius_, radius_);
    painter.fillPath(shape, fill_);
    painter.drawPixmap((width() - symbolSize_) / 2, (height() - symbolSize_) / 2,
                       ruleSymbolPixmap(symbol_, symbolColor_, symbolSize_, devicePixelRatioF()));
}
