#pragma once

#include <QScrollBar>

class QAbstractScrollArea;

// A thin vertical scroll bar laid over the trailing edge of a scroll area, shown only while there is
// something to scroll: the rows keep the area's whole width, as a scroller that hides automatically leaves it.
class OverlayScrollBar : public QScrollBar {
    Q_OBJECT

public:
    static constexpr int thickness = 6;

    explicit OverlayScrollBar(QAbstractScrollArea* area);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();
    void place();

    QAbstractScrollArea* area_;
};
