#pragma once

#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <vector>

class QScrollArea;

// The rows of a header table inside a scroll area, as the table's other rows look, of which only those on
// screen (and a few beside them) exist as widgets: a table of 100,000 headers opens as fast as one of ten.
// A row not yet made counts with the height its text would take; once made, with its own. The row holding
// the focus stays made while it is off screen, so typing into it goes on.
class LazyHeaderRows : public QWidget {
    Q_OBJECT

public:
    using Pairs = QList<QPair<QString, QString>>;
    // Makes the widget of the row at `index` for its pair, as a child of `parent`.
    using RowMaker = std::function<QWidget*(int index, const QPair<QString, QString>& pair, QWidget* parent)>;

    // Read-only rows. area: the scroll area this widget lies in (its viewport tells which rows are on
    // screen); without one, the first rows are made as if on a screen of their own.
    LazyHeaderRows(Pairs pairs, QScrollArea* area, QWidget* parent);
    // Rows that `make` builds; `oneLineValues`: a value never wraps (a field), it goes under its name when
    // too wide to stand beside it.
    LazyHeaderRows(Pairs pairs, QScrollArea* area, RowMaker make, bool oneLineValues, QWidget* parent);

    qsizetype rowCount() const { return pairs_.size(); }
    const Pairs& pairs() const { return pairs_; }
    // Other rows: the rows made go (later: one of them may be inside a signal of its own).
    void setPairs(Pairs pairs);
    // The value a row made from now on shows; a row made now shows it by its owner's hand.
    void setValue(qsizetype index, const QString& value) { pairs_[index].second = value; }
    // The rows made now, by position.
    QList<int> builtRows() const;
    QWidget* builtRow(int index) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The name column's width for the widest name, and the height of a one-line row.
    void measureLines();
    int widestName() const;
    // Makes the rows the viewport shows, drops the others and places every row made.
    void place();
    void placeRows();
    // Makes the rows from first to last that are not made yet; true when one was.
    bool makeRows(int first, int last);
    void dropRowsOutside(int first, int last);
    // Tab goes from row to row in their order, whichever was made first.
    void chainFocus();
    int estimatedHeight(qsizetype i, int width) const;
    void sumOffsets();
    // The part of this widget the viewport shows, in its own coordinates.
    QPair<int, int> shownSpan() const;

    Pairs pairs_;
    QPointer<QScrollArea> area_;
    QObject* viewport_ = nullptr;
    RowMaker make_;
    bool oneLineValues_ = false;
    std::vector<int> heights_;
    std::vector<int> offsets_; // offsets_[i]: top of row i; the last is the total height
    std::map<int, QWidget*> built_;
    int laidOutWidth_ = -1;
    int oneLineHeight_ = 0;
    int charWidth_ = 0;
    int lineHeight_ = 0;
    bool placing_ = false;
    bool placeAgain_ = false;
};
