#pragma once

class QWidget;

// Draws the widget's text in the secondary text colour of its palette (RulePalette::secondaryText), in place
// of a fixed grey that only reads on a light window.
void setSecondaryText(QWidget* widget);
