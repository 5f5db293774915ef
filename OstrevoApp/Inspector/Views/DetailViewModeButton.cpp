#include "Inspector/Views/DetailViewModeButton.h"

DetailViewModeButton::DetailViewModeButton(const QString& title, bool isSelected, QWidget* parent)
    : QPushButton(title, parent) {
    setObjectName(QStringLiteral("tab:") + title);
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setSelected(isSelected);
}

void DetailViewModeButton::setSelected(bool selected) {
    selected_ = selected;
    QFont f = font();
    f.setPointSize(13);
    f.setWeight(selected ? QFont::DemiBold : QFont::Normal);
    setFont(f);
    setForegroundRole(selected ? QPalette::ButtonText : QPalette::PlaceholderText);
    setStyleSheet(
        QStringLiteral("QPushButton { border: none; padding: 6px 10px; background: transparent; color: %1; }")
            .arg(palette().color(selected ? QPalette::WindowText : QPalette::PlaceholderText).name()));
}
