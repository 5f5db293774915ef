#include "Platform/Workspace.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace Platform {

namespace {
Workspace* g_current = nullptr;
} // namespace

std::optional<QString> Workspace::applicationPath(const QString&) const {
    return std::nullopt;
}

bool Workspace::exists(const QString& path) const {
    return QFileInfo::exists(path);
}

void Workspace::openApplication(const QString& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

Workspace& Workspace::current() {
    static Workspace real;
    return g_current ? *g_current : real;
}

void Workspace::setCurrent(Workspace* workspace) {
    g_current = workspace;
}

} // namespace Platform
