#include "BodyPreview/PreviewScheduler.h"

#include <QTimer>

PreviewScheduler defaultPreviewScheduler() {
    return [](int delayMs, QObject* context, std::function<void()> task) {
        QTimer::singleShot(delayMs, context, std::move(task));
    };
}
