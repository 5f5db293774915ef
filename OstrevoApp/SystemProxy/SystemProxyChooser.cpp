#include "SystemProxy/SystemProxyChooser.h"

#include "SystemProxy/GnomeProxyService.h"
#include "SystemProxy/GsettingsTool.h"
#include "SystemProxy/KdeProxyService.h"
#include "SystemProxy/MacSystemProxyService.h"
#include "SystemProxy/ManualProxyService.h"

#include <QStandardPaths>

SystemProxyChooser SystemProxyChooser::forThisMachine() {
    SystemProxyChooser chooser;
    chooser.desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
#ifdef Q_OS_MACOS
    chooser.macOS = true;
#endif
    chooser.findExecutable = [](const QString& name) { return QStandardPaths::findExecutable(name); };
    chooser.inProcessSettings = [] {
        return makeGioGnomeSettings(QLatin1String(GnomeProxyService::proxySchema));
    };
    chooser.hasProxySchema = [](const QString& gsettings) {
        return GsettingsTool::hasKey(gsettings, QLatin1String(GnomeProxyService::proxySchema),
                                     QStringLiteral("mode"));
    };
    return chooser;
}

std::shared_ptr<SystemProxyService> SystemProxyChooser::choose(const QString& restorePath) const {
    if (macOS) {
        return std::make_shared<MacSystemProxyService>(helper);
    }
    const QStringList names = desktop.toLower().split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (names.contains(QLatin1String("kde"))) {
        for (const char* version : {"6", "5"}) {
            const QString read = findExecutable(QStringLiteral("kreadconfig") + QLatin1String(version));
            const QString write = findExecutable(QStringLiteral("kwriteconfig") + QLatin1String(version));
            if (!read.isEmpty() && !write.isEmpty()) {
                // The tools only tell a Plasma desktop; the file itself is edited here.
                return std::make_shared<KdeProxyService>(
                    std::make_shared<KioslavercFile>(
                        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                        QStringLiteral("/kioslaverc")),
                    findExecutable(QStringLiteral("dbus-send")), restorePath);
            }
        }
    }
    // GNOME, Cinnamon, MATE, Budgie, Unity, Pantheon and the browsers that follow them read this setting.
    if (auto settings = inProcessSettings ? inProcessSettings() : nullptr) {
        return std::make_shared<GnomeProxyService>(std::move(settings), restorePath);
    }
    const QString gsettings = findExecutable(QStringLiteral("gsettings"));
    if (!gsettings.isEmpty() && hasProxySchema(gsettings)) {
        return std::make_shared<GnomeProxyService>(std::make_shared<GsettingsTool>(gsettings), restorePath);
    }
    return std::make_shared<ManualProxyService>();
}
