#pragma once

#include "Widgets/RailEmptyState.h"
#include "Widgets/RailPanelHeader.h"

#include <QList>
#include <QWidget>

#include <functional>

class QScrollArea;
class QSpacerItem;
class QStackedWidget;
class QVBoxLayout;

// The frame every rail panel shares: header, divider, then the empty state or the scrolling rows, on the
// control background. Each panel hands in the texts and measures its description gives it, and its rows
// whenever its store's list changes.
class RailPanelFrame : public QWidget {
    Q_OBJECT

public:
    struct Looks {
        RailPanelHeader::Looks header;
        RailEmptyState::Looks empty;
        Qt::ScrollBarPolicy verticalScrollBar = Qt::ScrollBarAsNeeded;
        int rowSpacing = 6;
    };

    RailPanelHeader* header() const { return header_; }
    RailEmptyState* emptyState() const { return emptyState_; }
    bool isShowingEmptyState() const;
    QScrollArea* rowScrollArea() const { return scroll_; }

    // The rows made so far, in list order, and the list position of the first of them.
    const QList<QWidget*>& builtRows() const { return built_; }
    qsizetype firstBuiltRow() const { return first_; }

signals:
    // Either add button.
    void addRequested();

protected:
    using RowMaker = std::function<QWidget*(qsizetype index)>;

    RailPanelFrame(const Looks& looks, QWidget* parent);

    // Where rows are made, before setLazyRows() places them.
    QWidget* rowParent() const;
    // Replaces the rows, in order; the old ones go once control returns (one of them may be the sender of
    // the change that rebuilds the list). The empty state shows while there is none. A row is made (in
    // rowParent()) only as it comes into view, a few ahead; rows scrolled far out of view go again. The space of the rows not made is held by their measured height,
    // so the scroll bar covers the whole list.
    void setLazyRows(qsizetype count, qsizetype activeCount, RowMaker make);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void dropBuiltRows();
    void placeRowsInView();
    void buildWindow(qsizetype first, qsizetype last);
    void updateSpacers();

    RailPanelHeader* header_;
    QStackedWidget* body_;
    RailEmptyState* emptyState_;
    QScrollArea* scroll_;
    QWidget* listContent_;
    QVBoxLayout* listLayout_;
    QSpacerItem* above_;
    QSpacerItem* below_;
    int rowSpacing_;
    RowMaker make_;
    qsizetype count_ = 0;
    qsizetype first_ = 0;
    QList<QWidget*> built_;
    int stride_ = 0; // a row's height and the spacing after it, once one was measured
    bool placing_ = false;
};
