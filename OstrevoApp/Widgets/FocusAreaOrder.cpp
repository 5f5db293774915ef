#include "Widgets/FocusAreaOrder.h"

#include <QWidget>

#include <algorithm>

namespace FocusAreaOrder {

namespace {

bool takesTab(const QWidget* w) {
    return (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && w->isVisible() && w->isEnabled();
}

int depth(const QWidget* w) {
    int d = 0;
    for (; w; w = w->parentWidget()) {
        ++d;
    }
    return d;
}

int areaOf(const QWidget* w, const QList<QWidget*>& areas) {
    int found = -1;
    int foundDepth = -1;
    for (int i = 0; i < areas.size(); ++i) {
        const QWidget* area = areas[i];
        if (area && (area == w || area->isAncestorOf(w)) && depth(area) > foundDepth) {
            found = i;
            foundDepth = depth(area);
        }
    }
    return found;
}

} // namespace

QList<QWidget*> stops(QWidget* root, const QList<QWidget*>& areas) {
    QList<std::pair<int, QWidget*>> found;
    for (QWidget* w = root->nextInFocusChain(); w && w != root; w = w->nextInFocusChain()) {
        if (!root->isAncestorOf(w) || !takesTab(w)) {
            continue;
        }
        const int area = areaOf(w, areas);
        if (area >= 0) {
            found.append({area, w});
        }
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<QWidget*> out;
    out.reserve(found.size());
    for (const auto& [area, w] : found) {
        out.append(w);
    }
    return out;
}

QWidget* step(const QList<QWidget*>& stops, const QWidget* current, bool forward) {
    if (stops.isEmpty()) {
        return nullptr;
    }
    const qsizetype at = stops.indexOf(const_cast<QWidget*>(current));
    if (at < 0) {
        return forward ? stops.first() : stops.last();
    }
    const qsizetype n = stops.size();
    return stops[(at + (forward ? 1 : n - 1)) % n];
}

} // namespace FocusAreaOrder
