#pragma once

#include "Widgets/IndexedText.h"

#include <QAbstractScrollArea>
#include <QList>

#include <optional>
#include <utility>
#include <vector>

// Read-only monospaced text with a column of line numbers, laid out on demand: only the rows in view are
// painted, found through a line index, so a text of many megabytes opens at once and scrolls without work
// per line. Long lines wrap at the view's width. The text is selectable by mouse (a double click takes a
// word) and keyboard (Shift with the arrows, Home and End; Select All), and Copy puts the selection on the
// clipboard.
class LargeTextView : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit LargeTextView(const QString& text = QString(), QWidget* parent = nullptr);

    void setText(const QString& text);
    // A text indexed elsewhere (off the main thread for a large one). The selection and the scroll position
    // stay where they still fit.
    void setIndexedText(IndexedText text);
    const QString& toPlainText() const { return text_.text(); }
    // The numbers as shown for the text's lines: 1...n, n = line feeds + 1.
    qsizetype lineCount() const { return text_.lineCount(); }
    // Every line has its rows: a large text is laid out a slice of lines at a time between events, so the
    // window never waits on it; the lines not laid out yet are not shown.
    bool isLaidOut() const { return laidOutLines_ == text_.lineCount(); }

    // How many lines one slice lays out.
    static constexpr qsizetype linesPerSlice = 100000;
    int gutterWidth() const;

    // One row as it is painted: the number of its line on the line's first row and 0 on the rows a long
    // line wraps onto, then the row's text.
    struct Row {
        qsizetype lineNumber = 0;
        QString text;
        bool operator==(const Row&) const = default;
    };
    QList<Row> rowsInView() const;

    // Positions in the text; the anchor may come after the position.
    void setSelection(qsizetype anchor, qsizetype position);
    QString selectedText() const;
    void selectAll();
    void copy() const;

signals:
    // The whole text is laid out (after a change of text, width or font).
    void laidOut();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // The part of the text on one row.
    struct Span {
        qsizetype line = 0;
        qsizetype from = 0;
        qsizetype to = 0;
    };
    void relayout();
    // Lays out the next slice of lines and asks for the one after it.
    void layOutSlice(quint64 pass);
    void updateScrollRange();
    qsizetype rowCount() const { return firstRow_.back(); }
    // Lines not laid out yet start after the last row.
    qsizetype rowOfLine(qsizetype line) const {
        return line < qsizetype(firstRow_.size()) ? firstRow_[size_t(line)] : firstRow_.back();
    }
    Span rowSpan(qsizetype row) const;
    qsizetype rowAt(qsizetype position) const;
    // The first row in view and the y of its top in the viewport.
    std::pair<qsizetype, int> firstRowInView() const;
    // Where the rows show, inside the paddings; rows scroll under its top and bottom edges.
    QRect textBand() const;
    qsizetype positionAt(QPoint point) const;
    int textLeft() const;
    // Moves the selection's end by the keyboard; the anchor stays.
    void moveCursorTo(qsizetype position);
    void ensureRowVisible(qsizetype row);
    qsizetype clampPosition(qsizetype position) const;

    IndexedText text_;
    std::vector<qsizetype> firstRow_{0, 1}; // per laid-out line, then their total
    qsizetype laidOutLines_ = 1;
    quint64 layoutPass_ = 0;
    // The line to bring back to the top once it is laid out again, and the row height it was scrolled by.
    std::optional<qsizetype> keepLine_;
    int keptLineHeight_ = 1;
    qsizetype columns_ = 1;
    qreal advance_ = 1;
    int lineHeight_ = 1;
    qsizetype anchor_ = 0;
    qsizetype cursor_ = 0;
    bool dragging_ = false;
};
