#include "MainWindow/MainWindow.h"

#include "MainWindow/ContentView.h"
#include "Widgets/FocusRing.h"
#include "Widgets/KeyboardActivation.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

MainWindow::MainWindow(const MainWindowServices& services, QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Quenloft"));
    content_ = new ContentView(services, this);
    setCentralWidget(content_);
    FocusRing::install(this);
    KeyboardActivation::install(this);
    QSize size(1600, 1000);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        size = size.boundedTo(screen->availableGeometry().size());
    }
    resize(size);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (closeAllowed_) {
        event->accept();
        return;
    }
    event->ignore();
    emit closeRequested();
}
