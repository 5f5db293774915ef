#pragma once

class QAbstractButton;

// Return and Enter press the button as Space does. Outside a dialog only Space does that by default, which
// leaves the rail's and the toolbar's buttons half usable from the keyboard.
void clickOnReturn(QAbstractButton* button);
