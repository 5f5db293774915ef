#include "Platform/AppSupport.h"

#include <QDir>
#include <QStandardPaths>

namespace Platform {

QString applicationSupportDirectory() {
    QString dir;
    const QByteArray overrideDir = qgetenv("OSTREVO_DATA_DIR");
    if (!overrideDir.isEmpty()) {
        dir = QString::fromLocal8Bit(overrideDir);
    } else {
        QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (base.isEmpty()) {
            base = QDir::homePath() + "/.local/share";
        }
        dir = base + "/Ostrevo";
    }
    QDir().mkpath(dir);
    return dir;
}

QString applicationSupportFile(const QString& name) { return QDir(applicationSupportDirectory()).filePath(name); }

} // namespace Platform
