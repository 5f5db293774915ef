#include "Widgets/CoveredWidget.h"

#include <QPalette>
#include <QVariant>
#include <QWidget>

namespace CoveredWidget {

namespace {

constexpr char savedPalette[] = "coveredWidgetPalette";

} // namespace

void cover(QWidget* widget) {
    if (!widget->property(savedPalette).isValid()) {
        // An inherited palette is saved as none, so the widget follows its parent again afterwards.
        widget->setProperty(savedPalette, widget->testAttribute(Qt::WA_SetPalette)
                                              ? QVariant(widget->palette())
                                              : QVariant(QPalette()));
        QPalette palette = widget->palette();
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto r = QPalette::ColorRole(role);
            palette.setColor(QPalette::Disabled, r, palette.color(QPalette::Active, r));
        }
        widget->setPalette(palette);
    }
    widget->setEnabled(false);
}

void uncover(QWidget* widget) {
    widget->setEnabled(true);
    const QVariant saved = widget->property(savedPalette);
    if (saved.isValid()) {
        widget->setProperty(savedPalette, QVariant());
        widget->setPalette(saved.value<QPalette>());
    }
}

} // namespace CoveredWidget
