#include "Widgets/PillButton.h"

#include "Widgets/SymbolIcons.h"

#include <QPainter>
#include <QPainterPath>

PillButton::PillButton(const QString& text, PillButtonStyle style, QWidget* parent)
    : QPushButton(text, parent), style_(style) {
    setCursor(Qt::PointingHandCursor);
    setAutoDefault(false);
    setFocusPolicy(Qt::TabFocus);
}

void PillButton::setSymbol(const QString& systemImage) {
    symbol_ = systemImage;
    updateGeometry();
    update();
}

QFont PillButton::labelFont() const {
    QFont f = font();
    f.setPointSizeF(style_.pointSize);
    f.setWeight(style_.weight);
    return f;
}

QSize PillButton::sizeHint() const {
    const QFontMetrics metrics(labelFont());
    int width = metrics.horizontalAdvance(text());
    if (!symbol_.isEmpty()) {
        width += metrics.height() - 2 + style_.symbolGap;
    }
    return {width + 2 * style_.horizontalInset, metrics.height() + 2 * style_.verticalInset};
}

void PillButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool pressed = isDown();
    painter.setOpacity(style_.opacity(pressed, isEnabled()));
    const qreal inset = style_.outlineInset;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), style_.cornerRadius,
                         style_.cornerRadius);
    painter.fillPath(shape, style_.fillColor(palette(), pressed));
    const QFont f = labelFont();
    const QFontMetrics metrics(f);
    const QColor label = style_.labelColor(palette());
    const int symbolSize = metrics.height() - 2;
    const int textWidth = metrics.horizontalAdvance(text());
    const int contentWidth = textWidth + (symbol_.isEmpty() ? 0 : symbolSize + style_.symbolGap);
    int x = (width() - contentWidth) / 2;
    if (!symbol_.isEmpty()) {
        painter.drawPixmap(x, (height() - symbolSize) / 2,
                           symbolPixmap(symbol_, label, symbolSize, devicePixelRatioF()));
        x += symbolSize + style_.symbolGap;
    }
    painter.setFont(f);
    painter.setPen(label);
    painter.drawText(QRect(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}
