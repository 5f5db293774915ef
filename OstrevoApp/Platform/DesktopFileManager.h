#pragma once

#include <QString>

namespace Platform {

// Asks the desktop's file manager (org.freedesktop.FileManager1 on the session bus) to show the file
// selected; opens the file's folder when there is no bus or no file manager answers.
void revealInFileManager(const QString& path);

} // namespace Platform
