#include "Breakpoints/Views/TabButton.h"

#include <QPainter>

TabButton::TabButton(const QString& title, bool isSelected, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), isSelected_(isSelected) {
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) {
            action();
        }
    });
    setSelected(isSelected);
}

void TabButton::setSelected(bool selected) {
    isSelected_ = selected;
    QFont font = this->font();
    font.setPointSize(13);
    font.setWeight(selected ? QFont::DemiBold : QFont::Normal);
    setFont(font);
    update();
}

QSize TabButton::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 16, metrics.height() + 10};
}

void TabButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor blue(0, 122, 255);
    painter.setPen(isSelected_ ? blue : palette().color(QPalette::PlaceholderText));
    painter.setFont(font());
    painter.drawText(QRect(0, 0, width(), height() - 2), Qt::AlignCenter, text());
    painter.fillRect(QRect(0, height() - 2, width(), 2), isSelected_ ? blue : Qt::transparent);
}
