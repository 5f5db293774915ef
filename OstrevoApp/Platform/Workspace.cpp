#include "Platform/Workspace.h"

#include "Platform/DesktopFileManager.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace Platform {

std::optional<QString> Workspace::applicationPath(const QString&) const {
    return std::nullopt;
}

bool Workspace::exists(const QString& path) const {
    return QFileInfo::exists(path);
}

void Workspace::openApplication(const QString& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void Workspace::revealFile(const QString& path) {
    revealInFileManager(path);
}

std::optional<QString> Workspace::findProgram(const QString& name) const {
    const QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return path;
}

bool Workspace::startProgram(const QString& program, const QStringList& arguments) {
    return QProcess::startDetached(program, arguments);
}

} // namespace Platform
