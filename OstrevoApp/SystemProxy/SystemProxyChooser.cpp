#include "SystemProxy/SystemProxyChooser.h"

#include "SystemProxy/GnomeProxyService.h"
#include "SystemProxy/KdeProxyService.h"
#include "SystemProxy/MacSystemProxyService.h"
#include "SystemProxy/ManualProxyService.h"
#include "Platform/ProcessRunner.h"

#include <QStandardPaths>

SystemProxyChooser SystemProxyChooser::forThisMachine() {
    SystemProxyChooser chooser;
    chooser.desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
#ifdef Q_OS_MACOS
    chooser.macOS = true;
#endif
    chooser.findExecutable = [](const QString& name) { return QStandardPaths::findExecutable(name); };
    chooser.hasProxySchema = [](const QString& gsettings) {
        const ProcessResult result =
            runProcess(gsettings, {QStringLiteral("list-keys"), QStringLiteral("org.gnome.system.proxy")}, 5000);
        return result.launched && result.status == 0 && result.standardOutput.contains(QLatin1String("mode"));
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
                return std::make_shared<KdeProxyService>(read, write, findExecutable(QStringLiteral("dbus-send")),
                                                         restorePath);
            }
        }
    }
    // GNOME, Cinnamon, MATE, Budgie, Unity, Pantheon and the browsers that follow them read this setting.
    const QString gsettings = findExecutable(QStringLiteral("gsettings"));
    if (!gsettings.isEmpty() && hasProxySchema(gsettings)) {
        return std::make_shared<GnomeProxyService>(gsettings, restorePath);
    }
    return std::make_shared<ManualProxyService>();
}
