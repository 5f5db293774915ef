#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace Platform {

// Finding and opening other applications. Here there is no registry of application bundles, so a lookup
// by bundle identifier finds nothing; tests hand in their own to see what was asked.
class Workspace {
public:
    virtual ~Workspace() = default;

    // Path of the application with that bundle identifier, when the system knows one.
    virtual std::optional<QString> applicationPath(const QString& bundleIdentifier) const;
    virtual bool exists(const QString& path) const;
    // Opens an application; the outcome is not reported.
    virtual void openApplication(const QString& path);
    // Shows the file selected in the desktop's file manager (org.freedesktop.FileManager1 over D-Bus), or
    // opens its folder when no file manager answers.
    virtual void revealFile(const QString& path);
    // Full path of a program found on PATH.
    virtual std::optional<QString> findProgram(const QString& name) const;
    // Starts a program without waiting for it; false when it could not be started.
    virtual bool startProgram(const QString& program, const QStringList& arguments);
};

} // namespace Platform
