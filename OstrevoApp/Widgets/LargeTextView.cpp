#include "Widgets/LargeTextView.h"
#include "Widgets/MonospaceFont.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>

namespace {

constexpr int kPadding = 16;
constexpr int kGutterSpacing = 12;

bool isLowSurrogateAt(const QString& text, qsizetype i) {
    return i > 0 && i < text.size() && text.at(i).isLowSurrogate() && text.at(i - 1).isHighSurrogate();
}

// Tabs and carriage returns would draw as boxes or jump columns; each keeps one column.
QString drawable(QStringView part) {
    QString out = part.toString();
    for (QChar& c : out) {
        if (c == QLatin1Char('\t') || c == QLatin1Char('\r')) {
            c = QLatin1Char(' ');
        }
    }
    return out;
}

bool isWordCharacter(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

} // namespace

LargeTextView::LargeTextView(const QString& text, QWidget* parent) : QAbstractScrollArea(parent) {
    setObjectName(QStringLiteral("LargeTextView"));
    QFont font = monospaceFont();
    font.setPointSize(12);
    setFont(font);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
    setText(text);
}

void LargeTextView::setText(const QString& text) {
    setIndexedText(IndexedText(text));
}

void LargeTextView::setIndexedText(IndexedText text) {
    text_ = std::move(text);
    anchor_ = clampPosition(anchor_);
    cursor_ = clampPosition(cursor_);
    relayout();
}

int LargeTextView::gutterWidth() const {
    const int digits = int(QString::number(std::max<qsizetype>(1, lineCount())).size());
    return fontMetrics().horizontalAdvance(QLatin1Char('9')) * digits;
}

int LargeTextView::textLeft() const {
    return kPadding + gutterWidth() + kGutterSpacing;
}

void LargeTextView::relayout() {
    const QFontMetricsF metrics(font());
    advance_ = std::max<qreal>(1.0, metrics.horizontalAdvance(QLatin1Char('M')));
    lineHeight_ = std::max(1, fontMetrics().lineSpacing());
    const int width = viewport()->width() - textLeft() - kPadding;
    columns_ = std::max<qsizetype>(1, qsizetype(std::floor(width / advance_)));
    // The line at the top stays there once laid out again, though the range shrinks while slices run.
    const int scrolled = verticalScrollBar()->value();
    if (scrolled > 0 && rowCount() > 0) {
        keepLine_ = rowSpan(std::min(rowCount() - 1, qsizetype(scrolled / std::max(1, keptLineHeight_)))).line;
    }
    keptLineHeight_ = lineHeight_;
    firstRow_.clear();
    firstRow_.reserve(size_t(lineCount() + 1));
    firstRow_.push_back(0);
    laidOutLines_ = 0;
    layOutSlice(++layoutPass_);
}

void LargeTextView::layOutSlice(quint64 pass) {
    if (pass != layoutPass_) {
        return; // the text, width or font changed since: a newer pass runs
    }
    // One pass of arithmetic per line: how many rows each line wraps onto.
    const qsizetype end = std::min(lineCount(), laidOutLines_ + linesPerSlice);
    qsizetype row = firstRow_.back();
    for (qsizetype line = laidOutLines_; line < end; ++line) {
        const qsizetype length = text_.lineLength(line);
        row += length == 0 ? 1 : (length + columns_ - 1) / columns_;
        firstRow_.push_back(row);
    }
    laidOutLines_ = end;
    updateScrollRange();
    if (keepLine_ && *keepLine_ < laidOutLines_) {
        verticalScrollBar()->setValue(int(std::min<qint64>(qint64(rowOfLine(*keepLine_)) * lineHeight_, INT_MAX)));
        keepLine_.reset();
    } else if (isLaidOut()) {
        keepLine_.reset();
    }
    viewport()->update();
    if (!isLaidOut()) {
        QTimer::singleShot(0, this, [this, pass] { layOutSlice(pass); });
        return;
    }
    emit laidOut();
}

void LargeTextView::updateScrollRange() {
    const qint64 contentHeight = 2 * kPadding + qint64(rowCount()) * lineHeight_;
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, int(std::clamp<qint64>(contentHeight - viewport()->height(), 0, INT_MAX)));
    bar->setSingleStep(lineHeight_);
    bar->setPageStep(std::max(lineHeight_, viewport()->height() - lineHeight_));
}

LargeTextView::Span LargeTextView::rowSpan(qsizetype row) const {
    const auto after = std::upper_bound(firstRow_.begin(), firstRow_.end() - 1, row);
    const qsizetype line = std::max<qsizetype>(0, qsizetype(after - firstRow_.begin()) - 1);
    const qsizetype start = text_.lineStart(line);
    const qsizetype end = start + text_.lineLength(line);
    const qsizetype from = std::min(end, start + (row - rowOfLine(line)) * columns_);
    return {line, from, std::min(end, from + columns_)};
}

qsizetype LargeTextView::rowAt(qsizetype position) const {
    const qsizetype line = text_.lineAt(position);
    if (line >= laidOutLines_) {
        return std::max<qsizetype>(0, rowCount() - 1);
    }
    const qsizetype offset = std::min(position - text_.lineStart(line), text_.lineLength(line));
    const qsizetype last = rowOfLine(line + 1) - 1;
    return std::min(last, rowOfLine(line) + offset / columns_);
}

std::pair<qsizetype, int> LargeTextView::firstRowInView() const {
    const int scrolled = verticalScrollBar()->value();
    const qsizetype row = scrolled / lineHeight_;
    return {row, kPadding + int(row * lineHeight_) - scrolled};
}

QRect LargeTextView::textBand() const {
    return QRect(textLeft(), kPadding, std::max(0, viewport()->width() - textLeft() - kPadding),
                 std::max(0, viewport()->height() - 2 * kPadding));
}

QList<LargeTextView::Row> LargeTextView::rowsInView() const {
    QList<Row> rows;
    auto [row, y] = firstRowInView();
    const QString& text = text_.text();
    for (; row < rowCount() && y < viewport()->height() - kPadding; ++row, y += lineHeight_) {
        const Span span = rowSpan(row);
        const qsizetype lineStart = text_.lineStart(span.line);
        // A character that spans two code units is drawn whole on the row where it starts.
        const qsizetype from = isLowSurrogateAt(text, span.from) ? span.from + 1 : span.from;
        const qsizetype to = isLowSurrogateAt(text, span.to) ? span.to + 1 : span.to;
        rows.append({span.from == lineStart ? span.line + 1 : 0,
                     drawable(QStringView(text).mid(from, std::max<qsizetype>(0, to - from)))});
    }
    return rows;
}

void LargeTextView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.setFont(font());
    // The text on its own ground inside fixed margins, the numbers beside it, as in the other text views.
    painter.fillRect(viewport()->rect(), palette().color(QPalette::Window));
    const QRect band = textBand();
    painter.fillRect(band, palette().color(QPalette::Base));
    painter.setClipRect(QRect(0, band.top(), viewport()->width(), band.height()));
    const QFontMetrics metrics = fontMetrics();
    const int left = textLeft();
    const QColor numberColor = palette().color(QPalette::PlaceholderText);
    const QColor textColor = palette().color(QPalette::Text);
    const qsizetype selFrom = std::min(anchor_, cursor_);
    const qsizetype selTo = std::max(anchor_, cursor_);
    auto [row, y] = firstRowInView();
    const QList<Row> rows = rowsInView();
    for (const Row& shown : rows) {
        const Span span = rowSpan(row);
        const int baseline = y + metrics.ascent();
        if (shown.lineNumber > 0) {
            painter.setPen(numberColor);
            painter.drawText(QRect(kPadding, y, gutterWidth(), lineHeight_), Qt::AlignRight | Qt::AlignTop,
                             QString::number(shown.lineNumber));
        }
        const qreal textX = left + (isLowSurrogateAt(text_.text(), span.from) ? advance_ : 0);
        painter.setPen(textColor);
        painter.drawText(QPointF(textX, baseline), shown.text);
        // The selection on this row, and the line feed it takes at the end of the line.
        const qsizetype lineEnd = text_.lineStart(span.line) + text_.lineLength(span.line);
        const qsizetype a = std::max(selFrom, span.from);
        qsizetype b = std::min(selTo, span.to);
        const bool takesLineFeed = span.to == lineEnd && selFrom <= lineEnd && selTo > lineEnd;
        if (a < b || (takesLineFeed && a <= b)) {
            const qreal x = left + (a - span.from) * advance_;
            const qreal width = (std::max(a, b) - a) * advance_ + (takesLineFeed ? advance_ / 2 : 0);
            const QRectF selected(x, y, width, lineHeight_);
            painter.fillRect(selected, palette().color(QPalette::Highlight));
            painter.save();
            painter.setClipRect(selected, Qt::IntersectClip);
            painter.setPen(palette().color(QPalette::HighlightedText));
            painter.drawText(QPointF(textX, baseline), shown.text);
            painter.restore();
        }
        ++row;
        y += lineHeight_;
    }
}

void LargeTextView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

void LargeTextView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        relayout();
    }
}

qsizetype LargeTextView::clampPosition(qsizetype position) const {
    position = std::clamp<qsizetype>(position, 0, text_.text().size());
    return isLowSurrogateAt(text_.text(), position) ? position - 1 : position;
}

qsizetype LargeTextView::positionAt(QPoint point) const {
    const qint64 contentY = qint64(point.y()) + verticalScrollBar()->value() - kPadding;
    if (contentY < 0) {
        return 0;
    }
    const qsizetype row = qsizetype(contentY / lineHeight_);
    if (row >= rowCount()) {
        return text_.text().size();
    }
    const Span span = rowSpan(row);
    const qsizetype column = qsizetype(std::lround(std::max<qreal>(0, point.x() - textLeft()) / advance_));
    return clampPosition(std::min(span.to, span.from + column));
}

void LargeTextView::setSelection(qsizetype anchor, qsizetype position) {
    anchor_ = clampPosition(anchor);
    cursor_ = clampPosition(position);
    viewport()->update();
}

QString LargeTextView::selectedText() const {
    const qsizetype from = std::min(anchor_, cursor_);
    return text_.text().mid(from, std::max(anchor_, cursor_) - from);
}

void LargeTextView::selectAll() {
    setSelection(0, text_.text().size());
}

void LargeTextView::copy() const {
    if (anchor_ != cursor_) {
        QApplication::clipboard()->setText(selectedText());
    }
}

void LargeTextView::ensureRowVisible(qsizetype row) {
    QScrollBar* bar = verticalScrollBar();
    const qint64 top = qint64(row) * lineHeight_; // the scroll value that puts the row at the band's top
    const qint64 bandHeight = textBand().height();
    if (top < bar->value()) {
        bar->setValue(int(top));
    } else if (top + lineHeight_ > bar->value() + bandHeight) {
        bar->setValue(int(std::min<qint64>(bar->maximum(), top + lineHeight_ - bandHeight)));
    }
}

void LargeTextView::moveCursorTo(qsizetype position) {
    cursor_ = clampPosition(position);
    ensureRowVisible(rowAt(cursor_));
    viewport()->update();
}

void LargeTextView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const qsizetype position = positionAt(event->position().toPoint());
    if (!(event->modifiers() & Qt::ShiftModifier)) {
        anchor_ = position;
    }
    cursor_ = position;
    dragging_ = true;
    viewport()->update();
}

void LargeTextView::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) {
        return;
    }
    const QPoint point = event->position().toPoint();
    // Dragging past an edge scrolls that way.
    if (point.y() < 0) {
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    } else if (point.y() > viewport()->height()) {
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    }
    cursor_ = positionAt(point);
    viewport()->update();
}

void LargeTextView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && dragging_) {
        dragging_ = false;
        QClipboard* clipboard = QApplication::clipboard();
        if (anchor_ != cursor_ && clipboard->supportsSelection()) {
            clipboard->setText(selectedText(), QClipboard::Selection);
        }
    }
}

void LargeTextView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const QString& text = text_.text();
    const qsizetype at = positionAt(event->position().toPoint());
    qsizetype from = at;
    qsizetype to = at;
    while (from > 0 && isWordCharacter(text.at(from - 1))) {
        --from;
    }
    while (to < text.size() && isWordCharacter(text.at(to))) {
        ++to;
    }
    setSelection(from, to);
}

void LargeTextView::keyPressEvent(QKeyEvent* event) {
    if (event == QKeySequence::Copy) {
        copy();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        selectAll();
        return;
    }
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    const QString& text = text_.text();
    const qsizetype row = rowAt(cursor_);
    const Span span = rowSpan(row);
    const qsizetype column = cursor_ - span.from;
    const auto sameColumnOn = [&](qsizetype other) {
        const Span target = rowSpan(std::clamp<qsizetype>(other, 0, rowCount() - 1));
        return std::min(target.to, target.from + column);
    };
    std::optional<qsizetype> moved;
    switch (event->key()) {
    case Qt::Key_Left:
        moved = cursor_ - (isLowSurrogateAt(text, cursor_ - 1) ? 2 : 1);
        break;
    case Qt::Key_Right:
        moved = cursor_ + (isLowSurrogateAt(text, cursor_ + 1) ? 2 : 1);
        break;
    case Qt::Key_Up:
        moved = row == 0 ? 0 : sameColumnOn(row - 1);
        break;
    case Qt::Key_Down:
        moved = row + 1 >= rowCount() ? text.size() : sameColumnOn(row + 1);
        break;
    case Qt::Key_Home:
        moved = (event->modifiers() & Qt::ControlModifier) ? 0 : span.from;
        break;
    case Qt::Key_End:
        moved = (event->modifiers() & Qt::ControlModifier) ? text.size() : span.to;
        break;
    default:
        break;
    }
    if (!extend && (event->key() == Qt::Key_Home || event->key() == Qt::Key_End)) {
        // A read-only view: Home and End go to the top and the end of the text.
        QScrollBar* bar = verticalScrollBar();
        bar->setValue(event->key() == Qt::Key_Home ? bar->minimum() : bar->maximum());
        return;
    }
    if (!extend || !moved) {
        // Without Shift the arrows and pages scroll.
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    moveCursorTo(*moved);
}

void LargeTextView::contextMenuEvent(QContextMenuEvent* event) {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* copyAction = menu->addAction(QStringLiteral("Copy"), this, [this] { copy(); });
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(anchor_ != cursor_);
    QAction* all = menu->addAction(QStringLiteral("Select All"), this, [this] { selectAll(); });
    all->setShortcut(QKeySequence::SelectAll);
    menu->popup(event->globalPos());
}
