#include "Widgets/ToggleSwitch.h"

#include "Widgets/TypeScale.h"

#include <QPainter>

namespace {

constexpr int trackWidth = 28;
constexpr int trackHeight = 16;
constexpr int textGap = 8;

} // namespace

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

ToggleSwitch::ToggleSwitch(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setText(text);
    setFont(TypeScale::font(TypeScale::Role::body));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ToggleSwitch::sizeHint() const {
    if (text().isEmpty()) {
        return {trackWidth, trackHeight};
    }
    const QFontMetrics metrics = fontMetrics();
    return {trackWidth + textGap + metrics.horizontalAdvance(text()) + 1,
            std::max(trackHeight, metrics.height())};
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track =
        QRectF(0, (height() - trackHeight) / 2.0, trackWidth, trackHeight).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor off = palette().color(QPalette::WindowText);
    off.setAlphaF(0.18);
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? palette().color(QPalette::Highlight) : off);
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const qreal knob = track.height() - 3;
    const qreal x = isChecked() ? track.right() - knob - 1.5 : track.left() + 1.5;
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 1.5, knob, knob));
    if (!text().isEmpty()) {
        p.setPen(palette().color(QPalette::WindowText));
        p.setFont(font());
        p.drawText(QRect(trackWidth + textGap, 0, width() - trackWidth - textGap, height()),
                   Qt::AlignLeft | Qt::AlignVCenter, text());
    }
}
