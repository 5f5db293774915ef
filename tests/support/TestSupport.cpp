#include "TestSupport.h"

#include "Platform/BackgroundPool.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QThread>
#include <QThreadPool>

#include <algorithm>

void waitForBackgroundWork() {
    Platform::backgroundPool().waitForDone();
    QThreadPool::globalInstance()->waitForDone();
}

bool waitUntil(const std::function<bool()>& predicate, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (true) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // deleteLater() is only honoured here when asked for explicitly outside a running event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (predicate()) {
            return true;
        }
        const qint64 remaining = timeoutMs - timer.elapsed();
        if (remaining <= 0) {
            return false;
        }
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(remaining, 5)));
    }
}

QString testDataDir() {
    return qEnvironmentVariable("OSTREVO_DATA_DIR");
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

bool writeFile(const QString& path, const QByteArray& contents) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    return file.write(contents) == contents.size() && file.flush();
}

TempFolder::TempFolder() : dir_(QDir::temp().filePath("ostrevo-test-XXXXXX")) {}
