#include "Inspector/Views/DetailViewModeButton.h"

DetailViewModeButton::DetailViewModeButton(const QString& title, bool isSelected, QWidget* parent)
    : QPushButton(title, parent) {
    setObjectName(QStringLiteral("tab:") + title);
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setSelected(isSelected);
}

QSize DetailViewModeButton::sizeHint() const {
    // 10 points either side of the centred title; the style sheet pads only vertically, so a squeezed button
    // loses this room and not the title's ends.
    const QSize base = QPushButton::sizeHint();
    return {fontMetrics().horizontalAdvance(text()) + 20, base.height()};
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
    setStyleSheet(
        QStringLiteral("QPushButton { border: none; padding: 6px 0; background: transparent; color: %1; }")
            .arg(palette().color(selected ? QPalette::WindowText : QPalette::PlaceholderText).name()));
}
