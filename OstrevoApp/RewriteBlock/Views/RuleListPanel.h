#pragma once

#include "Widgets/RailPanelFrame.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class RuleRowFrame;

// The block and rewrite panels: the shared rail-panel frame with rows that keep a selection and a hover by
// rule id. Subclasses hand in the list whenever their store's list changes; rows are made as they scroll
// into view.
class RuleListPanel : public RailPanelFrame {
    Q_OBJECT

public:
    static constexpr int rowSelectionMs = 150; // a row's change of selection fades over this

    const std::optional<QString>& selectedId() const { return selectedId_; }
    // The rows made so far (those in view and a few ahead), in list order.
    QList<RuleRowFrame*> rowFrames() const;

    // A click on a row: clears the selection when the row holds it, else selects the row.
    void toggleSelection(const QString& id);

protected:
    using RuleRowMaker = std::function<RuleRowFrame*(qsizetype index)>;

    using RailPanelFrame::RailPanelFrame;

    // Replaces the list: the rules' ids in order, and the maker of the row at a position (in rowParent()).
    void setRuleRows(const QList<QString>& ids, qsizetype activeCount, RuleRowMaker make);
    void clearSelectionIf(const QString& id);

private:
    QString idOfBuiltRow(qsizetype position) const;
    void refreshLooks();

    QList<QString> ids_;
    std::optional<QString> selectedId_;
    std::optional<QString> hoveredId_;
};
