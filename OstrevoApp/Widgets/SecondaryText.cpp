#include "Widgets/SecondaryText.h"

#include "Widgets/RulePalette.h"

#include <QWidget>

void setSecondaryText(QWidget* widget) {
    QPalette palette = widget->palette();
    const QColor text = RulePalette::secondaryText(palette);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Text, text);
    widget->setPalette(palette);
}
