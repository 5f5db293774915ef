#pragma once

#include <QEasingCurve>

#include <functional>

class QAbstractAnimation;
class QPropertyAnimation;
class QWidget;

// Animates a change of a widget's look: the widget as it was is laid over it and fades out while the changed
// widget shows through. Durations are the ones the views name (0.15 s, 0.18 s).
namespace CrossFade {

// The platform's ease-in-out curve (a cubic Bézier through 0.42, 0 and 0.58, 1).
QEasingCurve easeInOut();

// Applies change and fades from the old look to the new one over durationMs. Returns the running animation
// (owned by the fading layer, gone when it ends), or nullptr when the widget is not on screen, in which case
// the change is applied at once.
QPropertyAnimation* run(QWidget* target, int durationMs, const std::function<void()>& change);

// As run, and the old look also moves out to the leading edge (forward) or the trailing edge (back) while it
// fades, so the new content seems to come from the other side.
QAbstractAnimation* slide(QWidget* target, int durationMs, const QEasingCurve& curve, bool forward,
                          const std::function<void()>& change);

} // namespace CrossFade
