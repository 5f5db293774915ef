#pragma once

#include <functional>

class QObject;

// Runs a task on the main thread after a delay, dropped when the context object is gone. The previews take
// one so tests can drive their timers (copy confirmation, decoding indicator, media check) by hand.
using PreviewScheduler = std::function<void(int delayMs, QObject* context, std::function<void()> task)>;

PreviewScheduler defaultPreviewScheduler();
