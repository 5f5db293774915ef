#include "RewriteBlock/Views/RuleListPanel.h"

#include "RewriteBlock/Views/RuleRowFrame.h"
#include "Widgets/CrossFade.h"

QList<RuleRowFrame*> RuleListPanel::rowFrames() const {
    QList<RuleRowFrame*> out;
    for (QWidget* row : builtRows()) {
        out << static_cast<RuleRowFrame*>(row);
    }
    return out;
}

QString RuleListPanel::idOfBuiltRow(qsizetype position) const {
    return ids_.value(firstBuiltRow() + position);
}

void RuleListPanel::setRuleRows(const QList<QString>& ids, qsizetype activeCount, RuleRowMaker make) {
    ids_ = ids;
    setLazyRows(ids.size(), activeCount, [this, make = std::move(make)](qsizetype index) -> QWidget* {
        RuleRowFrame* row = make(index);
        const QString id = ids_.at(index);
        row->setSelected(selectedId_ == id);
        row->setHovered(hoveredId_ == id);
        connect(row, &RuleRowFrame::clicked, this, [this, id] { toggleSelection(id); });
        connect(row, &RuleRowFrame::hoverChanged, this, [this, id](bool hovered) {
            if (hovered) {
                hoveredId_ = id;
            } else if (hoveredId_ == id) {
                hoveredId_.reset();
            }
            refreshLooks();
        });
        return row;
    });
}

void RuleListPanel::toggleSelection(const QString& id) {
    if (selectedId_ == id) {
        selectedId_.reset();
    } else {
        selectedId_ = id;
    }
    const QList<RuleRowFrame*> rows = rowFrames();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const bool selected = selectedId_ == idOfBuiltRow(i);
        if (rows[i]->isSelected() != selected) {
            RuleRowFrame* row = rows[i];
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
    const QList<RuleRowFrame*> rows = rowFrames();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QString id = idOfBuiltRow(i);
        const bool selected = selectedId_ == id;
        if (rows[i]->isSelected() != selected) {
            rows[i]->setSelected(selected);
        }
        const bool hovered = hoveredId_ == id;
        if (rows[i]->isHovered() != hovered) {
            rows[i]->setHovered(hovered);
        }
    }
}
