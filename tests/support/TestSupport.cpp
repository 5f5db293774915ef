#include "TestSupport.h"

#include "Platform/BackgroundPool.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QImage>
#include <QPalette>
#include <QPushButton>
#include <QThread>
#include <QThreadPool>

#include <algorithm>

void waitForBackgroundWork() {
    Platform::backgroundPool().waitForDone();
    QThreadPool::globalInstance()->waitForDone();
}

namespace {
// A sanitized build runs the same work several times slower: a wait gives up only where it is plainly stuck.
constexpr int sanitizerSlowdown() {
#if defined(__SANITIZE_THREAD__)
    return 10;
#elif defined(__SANITIZE_ADDRESS__)
    return 4;
#else
    return 1;
#endif
}
} // namespace

bool waitUntil(const std::function<bool()>& predicate, int timeoutMs) {
    timeoutMs *= sanitizerSlowdown();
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

std::pair<int, int> labelClearance(QPushButton* button) {
    QPalette palette = button->palette();
    palette.setColor(QPalette::Button, Qt::white);
    palette.setColor(QPalette::ButtonText, Qt::black);
    button->setPalette(palette);
    const QImage image = button->grab().toImage().scaled(button->size());
    int first = -1;
    int last = -1;
    for (int x = 3; x < image.width() - 3; ++x) {
        for (int y = 3; y < image.height() - 3; ++y) {
            if (QColor(image.pixel(x, y)).lightness() < 100) {
                first = first < 0 ? x : first;
                last = x;
                break;
            }
        }
    }
    return {first, button->width() - 1 - last};
}
