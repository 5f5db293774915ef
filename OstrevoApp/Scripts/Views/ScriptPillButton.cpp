#include "Scripts/Views/ScriptPillButton.h"

#include "Widgets/SymbolIcons.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int horizontalInset = 10;
constexpr int verticalInset = 5;
constexpr int symbolGap = 4;
} // namespace

ScriptPillButton::ScriptPillButton(const QString& text, ScriptPillButtonStyle style, QWidget* parent)
    : QPushButton(text, parent), style_(style) {
    setCursor(Qt::PointingHandCursor);
    setAutoDefault(false);
    setFocusPolicy(Qt::TabFocus);
}

void ScriptPillButton::setSymbol(const QString& systemImage) {
    symbol_ = systemImage;
    updateGeometry();
    update();
}

QFont ScriptPillButton::labelFont() const {
    QFont f = font();
    f.setPointSizeF(11);
    f.setWeight(QFont::Medium);
    return f;
}

QSize ScriptPillButton::sizeHint() const {
    const QFontMetrics metrics(labelFont());
    int width = metrics.horizontalAdvance(text());
    if (!symbol_.isEmpty()) {
        width += metrics.height() - 2 + symbolGap;
    }
    return {width + 2 * horizontalInset, metrics.height() + 2 * verticalInset};
}

void ScriptPillButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool pressed = isDown();
    painter.setOpacity(ScriptPillButtonStyle::opacity(pressed) * (isEnabled() ? 1.0 : 0.5));
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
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
