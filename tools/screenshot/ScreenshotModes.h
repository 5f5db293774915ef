#pragma once

#include <QString>

// A screenshot mode of its own file: `static ScreenshotMode mode("--flag", &render);` makes
// `ostrevo_screenshot --flag DIR` call render(DIR), which writes its PNGs into DIR and returns the exit code.
using ScreenshotRender = int (*)(const QString& outputDir);

struct ScreenshotMode {
    ScreenshotMode(const char* flag, ScreenshotRender render);
};

// The render function registered for the flag, or nullptr.
ScreenshotRender screenshotModeFor(const QString& flag);
