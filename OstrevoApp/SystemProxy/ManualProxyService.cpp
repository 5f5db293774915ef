#include "SystemProxy/ManualProxyService.h"

QString ManualProxyService::exportCommand(const QString& host, const QString& port) {
    const QString url = QStringLiteral("http://") + host + QLatin1Char(':') + port;
    return QStringLiteral("export http_proxy=") + url + QStringLiteral(" https_proxy=") + url;
}

QString ManualProxyService::instructions(const QString& host, const QString& port) {
    return QStringLiteral("No desktop proxy setting was found. Set your browser or app to the HTTP proxy ") +
           host + QLatin1Char(':') + port + QStringLiteral(", or run in a terminal:");
}

SystemProxyResult ManualProxyService::enable(const QString& host, const QString& port, const QString&) {
    return {false, instructions(host, port) + QLatin1Char('\n') + exportCommand(host, port)};
}
