#include "App/DesktopAppearance.h"

#include "Platform/DesktopColorScheme.h"
#include "Platform/PortalSettings.h"
#include "Platform/Scheduler.h"
#include "SystemProxy/GnomeSettings.h"
#include "Widgets/SchemePalette.h"

#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QStandardPaths>

namespace {

QString kdeGlobalsPath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("kdeglobals"));
}

DesktopColorScheme::Sources machineSources() {
    DesktopColorScheme::Sources sources;
    sources.portal = [] { return PortalSettings::readColorScheme(); };
    sources.gnome = []() -> std::optional<QString> {
        static const std::shared_ptr<GnomeSettings> settings =
            makeGioGnomeSettings(QStringLiteral("org.gnome.desktop.interface"));
        return settings ? settings->get(QStringLiteral("org.gnome.desktop.interface"),
                                        QStringLiteral("color-scheme"))
                        : std::nullopt;
    };
    sources.kdeGlobals = []() -> std::optional<QByteArray> {
        QFile file(kdeGlobalsPath());
        if (!file.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        return file.readAll();
    };
    return sources;
}

} // namespace

void followDesktopAppearance(QObject* owner) {
    auto* scheme = new DesktopColorScheme(machineSources(), Platform::Scheduler::standard(), owner);
    new SchemePalette(*scheme, owner);
    PortalSettings::watchColorScheme(scheme, [scheme] { scheme->refresh(); });
    // KDE writes its colour scheme here; a desktop without a portal is read again when the window comes back.
    auto* watcher = new QFileSystemWatcher(scheme);
    const QString kde = kdeGlobalsPath();
    if (QFile::exists(kde)) {
        watcher->addPath(kde);
    }
    QObject::connect(watcher, &QFileSystemWatcher::fileChanged, scheme, [scheme, watcher, kde] {
        if (!watcher->files().contains(kde) && QFile::exists(kde)) {
            watcher->addPath(kde); // replaced rather than rewritten
        }
        scheme->refresh();
    });
    QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, scheme,
                     [scheme](Qt::ApplicationState state) {
                         if (state == Qt::ApplicationActive) {
                             scheme->refresh();
                         }
                     });
    scheme->refresh();
}
