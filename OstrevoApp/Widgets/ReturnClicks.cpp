#include "Widgets/ReturnClicks.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QObject>

namespace {

class ReturnClicker : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                !(key->modifiers() & ~Qt::KeypadModifier)) {
                static_cast<QAbstractButton*>(watched)->animateClick();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void clickOnReturn(QAbstractButton* button) {
    button->installEventFilter(new ReturnClicker(button));
}
