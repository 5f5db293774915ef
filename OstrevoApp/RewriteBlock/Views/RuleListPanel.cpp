#include "RewriteBlock/Views/RuleListPanel.h"

#include "RewriteBlock/Views/RuleRowFrame.h"
#include "Widgets/CrossFade.h"

void RuleListPanel::setRows(const QList<QPair<QString, RuleRowFrame*>>& rows, qsizetype activeCount) {
    rows_.clear();
    rowIds_.clear();
    QList<QWidget*> widgets;
    for (const auto& [id, row] : rows) {
        rows_ << row;
        rowIds_ << id;
        widgets << row;
        connect(row, &RuleRowFrame::clicked, this, [this, id] { toggleSelection(id); });
        connect(row, &RuleRowFrame::hoverChanged, this, [this, id](bool hovered) {
            if (hovered) {
                hoveredId_ = id;
            } else if (hoveredId_ == id) {
                hoveredId_.reset();
            }
            refreshLooks();
        });
    }
    RailPanelFrame::setRows(widgets, activeCount);
    refreshLooks();
}

void RuleListPanel::toggleSelection(const QString& id) {
    if (selectedId_ == id) {
        selectedId_.reset();
    } else {
        selectedId_ = id;
    }
    for (qsizetype i = 0; i < rows_.size(); ++i) {
        const bool selected = selectedId_ == rowIds_[i];
        if (rows_[i]->isSelected() != selected) {
            RuleRowFrame* row = rows_[i];
            CrossFade::run(row, rowSelectionMs, [row, selected] { row->setSelected(selected); });
        }
    }
    refreshLooks();
}

void RuleListPanel::clearSelectionIf(const QString& id) {
    if (selectedId_ == id) {
        selectedId_.reset();
        refreshLooks();
    }
}

void RuleListPanel::refreshLooks() {
    for (qsizetype i = 0; i < rows_.size(); ++i) {
        const bool selected = selectedId_ == rowIds_[i];
        if (rows_[i]->isSelected() != selected) {
            rows_[i]->setSelected(selected);
        }
        const bool hovered = hoveredId_ == rowIds_[i];
        if (rows_[i]->isHovered() != hovered) {
            rows_[i]->setHovered(hovered);
        }
    }
}
