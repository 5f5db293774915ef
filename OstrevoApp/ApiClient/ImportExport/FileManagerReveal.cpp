#include "ApiClient/ImportExport/FileManagerReveal.h"

#include "Platform/ProcessRunner.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace FileManagerReveal {

namespace {

std::function<void(const QString&)>& handler() {
    static std::function<void(const QString&)> current;
    return current;
}

void showWithDesktop(const QString& path) {
    // dbus-send splits array items at commas, so a comma of the path travels percent-encoded.
    const QString uri =
        QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded()).replace(u',', QStringLiteral("%2C"));
    const ProcessResult shown =
        runProcess(QStringLiteral("/usr/bin/dbus-send"),
                   {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                    QStringLiteral("--dest=org.freedesktop.FileManager1"),
                    QStringLiteral("--type=method_call"), QStringLiteral("/org/freedesktop/FileManager1"),
                    QStringLiteral("org.freedesktop.FileManager1.ShowItems"),
                    QStringLiteral("array:string:") + uri, QStringLiteral("string:")},
                   5000);
    if (!shown.launched || shown.status != 0)
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

} // namespace

void reveal(const QString& path) {
    if (handler())
        handler()(path);
    else
        showWithDesktop(path);
}

void setRevealHandler(std::function<void(const QString&)> handler_) {
    handler() = std::move(handler_);
}

} // namespace FileManagerReveal
