#pragma once

#include "Widgets/RailEmptyState.h"
#include "Widgets/RailPanelHeader.h"

#include <QList>
#include <QWidget>

class QScrollArea;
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
    };

    RailPanelHeader* header() const { return header_; }
    RailEmptyState* emptyState() const { return emptyState_; }
    bool isShowingEmptyState() const;

signals:
    // Either add button.
    void addRequested();

protected:
    RailPanelFrame(const Looks& looks, QWidget* parent);

    // Where rows are made, before setRows() places them.
    QWidget* rowParent() const;
    // Replaces the rows, in order; the old ones go once control returns (one of them may be the sender of
    // the change that rebuilds the list). The empty state shows while there is none.
    void setRows(const QList<QWidget*>& rows, qsizetype activeCount);

private:
    RailPanelHeader* header_;
    QStackedWidget* body_;
    RailEmptyState* emptyState_;
    QScrollArea* scroll_;
    QWidget* listContent_;
    QVBoxLayout* listLayout_;
    QList<QWidget*> rows_;
};
