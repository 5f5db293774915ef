#pragma once

#include <QString>

namespace Platform {
class FileDialogs;
}

// A modal informational alert: the title as its message, the message as its detail, one "OK" button.
// Main thread.
void showInformationalAlert(Platform::FileDialogs& dialogs, const QString& title, const QString& message);
