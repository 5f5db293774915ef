#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTest>
#include <QWindow>

// Drives the real panels and alerts as a user does: keys go through the window system, where a window that
// a modal one blocks takes none of them.
namespace RealChooser {

template <class Dialog> Dialog* shown() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<Dialog*>(window); dialog && dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

inline void typeText(QWidget* window, const QString& text) {
    QWindow* handle = window->windowHandle();
    for (const QChar c : text) {
        QTest::sendKeyEvent(QTest::Click, handle, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

inline void pressReturn(QWidget* window) {
    QTest::keyClick(window->windowHandle(), Qt::Key_Return);
}

// Types the path over whatever the chooser's name field holds and confirms it.
inline void choose(QFileDialog* chooser, const QString& path) {
    QTest::keyClick(chooser->windowHandle(), Qt::Key_A, Qt::ControlModifier);
    typeText(chooser, path);
    pressReturn(chooser);
}

} // namespace RealChooser
