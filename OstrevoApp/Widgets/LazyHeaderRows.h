#pragma once

#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <map>
#include <vector>

class QScrollArea;

// The rows of a read-only header table inside a scroll area, as the table's other rows look, of which only
// those on screen (and a few beside them) exist as widgets: a table of 100,000 headers opens as fast as one
// of ten. A row not yet made counts with the height its text would take; once made, with its own.
class LazyHeaderRows : public QWidget {
    Q_OBJECT

public:
    using Pairs = QList<QPair<QString, QString>>;

    // area: the scroll area this widget lies in (its viewport tells which rows are on screen).
    LazyHeaderRows(Pairs pairs, QScrollArea* area, QWidget* parent);

    qsizetype rowCount() const { return pairs_.size(); }
    // The rows made now, by position.
    QList<int> builtRows() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Makes the rows the viewport shows, drops the others and places every row made.
    void place();
    void placeRows();
    int estimatedHeight(qsizetype i, int width) const;
    void sumOffsets();
    // The part of this widget the viewport shows, in its own coordinates.
    QPair<int, int> shownSpan() const;

    Pairs pairs_;
    QPointer<QScrollArea> area_;
    QObject* viewport_ = nullptr;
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
