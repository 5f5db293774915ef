#pragma once

#include <QObject>

class QWidget;

// The keys that act on the focused control anywhere in a window, as desktop apps answer them: Return and
// Enter press a focused button as Space does (outside dialogs Qt leaves Return to the default button only),
// and Shift+F10 opens the focused control's context menu as the Menu key does.
class KeyboardActivation : public QObject {
    Q_OBJECT

public:
    // From now on, for every control inside window; the window owns it.
    static KeyboardActivation* install(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit KeyboardActivation(QWidget* window);

    QWidget* window_;
};
