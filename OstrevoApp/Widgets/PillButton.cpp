#include "Widgets/PillButton.h"

#include "Widgets/SymbolIcons.h"

#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>

PillButton::PillButton(const QString& text, PillButtonStyle style, QWidget* parent)
    : QPushButton(text, parent), style_(style) {
    setCursor(Qt::PointingHandCursor);
    setAutoDefault(false);
    setFocusPolicy(Qt::TabFocus);
}

PillButton::PillButton(const QString& text, PillButtonStyle::Role role, QWidget* parent)
    : PillButton(text, PillButtonStyle::standard(role), parent) {}

void PillButton::focusInEvent(QFocusEvent* event) {
    keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason ||
                     event->reason() == Qt::ShortcutFocusReason;
    QPushButton::focusInEvent(event);
}

void PillButton::focusOutEvent(QFocusEvent* event) {
    keyboardFocus_ = false;
    QPushButton::focusOutEvent(event);
}

void PillButton::setSymbol(const QString& systemImage) {
    symbol_ = systemImage;
    updateGeometry();
    update();
}

void PillButton::setPresence(qreal presence) {
    presence = qBound(0.0, presence, 1.0);
    if (presence == presence_) {
        return;
    }
    presence_ = presence;
    updateGeometry();
    update();
}

QFont PillButton::labelFont() const {
    QFont f = font();
    if (style_.pixelSize > 0) {
        f.setPixelSize(style_.pixelSize);
    } else {
        f.setPointSizeF(style_.pointSize);
    }
    f.setWeight(style_.weight);
    return f;
}

QString PillButton::shownText() const {
    // "&&" stands for one ampersand; a lone one marks a shortcut and is not drawn.
    QString shown = text();
    shown.replace(QStringLiteral("&&"), QStringLiteral("\u0001"));
    shown.remove(QLatin1Char('&'));
    shown.replace(QChar(1), QLatin1Char('&'));
    return shown;
}

int PillButton::symbolRoom(const QFontMetrics& metrics) const {
    return symbol_.isEmpty() ? 0 : metrics.height() - 2 + (text().isEmpty() ? 0 : style_.symbolGap);
}

QSize PillButton::fullSize() const {
    const QFontMetrics metrics(labelFont());
    const int width = (text().isEmpty() ? 0 : metrics.horizontalAdvance(shownText())) + symbolRoom(metrics);
    return {width + 2 * style_.horizontalInset, metrics.height() + 2 * style_.verticalInset};
}

QSize PillButton::sizeHint() const {
    const QSize full = fullSize();
    return {qRound(full.width() * presence_), full.height()};
}

QSize PillButton::minimumSizeHint() const {
    const QFontMetrics metrics(labelFont());
    const int ellipsis = text().isEmpty() ? 0 : metrics.horizontalAdvance(QStringLiteral("\u2026"));
    const QSize least(ellipsis + symbolRoom(metrics) + 2 * style_.horizontalInset, fullSize().height());
    return least.boundedTo(sizeHint());
}

// The width left for the title once the insets and the symbol have theirs.
int PillButton::textRoom(const QFontMetrics& metrics) const {
    return width() - 2 * style_.horizontalInset - symbolRoom(metrics);
}

bool PillButton::isElided() const {
    if (text().isEmpty() || presence_ < 1.0) {
        return false;
    }
    const QFontMetrics metrics(labelFont());
    return metrics.horizontalAdvance(shownText()) > textRoom(metrics);
}

// A cut title is offered whole as the tooltip, unless the caller gave the button a tooltip of its own.
void PillButton::updateElisionTip() {
    const bool ownTip = toolTip().isEmpty() || toolTip() == elisionTip_;
    if (!ownTip) {
        elisionTip_.clear();
        return;
    }
    const QString tip = isElided() ? shownText() : QString();
    if (tip != elisionTip_) {
        elisionTip_ = tip;
        setToolTip(tip);
    }
}

void PillButton::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    updateElisionTip();
}

bool PillButton::event(QEvent* event) {
    // The title may have changed since the last resize.
    if (event->type() == QEvent::ToolTip) {
        updateElisionTip();
    }
    return QPushButton::event(event);
}

void PillButton::paintEvent(QPaintEvent*) {
    if (presence_ <= 0.0) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool pressed = isDown();
    painter.setOpacity(style_.opacity(pressed, isEnabled()) * presence_);
    // While coming or going it is drawn at its full width, scaled about the centre of the room it has now.
    const int fullWidth = presence_ < 1.0 ? qMax(width(), fullSize().width()) : width();
    if (presence_ < 1.0) {
        painter.translate(width() / 2.0, height() / 2.0);
        painter.scale(presence_, presence_);
        painter.translate(-fullWidth / 2.0, -height() / 2.0);
    }
    const qreal inset = style_.outlineInset;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, fullWidth, height()).adjusted(inset, inset, -inset, -inset),
                         style_.cornerRadius, style_.cornerRadius);
    painter.fillPath(shape, isEnabled() ? style_.fillColor(palette(), pressed)
                                        : style_.disabledFillColor(palette()));
    if (keyboardFocus_ && hasFocus()) {
        QColor ring = palette().color(QPalette::Highlight);
        ring.setAlphaF(0.55f);
        painter.setPen(QPen(ring, 2));
        painter.drawPath(shape);
        painter.setPen(Qt::NoPen);
    }
    const QFont f = labelFont();
    const QFontMetrics metrics(f);
    const QColor label = isEnabled() ? style_.labelColor(palette()) : style_.disabledLabelColor(palette());
    const int symbolSize = metrics.height() - 2;
    updateElisionTip();
    const QString title = isElided()
                              ? metrics.elidedText(shownText(), Qt::ElideRight, qMax(0, textRoom(metrics)))
                              : shownText();
    const int textWidth = text().isEmpty() ? 0 : metrics.horizontalAdvance(title);
    const int contentWidth = textWidth + symbolRoom(metrics);
    int x = (fullWidth - contentWidth) / 2;
    if (!symbol_.isEmpty()) {
        painter.drawPixmap(x, (height() - symbolSize) / 2,
                           symbolPixmap(symbol_, label, symbolSize, devicePixelRatioF()));
        x += symbolSize + style_.symbolGap;
    }
    if (!text().isEmpty()) {
        painter.setFont(f);
        painter.setPen(label);
        painter.drawText(QRect(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, title);
    }
}
