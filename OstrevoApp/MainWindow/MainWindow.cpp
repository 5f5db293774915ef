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
    QSize size = defaultSize;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        size = size.boundedTo(screen->availableGeometry().size());
    }
    resize(size);
}

void MainWindow::showAtLaunch() {
    // On a screen without room for the window and a title bar it opens maximized: the window manager then
    // fits it, frame included, to the free area, where a window the size of that area would have its title
    // bar added on top and its bottom edge off screen.
    constexpr int frameAllowance = 48;
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize available = screen ? screen->availableGeometry().size() : defaultSize;
    if (defaultSize.width() + frameAllowance > available.width() ||
        defaultSize.height() + frameAllowance > available.height()) {
        showMaximized();
    } else {
        show();
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (closeAllowed_) {
        event->accept();
        return;
    }
    event->ignore();
    emit closeRequested();
}
