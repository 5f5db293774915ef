#include "Certificates/Views/SslProxyingPillButton.h"

#include "Widgets/SymbolIcons.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int horizontalPadding = 12;
constexpr int verticalPadding = 6;
constexpr int symbolGap = 5;
} // namespace

SslProxyingPillButton::SslProxyingPillButton(const QString& text, bool accent, bool destructive,
                                             QWidget* parent)
    : QPushButton(text, parent), accent_(accent), destructive_(destructive) {
    setCursor(Qt::PointingHandCursor);
    setAutoDefault(false);
    setFocusPolicy(Qt::TabFocus);
}

QColor SslProxyingPillButton::labelColor() const {
    if (destructive_) {
        return QColor(255, 59, 48);
    }
    if (accent_) {
        return Qt::white;
    }
    return palette().color(QPalette::WindowText);
}

QColor SslProxyingPillButton::fillColor() const {
    if (destructive_) {
        QColor red(255, 59, 48);
        red.setAlphaF(0.12);
        return red;
    }
    if (accent_) {
        return palette().color(QPalette::Highlight);
    }
    QColor primary = palette().color(QPalette::WindowText);
    primary.setAlphaF(0.08);
    return primary;
}

void SslProxyingPillButton::setLabelPointSize(qreal points) {
    pointSize_ = points;
    updateGeometry();
    update();
}

void SslProxyingPillButton::setSymbol(const QString& systemImage) {
    symbol_ = systemImage;
    updateGeometry();
    update();
}

QFont SslProxyingPillButton::labelFont() const {
    QFont f = font();
    f.setPointSizeF(pointSize_);
    f.setWeight(QFont::DemiBold);
    return f;
}

void SslProxyingPillButton::setPresence(qreal presence) {
    presence = qBound(0.0, presence, 1.0);
    if (presence == presence_) {
        return;
    }
    presence_ = presence;
    updateGeometry();
    update();
}

QSize SslProxyingPillButton::sizeHint() const {
    const QSize full = fullSize();
    return {qRound(full.width() * presence_), full.height()};
}

QSize SslProxyingPillButton::fullSize() const {
    const QFontMetrics metrics(labelFont());
    int width = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
    const int symbolSize = metrics.height() - 2;
    if (!symbol_.isEmpty()) {
        width += symbolSize + (text().isEmpty() ? 0 : symbolGap);
    }
    return {width + 2 * horizontalPadding, metrics.height() + 2 * verticalPadding};
}

void SslProxyingPillButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity((isDown() ? 0.75 : (isEnabled() ? 1.0 : 0.5)) * presence_);
    if (presence_ <= 0.0) {
        return;
    }
    // Drawn at its full width, scaled about the centre of the space it has now.
    const int fullWidth = qMax(width(), fullSize().width());
    painter.translate(width() / 2.0, height() / 2.0);
    painter.scale(presence_, presence_);
    painter.translate(-fullWidth / 2.0, -height() / 2.0);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, fullWidth, height()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    painter.fillPath(shape, fillColor());
    const QFont f = labelFont();
    const QFontMetrics metrics(f);
    const int symbolSize = metrics.height() - 2;
    const int textWidth = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
    const int contentWidth =
        textWidth + (symbol_.isEmpty() ? 0 : symbolSize + (text().isEmpty() ? 0 : symbolGap));
    int x = (fullWidth - contentWidth) / 2;
    if (!symbol_.isEmpty()) {
        painter.drawPixmap(x, (height() - symbolSize) / 2,
                           symbolPixmap(symbol_, labelColor(), symbolSize, devicePixelRatioF()));
        x += symbolSize + symbolGap;
    }
    painter.setFont(f);
    painter.setPen(labelColor());
    painter.drawText(QRect(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}
