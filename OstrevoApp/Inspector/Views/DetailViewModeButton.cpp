#include "Inspector/Views/DetailViewModeButton.h"

#include <QPainter>

DetailViewModeButton::DetailViewModeButton(const QString& title, bool isSelected, QWidget* parent)
    : QPushButton(title, parent) {
    setObjectName(QStringLiteral("tab:") + title);
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setSelected(isSelected);
}

namespace {
constexpr int verticalPadding = 6;
}

QSize DetailViewModeButton::sizeHint() const {
    // 10 points either side of the centred title, 6 above and below; a squeezed button loses the side room
    // and not the title's ends.
    return {fontMetrics().horizontalAdvance(text()) + 20, fontMetrics().height() + 2 * verticalPadding};
}

QSize DetailViewModeButton::minimumSizeHint() const {
    return {fontMetrics().horizontalAdvance(text()) + 4, sizeHint().height()};
}

void DetailViewModeButton::setSelected(bool selected) {
    selected_ = selected;
    QFont f = font();
    f.setPointSize(13);
    f.setWeight(selected ? QFont::DemiBold : QFont::Normal);
    setFont(f);
    setForegroundRole(selected ? QPalette::ButtonText : QPalette::PlaceholderText);
    update();
}

void DetailViewModeButton::paintEvent(QPaintEvent*) {
    // Only the title: no pill behind it. Its colour is read at each paint, so it follows a theme change.
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(selected_ ? QPalette::WindowText : QPalette::PlaceholderText));
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}
