#include "TrafficFiles/Views/SessionPillButton.h"

#include "Widgets/SymbolIcons.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int symbolGap = 5;
} // namespace

SessionPillButton::SessionPillButton(const QString& text, const QString& systemImage,
                                     SessionPillButtonStyle style, QWidget* parent)
    : QPushButton(text, parent), style_(style), symbol_(systemImage) {
    setCursor(Qt::PointingHandCursor);
    setAutoDefault(false);
    setFocusPolicy(Qt::TabFocus);
}

QFont SessionPillButton::labelFont() const {
    QFont f = font();
    f.setPointSizeF(11);
    f.setWeight(QFont::DemiBold);
    return f;
}

QSize SessionPillButton::sizeHint() const {
    const QFontMetrics metrics(labelFont());
    int width = metrics.horizontalAdvance(text());
    if (!symbol_.isEmpty()) {
        width += metrics.height() - 2 + symbolGap;
    }
    return {width + 2 * SessionPillButtonStyle::horizontalInset,
            metrics.height() + 2 * SessionPillButtonStyle::verticalInset};
}

void SessionPillButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool pressed = isDown();
    painter.setOpacity(SessionPillButtonStyle::opacity(pressed));
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), SessionPillButtonStyle::cornerRadius,
                         SessionPillButtonStyle::cornerRadius);
    painter.fillPath(shape, style_.fillColor(palette(), pressed));
    const QFont f = labelFont();
    const QFontMetrics metrics(f);
    const QColor label = style_.labelColor(palette());
    const int symbolSize = metrics.height() - 2;
    const int textWidth = metrics.horizontalAdvance(text());
    const int contentWidth = textWidth + (symbol_.isEmpty() ? 0 : symbolSize + symbolGap);
    int x = (width() - contentWidth) / 2;
    if (!symbol_.isEmpty()) {
        painter.drawPixmap(x, (height() - symbolSize) / 2,
                           symbolPixmap(symbol_, label, symbolSize, devicePixelRatioF()));
        x += symbolSize + symbolGap;
    }
    painter.setFont(f);
    painter.setPen(label);
    painter.drawText(QRect(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}
