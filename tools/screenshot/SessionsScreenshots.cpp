// `ostrevo_screenshot --sessions DIR`: the Sessions panel empty, with saved sessions, and with the pointer
// over a row.
#include "ScreenshotModes.h"

#include "ApiClient/Execution/RequestExecutor.h"
#include "FakePlatform.h"
#include "Navigation/NavigationManager.h"
#include "Platform/Scheduler.h"
#include "Platform/UserDefaults.h"
#include "Platform/WidgetFileDialogs.h"
#include "Session/ProxyManager.h"
#include "Sidebar/FilterManager.h"
#include "TrafficFiles/HarExport.h"
#include "TrafficFiles/HarSessionLibrary.h"
#include "TrafficFiles/TrafficFilesService.h"
#include "TrafficFiles/Views/SessionMainPanelView.h"
#include "TrafficFiles/Views/SessionRow.h"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QTemporaryDir>
#include <QThread>

namespace {

bool save(QWidget& widget, const QString& dir, const QString& name) {
    widget.show();
    QApplication::processEvents();
    return widget.grab().save(QDir(dir).filePath(name));
}

QByteArray sampleHar(int count, const QString& host) {
    QList<TrafficEntry> entries;
    for (int i = 0; i < count; ++i) {
        TrafficEntry entry;
        entry.id = QStringLiteral("s-%1").arg(i);
        entry.host = host;
        entry.scheme = QStringLiteral("https");
        entry.request.method = QStringLiteral("GET");
        entry.request.url = QStringLiteral("https://%1/items/%2").arg(host).arg(i);
        entry.request.path = QStringLiteral("/items/%1").arg(i);
        entry.request.version = QStringLiteral("HTTP/1.1");
        entry.request.timestamp = 1765600000000ULL + quint64(i);
        entries.append(entry);
    }
    return buildHarExport(entries, false).value_or(QByteArray());
}

int render(const QString& dir) {
    QDir().mkpath(dir);
    QTemporaryDir data;
    FilterManager filters;
    NavigationManager navigation{testSettings()};
    ProxyManager proxy{Platform::Scheduler::standard()};
    RequestExecutor executor(Platform::Scheduler::standard());
    TrafficFilesService files(proxy, executor, Platform::Scheduler::standard());
    HarSessionLibrary library(data.path(), HarSessionLibrary::Services{proxy, filters, navigation, files,
                                                                       Platform::Scheduler::standard()});
    Platform::WidgetFileDialogs dialogs{Platform::UserDefaults::standard()};
    bool ok = true;
    {
        SessionMainPanelView panel(library, dialogs);
        panel.resize(820, 460);
        ok &= save(panel, dir, QStringLiteral("sessions-panel-empty.png"));
    }
    library.addSession(sampleHar(1, QStringLiteral("auth.example.test")), QStringLiteral("login-flow.har"));
    library.addSession(sampleHar(12, QStringLiteral("api.example.test")), QStringLiteral("checkout.har"));
    library.addSession(sampleHar(240, QStringLiteral("cdn.example.test")),
                       QStringLiteral("staging-regression-capture-from-the-nightly-run-with-every-asset-and-"
                                      "every-api-call-of-the-storefront.har"));
    {
        SessionMainPanelView panel(library, dialogs);
        panel.resize(820, 460);
        ok &= save(panel, dir, QStringLiteral("sessions-panel-rows.png"));
        QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
        QApplication::sendEvent(panel.rows().at(1), &enter);
        // Let the remove button finish coming in.
        for (int i = 0; i < 40; ++i) {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(10);
        }
        ok &= save(panel, dir, QStringLiteral("sessions-panel-hover.png"));
    }
    return ok ? 0 : 1;
}

static ScreenshotMode mode("--sessions", &render);

} // namespace
