#pragma once

#include <QtGlobal>

#include <functional>
#include <optional>

class QObject;

// The XDG desktop portal's settings over the session bus, kept in a file of its own so no other sees D-Bus.
namespace PortalSettings {

// org.freedesktop.appearance color-scheme (0 no preference, 1 dark, 2 light); none without a portal or key.
// Blocks for at most a second: call it off the main thread.
std::optional<uint> readColorScheme();
// changed runs on the main thread each time the portal announces a new color-scheme, while context lives.
void watchColorScheme(QObject* context, std::function<void()> changed);

} // namespace PortalSettings
