#include "Onboarding/Views/TargetRowButton.h"

#include "Onboarding/Views/OnboardingStyle.h"

#include <QPainter>
#include <QPainterPath>

using namespace OnboardingStyle;

TargetRowButton::TargetRowButton(TargetOption target, bool selected, QWidget* parent)
    : QAbstractButton(parent), target_(target), selected_(selected) {
    setObjectName(QStringLiteral("targetRow"));
    setText(OnboardingTargets::rawValue(target));
    setFont(textFont(TextStyle::body, QFont::DemiBold));
    setAccessibleName(text());
    setAccessibleDescription(OnboardingTargets::accessibilityHint(target));
    // Checked is how the selected row reads to assistive technology.
    setCheckable(true);
    setChecked(selected);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A click always selects, also the row already selected.
    connect(this, &QAbstractButton::toggled, this, [this] { setChecked(selected_); });
}

QSize TargetRowButton::sizeHint() const {
    return {300, 20 + 24};
}

void TargetRowButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 10, 10);
    if (selected_) {
        p.fillPath(shape, accent());
    } else {
        p.fillPath(shape, primary(0.06));
        p.setPen(QPen(primary(0.10), 1));
        p.drawPath(shape);
    }
    const QColor iconColor = selected_ ? QColor(Qt::white) : accent();
    const QColor titleColor = selected_ ? QColor(Qt::white) : primary();
    const int iconSize = 20;
    const QRect iconFrame(12, 0, 26, height());
    p.drawPixmap(
        QRect(iconFrame.center().x() - iconSize / 2 + 1, (height() - iconSize) / 2, iconSize, iconSize),
        symbol(OnboardingTargets::iconName(target_), iconColor, iconSize));
    p.setFont(font());
    p.setPen(titleColor);
    const int textLeft = iconFrame.right() + 12;
    p.drawText(QRect(textLeft, 0, width() - textLeft - 44, height()), Qt::AlignVCenter | Qt::AlignLeft,
               text());
    if (selected_) {
        QColor mark(Qt::white);
        mark.setAlphaF(0.95);
        p.drawPixmap(QRect(width() - 12 - 18, (height() - 18) / 2, 18, 18),
                     symbol(QStringLiteral("checkmark.circle.fill"), mark, 18));
    }
    if (hasFocus()) {
        p.setPen(QPen(accent().lighter(130), 2));
        p.setBrush(Qt::NoBrush);
        p.drawPath(shape);
    }
}
