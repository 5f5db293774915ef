#include "Widgets/AdaptiveSplitter.h"

#include <QResizeEvent>

#include <algorithm>

namespace {

int paneMinimumWidth(const QWidget* pane) {
    const int set = pane->minimumWidth();
    return set > 0 ? set : pane->minimumSizeHint().width();
}

} // namespace

AdaptiveSplitter::AdaptiveSplitter(QWidget* parent) : QSplitter(Qt::Horizontal, parent) {}

int AdaptiveSplitter::sideBySideMinimumWidth() const {
    int total = 0;
    int shown = 0;
    for (int i = 0; i < count(); ++i) {
        if (const QWidget* pane = widget(i); pane && !pane->isHidden()) {
            total += paneMinimumWidth(pane);
            ++shown;
        }
    }
    return total + std::max(0, shown - 1) * handleWidth();
}

QSize AdaptiveSplitter::minimumSizeHint() const {
    int width = 0;
    int height = 0;
    int shown = 0;
    for (int i = 0; i < count(); ++i) {
        if (const QWidget* pane = widget(i); pane && !pane->isHidden()) {
            const QSize hint = pane->minimumSizeHint().expandedTo(pane->minimumSize());
            width = std::max(width, hint.width());
            height = orientation() == Qt::Vertical ? height + hint.height() : std::max(height, hint.height());
            ++shown;
        }
    }
    if (orientation() == Qt::Vertical) {
        height += std::max(0, shown - 1) * handleWidth();
    }
    return {width, height};
}

void AdaptiveSplitter::resizeEvent(QResizeEvent* event) {
    adaptTo(event->size().width());
    QSplitter::resizeEvent(event);
}

void AdaptiveSplitter::adaptTo(int width) {
    const Qt::Orientation wanted = width >= sideBySideMinimumWidth() ? Qt::Horizontal : Qt::Vertical;
    if (wanted != orientation()) {
        setOrientation(wanted);
        updateGeometry();
    }
}
