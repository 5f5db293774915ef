#include "Widgets/ToolbarStyles.h"

#include "Widgets/ReturnClicks.h"
#include "Widgets/SymbolIcons.h"

#include <QPainter>
#include <QPainterPath>

ToolbarIconTextButton::ToolbarIconTextButton(QWidget* parent) : QToolButton(parent) {
    setAutoRaise(true);
    setFocusPolicy(Qt::TabFocus);
    clickOnReturn(this);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setIconSize(QSize(16, 16));
    setCursor(Qt::ArrowCursor);
    QFont f = font();
    f.setPixelSize(13);
    setFont(f);
}

void ToolbarIconTextButton::setLabel(const QString& systemImage, const QString& title,
                                     const QColor& foreground) {
    systemImage_ = systemImage;
    foreground_ = foreground;
    setIcon(symbolIcon(systemImage, foreground, 16));
    setText(title);
    setToolButtonStyle(title.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    QPalette p = palette();
    p.setColor(QPalette::ButtonText, foreground);
    p.setColor(QPalette::WindowText, foreground);
    setPalette(p);
}

ToolbarPillButton::ToolbarPillButton(QWidget* parent) : QPushButton(parent) {
    setFocusPolicy(Qt::TabFocus);
    clickOnReturn(this);
    setCursor(Qt::PointingHandCursor);
    QFont f = font();
    f.setPixelSize(13);
    setFont(f);
}

void ToolbarPillButton::setColors(const QColor& text, const QColor& fill) {
    text_ = text;
    fill_ = fill;
    update();
}

void ToolbarPillButton::setSymbol(const QString& systemImage) {
    symbol_ = systemImage;
    updateGeometry();
    update();
}

QSize ToolbarPillButton::sizeHint() const {
    const int textWidth = fontMetrics().horizontalAdvance(text());
    const int symbolWidth = symbol_.isEmpty() ? 0 : 14 + 6;
    return {12 + symbolWidth + textWidth + 12, fontMetrics().height() + 12};
}

void ToolbarPillButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(drawingOpacity());
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, 8, 8);
    painter.fillPath(path, fill_);
    int x = 12;
    const int centerY = height() / 2;
    if (!symbol_.isEmpty()) {
        painter.drawPixmap(QRect(x, centerY - 7, 14, 14),
                           symbolPixmap(symbol_, text_, 14, devicePixelRatioF()));
        x += 14 + 6;
    }
    painter.setPen(text_);
    painter.setFont(font());
    painter.drawText(QRect(x, 0, width() - x - 12, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}
