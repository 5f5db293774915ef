#include "Widgets/CurrentPageStack.h"

#include <QLayout>

CurrentPageStack::CurrentPageStack(QWidget* parent) : QStackedWidget(parent) {
    connect(this, &QStackedWidget::currentChanged, this, [this] { updateGeometry(); });
}

QSize CurrentPageStack::minimumSizeHint() const {
    const QWidget* page = currentWidget();
    if (!page) {
        return QStackedWidget::minimumSizeHint();
    }
    return page->minimumSizeHint().expandedTo(page->minimumSize()).boundedTo(page->maximumSize());
}

QSize CurrentPageStack::sizeHint() const {
    const QWidget* page = currentWidget();
    return page ? page->sizeHint() : QStackedWidget::sizeHint();
}
