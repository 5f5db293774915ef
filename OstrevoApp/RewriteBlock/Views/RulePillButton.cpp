#include "RewriteBlock/Views/RulePillButton.h"

#include "RewriteBlock/Views/RulePalette.h"
#include "RewriteBlock/Views/RuleSymbols.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int horizontalPadding = 12;
constexpr int verticalPadding = 6;
constexpr int symbolGap = 5;
} // namespace

RulePillButton::RulePillButton(const QString& text, bool accent, QWidget* parent)
    : QPushButton(text, parent), accent_(accent) {
    setCursor(Qt::PointingHandCursor);
    setAutoDefault(false);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void RulePillButton::setSymbol(const QString& systemImage) {
    symbol_ = systemImage;
    updateGeometry();
    update();
}

void RulePillButton::setLabelPointSize(qreal points) {
    pointSize_ = points;
    updateGeometry();
    update();
}

QColor RulePillButton::labelColor() const {
    return accent_ ? QColor(Qt::white) : RulePalette::primary(palette());
}

QColor RulePillButton::fillColor() const {
    return accent_ ? RulePalette::accent(palette()) : RulePalette::primary(palette(), 0.08);
}

QFont RulePillButton::labelFont() const {
    QFont f = font();
    f.setPointSizeF(pointSize_);
    f.setWeight(QFont::DemiBold);
    return f;
}

QSize RulePillButton::sizeHint() const {
    const QFontMetrics metrics(labelFont());
    int width = metrics.horizontalAdvance(text());
    if (!symbol_.isEmpty()) {
        width += metrics.height() - 2 + symbolGap;
    }
    return {width + 2 * horizontalPadding, metrics.height() + 2 * verticalPadding};
}

void RulePillButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isDown() ? 0.75 : 1.0);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    painter.fillPath(shape, fillColor());
    const QFont f = labelFont();
    const QFontMetrics metrics(f);
    const int symbolSize = metrics.height() - 2;
    const int textWidth = metrics.horizontalAdvance(text());
    const int contentWidth = textWidth + (symbol_.isEmpty() ? 0 : symbolSize + symbolGap);
    int x = (width() - contentWidth) / 2;
    if (!symbol_.isEmpty()) {
        painter.drawPixmap(x, (height() - symbolSize) / 2,
                           ruleSymbolPixmap(symbol_, labelColor(), symbolSize, devicePixelRatioF()));
        x += symbolSize + symbolGap;
    }
    painter.setFont(f);
    painter.setPen(labelColor());
    painter.drawText(QRect(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}
