#include "Session/ProxyManager.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Ostrevo");
    QApplication::setOrganizationName("Ostrevo");

    auto& proxy = ProxyManager::shared();
    proxy.startProxy();

    QMainWindow window;
    window.setWindowTitle("Ostrevo");
    window.resize(1200, 760);
    auto* status = new QLabel(&window);
    window.statusBar()->addWidget(status);
    auto refresh = [&] {
        if (proxy.isRunning()) {
            status->setText(QStringLiteral("Listening on 127.0.0.1:9090 · %1 requests")
                                .arg(proxy.trafficStore().entries().size()));
        } else {
            status->setText(proxy.errorMessageText().isEmpty() ? QStringLiteral("Not listening")
                                                               : proxy.errorMessageText());
        }
    };
    QObject::connect(&proxy, &ProxyManager::isRunningChanged, &window, refresh);
    QObject::connect(&proxy, &ProxyManager::errorMessageChanged, &window, refresh);
    QObject::connect(&proxy.trafficStore(), &TrafficEntriesStore::entriesChanged, &window, refresh);
    refresh();
    window.show();

    QObject::connect(&app, &QApplication::aboutToQuit, [&] { proxy.stopProxy(); });
    return app.exec();
}
