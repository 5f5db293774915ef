#include "Widgets/IndexedText.h"

#include <algorithm>

IndexedText::IndexedText() : starts_{0} {}

IndexedText::IndexedText(QString text) : text_(std::move(text)) {
    starts_.reserve(size_t(text_.size() / 40 + 1));
    starts_.push_back(0);
    const QChar* data = text_.constData();
    const qsizetype size = text_.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (data[i] == QLatin1Char('\n')) {
            starts_.push_back(i + 1);
        }
    }
}

qsizetype IndexedText::lineLength(qsizetype line) const {
    const qsizetype end = line + 1 < lineCount() ? lineStart(line + 1) - 1 : text_.size();
    return end - lineStart(line);
}

qsizetype IndexedText::lineAt(qsizetype position) const {
    const auto after = std::upper_bound(starts_.begin(), starts_.end(), position);
    return std::max<qsizetype>(0, qsizetype(after - starts_.begin()) - 1);
}
