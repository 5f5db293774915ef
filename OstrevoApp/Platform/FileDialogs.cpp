#include "Platform/FileDialogs.h"

#include "Platform/UserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace Platform {

void FileDialogs::runAlert(const AlertOptions& options, std::function<void(int)> done) {
    showAlert(options);
    done(-1);
}

QString FileDialogs::startFolder(const UserDefaults& settings) {
    const QString last = settings.string(QLatin1String(lastFolderKey));
    if (!last.isEmpty() && QFileInfo(last).isDir()) {
        return last;
    }
    // Not the working folder: after `make run` that is the source tree.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir()) {
        return documents;
    }
    return QDir::homePath();
}

QString nameFilterFor(const QStringList& extensions) {
    if (extensions.isEmpty()) {
        return QStringLiteral("All files (*)");
    }
    QStringList upper;
    QStringList globs;
    for (const auto& ext : extensions) {
        upper.append(ext.toUpper());
        globs.append(QStringLiteral("*.") + ext);
    }
    return upper.join(QStringLiteral(", ")) + QStringLiteral(" (") + globs.join(QLatin1Char(' ')) +
           QLatin1Char(')');
}

} // namespace Platform
