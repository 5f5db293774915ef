#pragma once

#include "SystemProxy/GnomeSettings.h"
#include "SystemProxy/SystemProxyService.h"

#include <QString>

#include <functional>
#include <memory>

class HelperToolManager;

// Picks, once at start, how this machine's proxy is set: macOS's network tools; on Linux the desktop's own
// setting, by XDG_CURRENT_DESKTOP and what answers (GIO in process, else the tools); else nothing (the user
// sets apps by hand).
struct SystemProxyChooser {
    QString desktop; // XDG_CURRENT_DESKTOP, e.g. "ubuntu:GNOME" or "KDE"
    bool macOS = false;
    // The path of a program found on PATH, or empty.
    std::function<QString(const QString& name)> findExecutable;
    // The proxy schema read and written in process; none where GIO does not have it.
    std::function<std::shared_ptr<GnomeSettings>()> inProcessSettings;
    // Whether gsettings at this path knows the proxy schema.
    std::function<bool(const QString& gsettings)> hasProxySchema;
    // What macOS sets the proxy through, when it can.
    HelperToolManager* helper = nullptr;

    // The machine this process runs on.
    static SystemProxyChooser forThisMachine();

    std::shared_ptr<SystemProxyService> choose(const QString& restorePath) const;
};
