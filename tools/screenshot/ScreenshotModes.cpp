#include "ScreenshotModes.h"

#include <QHash>

namespace {

QHash<QString, ScreenshotRender>& modes() {
    static QHash<QString, ScreenshotRender> table;
    return table;
}

} // namespace

ScreenshotMode::ScreenshotMode(const char* flag, ScreenshotRender render) {
    modes().insert(QString::fromLatin1(flag), render);
}

ScreenshotRender screenshotModeFor(const QString& flag) {
    return modes().value(flag, nullptr);
}
