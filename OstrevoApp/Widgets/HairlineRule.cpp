#include "Widgets/HairlineRule.h"

#include "Widgets/RulePalette.h"

#include <QFrame>

QFrame* hairlineRule(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, RulePalette::primary(parent->palette(), 0.12));
    line->setPalette(palette);
    return line;
}
