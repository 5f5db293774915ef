#include "Widgets/LazyHeaderRows.h"

#include "Widgets/HeadersKeyValueTableView.h"
#include "Widgets/MonospaceFont.h"
#include "Widgets/WrappingText.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>

#include <algorithm>

namespace {

constexpr int sidePadding = 16;
constexpr int columnGap = 12;
// Rows made beyond each edge of the viewport, so a small scroll shows rows already laid out.
constexpr int spareRows = 4;
// Before the viewport has a size: the height of the first rows made.
constexpr int firstScreen = 1200;
constexpr int firstWidth = 640;

QFont rowFont(QFont::Weight weight) {
    QFont font = monospaceFont();
    font.setPointSize(12);
    font.setWeight(weight);
    return font;
}

} // namespace

LazyHeaderRows::LazyHeaderRows(Pairs pairs, QScrollArea* area, QWidget* parent)
    : LazyHeaderRows(std::move(pairs), area, {}, false, parent) {}

LazyHeaderRows::LazyHeaderRows(Pairs pairs, QScrollArea* area, RowMaker make, bool oneLineValues,
                               QWidget* parent)
    : QWidget(parent), area_(area), make_(std::move(make)), oneLineValues_(oneLineValues) {
    setObjectName(QStringLiteral("headerRows"));
    if (!make_) {
        make_ = [](int index, const QPair<QString, QString>& pair, QWidget* parent) {
            return HeadersKeyValueTableView::row(
                pair.first, HeadersKeyValueTableView::valueLabel(pair.second, parent), index, true, parent);
        };
    }
    const QFontMetrics values(rowFont(QFont::Normal));
    charWidth_ = std::max(1, values.horizontalAdvance(QLatin1Char('x')));
    lineHeight_ = values.lineSpacing();
    if (area_) {
        viewport_ = area_->viewport();
        viewport_->installEventFilter(this);
        connect(area_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { place(); });
    }
    resize(firstWidth, 0);
    setPairs(std::move(pairs));
}

void LazyHeaderRows::setPairs(Pairs pairs) {
    for (const auto& [index, row] : built_) {
        row->hide();
        row->setParent(nullptr);
        row->deleteLater();
    }
    built_.clear();
    pairs_ = std::move(pairs);
    laidOutWidth_ = -1;
    measureLines();
    place();
}

int LazyHeaderRows::widestName() const {
    // Only the longest names are measured, and of the plain ASCII ones one per length: in the monospaced
    // font such a name's width follows from its length alone.
    const QFontMetrics names(rowFont(QFont::Medium));
    qsizetype longest = 0;
    for (const auto& pair : pairs_) {
        longest = std::max(longest, pair.first.size());
    }
    QSet<qsizetype> asciiLengths;
    int widest = 0;
    for (const auto& pair : pairs_) {
        const QString& name = pair.first;
        if (name.size() + 8 < longest) {
            continue;
        }
        const bool ascii = std::all_of(name.begin(), name.end(),
                                       [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7f; });
        if (ascii) {
            if (asciiLengths.contains(name.size())) {
                continue;
            }
            asciiLengths.insert(name.size());
        }
        widest = std::max(widest, names.horizontalAdvance(name) + 2);
    }
    return widest;
}

void LazyHeaderRows::measureLines() {
    if (area_) {
        area_->setProperty("widestHeaderName", widestName());
    }
    // One made row gives the height of a line; the others count from it until made.
    if (oneLineHeight_ <= 0 && !pairs_.isEmpty()) {
        QWidget* probe = make_(0, {QStringLiteral("X"), QStringLiteral("x")}, this);
        oneLineHeight_ = probe->heightForWidth(firstWidth);
        if (oneLineHeight_ <= 0) {
            oneLineHeight_ = probe->sizeHint().height();
        }
        delete probe;
    }
}

QList<int> LazyHeaderRows::builtRows() const {
    QList<int> rows;
    for (const auto& [index, row] : built_) {
        rows.append(index);
    }
    return rows;
}

QWidget* LazyHeaderRows::builtRow(int index) const {
    const auto it = built_.find(index);
    return it == built_.end() ? nullptr : it->second;
}

int LazyHeaderRows::estimatedHeight(qsizetype i, int width) const {
    const QPair<QString, QString>& pair = pairs_.at(i);
    const int nameWidth = HeadersKeyValueTableView::keyColumnWidth(width - 2 * sidePadding - columnGap);
    const int valueWidth = std::max(charWidth_, width - 2 * sidePadding - columnGap - nameWidth);
    const auto lines = [this](const QString& text, int room) {
        const qsizetype perLine = std::max<qsizetype>(1, room / charWidth_);
        return std::max<qsizetype>(1, (text.size() + perLine - 1) / perLine + text.count(QLatin1Char('\n')));
    };
    if (oneLineValues_) {
        // A field too narrow for its value goes under the name, a line and a gap lower.
        const bool under = (pair.second.size() + 2) * charWidth_ > valueWidth;
        const qsizetype nameLines = lines(pair.first, under ? width - 2 * sidePadding : nameWidth);
        return oneLineHeight_ + int(std::min<qsizetype>(nameLines - 1, 10000)) * lineHeight_ +
               (under ? lineHeight_ + 4 : 0);
    }
    const qsizetype most = std::max(lines(pair.second, valueWidth), lines(pair.first, nameWidth));
    return oneLineHeight_ + int(std::min<qsizetype>(most - 1, 10000)) * lineHeight_;
}

void LazyHeaderRows::sumOffsets() {
    offsets_.resize(heights_.size() + 1);
    offsets_[0] = 0;
    for (std::size_t i = 0; i < heights_.size(); ++i) {
        offsets_[i + 1] = offsets_[i] + heights_[i];
    }
}

QPair<int, int> LazyHeaderRows::shownSpan() const {
    if (!area_ || !area_->isVisible() || !area_->widget()) {
        return {0, firstScreen};
    }
    const int top = area_->verticalScrollBar()->value() - mapTo(area_->widget(), QPoint(0, 0)).y();
    return {top, top + area_->viewport()->height()};
}

void LazyHeaderRows::place() {
    if (pairs_.isEmpty()) {
        setFixedHeight(0);
        return;
    }
    if (placing_) {
        // Placing rows changes this widget's height, which may bring the scroll bar and a new width.
        placeAgain_ = true;
        return;
    }
    placing_ = true;
    for (int round = 0; round < 4; ++round) {
        placeAgain_ = false;
        placeRows();
        if (!placeAgain_) {
            break;
        }
    }
    placing_ = false;
}

void LazyHeaderRows::placeRows() {
    const int w = width() > 0 ? width() : firstWidth;
    if (w != laidOutWidth_) {
        // Every height was for another width.
        laidOutWidth_ = w;
        heights_.resize(std::size_t(pairs_.size()));
        for (qsizetype i = 0; i < pairs_.size(); ++i) {
            heights_[std::size_t(i)] = estimatedHeight(i, w);
        }
        sumOffsets();
    }
    bool made = false;
    for (int pass = 0; pass < 3; ++pass) {
        const auto [top, bottom] = shownSpan();
        const int first =
            std::max<int>(0, int(std::upper_bound(offsets_.begin(), offsets_.end(), top) - offsets_.begin()) -
                                 1 - spareRows);
        const int last = std::min<int>(
            int(pairs_.size()) - 1,
            int(std::lower_bound(offsets_.begin(), offsets_.end(), bottom) - offsets_.begin()) + spareRows);
        dropRowsOutside(first, last);
        made = makeRows(first, last) || made;
        bool changed = false;
        for (int i = first; i <= last; ++i) {
            QWidget* row = built_.at(i);
            row->setGeometry(0, offsets_[std::size_t(i)], w, heights_[std::size_t(i)]);
            const int measured = row->hasHeightForWidth() ? row->heightForWidth(w) : row->sizeHint().height();
            if (measured > 0 && measured != heights_[std::size_t(i)]) {
                heights_[std::size_t(i)] = measured;
                changed = true;
            }
        }
        if (!changed) {
            break;
        }
        sumOffsets();
        for (const auto& [i, row] : built_) {
            row->setGeometry(0, offsets_[std::size_t(i)], w, heights_[std::size_t(i)]);
        }
    }
    if (made) {
        chainFocus();
    }
    const int total = std::min(offsets_.back(), QWIDGETSIZE_MAX);
    if (total != minimumHeight() || total != maximumHeight()) {
        setFixedHeight(total);
    }
}

void LazyHeaderRows::dropRowsOutside(int first, int last) {
    const QWidget* focus = QApplication::focusWidget();
    for (auto it = built_.begin(); it != built_.end();) {
        QWidget* row = it->second;
        if ((it->first < first || it->first > last) && !(focus && row->isAncestorOf(focus))) {
            delete row;
            it = built_.erase(it);
        } else {
            ++it;
        }
    }
}

bool LazyHeaderRows::makeRows(int first, int last) {
    bool made = false;
    for (int i = first; i <= last; ++i) {
        QWidget*& row = built_[i];
        if (!row) {
            row = make_(i, pairs_.at(i), this);
            row->show();
            made = true;
        }
    }
    return made;
}

void LazyHeaderRows::chainFocus() {
    QWidget* before = nullptr;
    for (const auto& [index, row] : built_) {
        if (QWidget* field = row->focusProxy()) {
            if (before) {
                QWidget::setTabOrder(before, field);
            }
            before = field;
        }
    }
}

void LazyHeaderRows::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void LazyHeaderRows::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    place();
}

bool LazyHeaderRows::eventFilter(QObject* watched, QEvent* event) {
    // Compared with the viewport kept at the start: while the area is being destroyed it is no longer a
    // scroll area, and its viewport's last events must not reach into it.
    if (event->type() == QEvent::Resize && watched == viewport_) {
        place();
    }
    return QWidget::eventFilter(watched, event);
}
