#include "Widgets/BalancedWrap.h"

#include <QFontMetrics>

namespace {

// The height a word-wrapped label gives the text at this width (one line spacing per line).
int wrappedHeight(const QFontMetrics& metrics, const QString& text, int width) {
    return metrics.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap | Qt::AlignCenter, text).height();
}

} // namespace

int balancedWrapWidth(const QFont& font, const QString& text, int maxWidth) {
    const QFontMetrics metrics(font);
    const int height = wrappedHeight(metrics, text, maxWidth);
    // Fewer lines never come from a narrower width, so the widths that keep the height form one range.
    int low = maxWidth / 2;
    int high = maxWidth;
    while (low < high) {
        const int middle = (low + high) / 2;
        if (wrappedHeight(metrics, text, middle) <= height) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return high;
}
