#pragma once

#include "Widgets/RailPanelFrame.h"

#include <QList>
#include <QString>

#include <optional>

class RuleRowFrame;

// The block and rewrite panels: the shared rail-panel frame with rows that keep a selection and a hover by
// rule id. Subclasses hand in the rows whenever their store's list changes.
class RuleListPanel : public RailPanelFrame {
    Q_OBJECT

public:
    static constexpr int rowSelectionMs = 150; // a row's change of selection fades over this

    const std::optional<QString>& selectedId() const { return selectedId_; }
    const std::optional<QString>& hoveredId() const { return hoveredId_; }
    QList<RuleRowFrame*> rowFrames() const { return rows_; }

    // A click on a row: clears the selection when the row holds it, else selects the row.
    void toggleSelection(const QString& id);

protected:
    using RailPanelFrame::RailPanelFrame;

    // Replaces the rows, in order, each with its rule's id.
    void setRows(const QList<QPair<QString, RuleRowFrame*>>& rows, qsizetype activeCount);
    void clearSelectionIf(const QString& id);

private:
    void refreshLooks();

    QList<RuleRowFrame*> rows_;
    QList<QString> rowIds_;
    std::optional<QString> selectedId_;
    std::optional<QString> hoveredId_;
};
