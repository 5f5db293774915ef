#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace Platform {
class Scheduler;
}

// The desktop's light or dark preference, read as the desktop's own apps read it: the XDG settings portal's
// org.freedesktop.appearance color-scheme, else GSettings org.gnome.desktop.interface color-scheme, else
// KDE's colour scheme in kdeglobals. Qt hands some desktops (GNOME with "prefer-dark") a light palette; this
// is what the window follows instead.
class DesktopColorScheme : public QObject {
    Q_OBJECT

public:
    enum class Scheme { noPreference, dark, light };

    // Each source answers none when it is not there (no portal, no schema, no file); each call may block.
    struct Sources {
        std::function<std::optional<uint>()> portal;           // 0 no preference, 1 dark, 2 light
        std::function<std::optional<QString>()> gnome;         // as gsettings prints it: 'prefer-dark'
        std::function<std::optional<QByteArray>()> kdeGlobals; // the file's text
    };

    DesktopColorScheme(Sources sources, Platform::Scheduler& scheduler, QObject* parent = nullptr);

    // The first source that states a preference decides.
    static Scheme read(const Sources& sources);
    static Scheme fromPortal(uint value);
    static Scheme fromGnome(const QString& printed);
    static Scheme fromKdeGlobals(const QByteArray& text);

    Scheme scheme() const { return scheme_; }
    // Reads the sources again off the main thread; schemeChanged follows when the answer differs.
    void refresh();

signals:
    void schemeChanged(DesktopColorScheme::Scheme scheme);

private:
    Sources sources_;
    Platform::Scheduler& scheduler_;
    Scheme scheme_ = Scheme::noPreference;
};
