#pragma once

// Helpers shared by the HAR tests: fixture files and small entry builders.

#include "Traffic/TrafficEntry.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace sessions_test {

// The fixtures folder beside this header. __FILE__ may be relative to the build folder (compiler caches
// rewrite it), so it is also tried against every ancestor of the test executable's folder.
inline QString fixturePath(const QString& name) {
    const QString self = QString::fromUtf8(__FILE__);
    const QString relative = QFileInfo(self).path() + QStringLiteral("/fixtures/") + name;
    if (QFileInfo(self).isAbsolute()) {
        return QDir::cleanPath(relative);
    }
    QDir dir(QCoreApplication::applicationDirPath());
    do {
        const QString candidate = QDir::cleanPath(dir.filePath(relative));
        if (QFileInfo::exists(candidate)) {
            return candidate;
        }
    } while (dir.cdUp());
    return relative;
}

inline QByteArray fixture(const QString& name) {
    QFile file(fixturePath(name));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

inline TrafficEntry makeEntry(const QString& id, const QString& method, const QString& url,
                              quint64 timestamp) {
    TrafficEntry e;
    e.id = id;
    e.host = QStringLiteral("api.test");
    e.scheme = QStringLiteral("https");
    e.request.method = method;
    e.request.url = url;
    e.request.path = QStringLiteral("/");
    e.request.version = QStringLiteral("HTTP/1.1");
    e.request.timestamp = timestamp;
    return e;
}

inline HttpResponse makeResponse(quint16 status, const QByteArray& body = {}, HeaderMap headers = {}) {
    HttpResponse r;
    r.statusCode = status;
    r.statusText = QStringLiteral("OK");
    r.version = QStringLiteral("HTTP/1.1");
    r.headers = std::move(headers);
    r.body = body;
    r.timestamp = 1;
    return r;
}

} // namespace sessions_test
