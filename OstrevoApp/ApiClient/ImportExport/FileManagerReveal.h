#pragma once

#include <QString>

#include <functional>

namespace FileManagerReveal {

// Shows a file or folder selected in the desktop's file manager (its ShowItems call over D-Bus), else opens
// the folder that holds it. Tests replace the handler (an empty one restores the real behaviour).
void reveal(const QString& path);
void setRevealHandler(std::function<void(const QString&)> handler);

} // namespace FileManagerReveal
