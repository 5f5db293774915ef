#include "Widgets/KeyboardActivation.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

KeyboardActivation* KeyboardActivation::install(QWidget* window) {
    if (auto* existing = window->findChild<KeyboardActivation*>(QString(), Qt::FindDirectChildrenOnly)) {
        return existing;
    }
    return new KeyboardActivation(window);
}

KeyboardActivation::KeyboardActivation(QWidget* window) : QObject(window), window_(window) {
    qApp->installEventFilter(this);
}

namespace {

// A push button in a dialog already answers Return itself (as the dialog's default or its own auto-default).
bool answersReturnItself(const QWidget* widget) {
    const auto* push = qobject_cast<const QPushButton*>(widget);
    if (!push || !push->autoDefault()) {
        return false;
    }
    for (const QWidget* w = push->parentWidget(); w; w = w->parentWidget()) {
        if (qobject_cast<const QDialog*>(w)) {
            return true;
        }
    }
    return false;
}

} // namespace

bool KeyboardActivation::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) {
        return false;
    }
    auto* widget = static_cast<QWidget*>(watched);
    if (!widget->hasFocus() || !window_->isAncestorOf(widget)) {
        return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
        auto* button = qobject_cast<QAbstractButton*>(widget);
        if (button && button->isEnabled() && !answersReturnItself(widget) &&
            (qobject_cast<QPushButton*>(widget) || qobject_cast<QToolButton*>(widget))) {
            button->animateClick();
            return true;
        }
        return false;
    }
    if (key->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier) {
        // Where the Menu key would open it: at the control's text cursor, or its current item.
        const QPoint at = widget->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, widget->mapToGlobal(at), key->modifiers());
        QApplication::sendEvent(widget, &menu);
        return true;
    }
    return false;
}
