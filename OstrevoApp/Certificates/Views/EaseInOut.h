#pragma once

#include <QEasingCurve>

// The platform's standard ease-in-out timing: a cubic Bézier through (0.42, 0) and (0.58, 1), which
// QEasingCurve::InOutCubic only approximates.
QEasingCurve easeInOutCurve();
