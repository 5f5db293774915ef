#include "RewriteBlock/Views/RuleListPanel.h"

#include "RewriteBlock/Views/RuleEmptyState.h"
#include "RewriteBlock/Views/RulePalette.h"
#include "Widgets/CrossFade.h"
#include "RewriteBlock/Views/RulePanelHeader.h"
#include "RewriteBlock/Views/RuleRowFrame.h"

#include <QFrame>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

RuleListPanel::RuleListPanel(const QString& title, const QString& addToolTip, const EmptyTexts& empty,
                             QWidget* parent)
    : QWidget(parent) {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, RulePalette::controlBackground(pal));
    setPalette(pal);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new RulePanelHeader(title, addToolTip, this);
    column->addWidget(header_);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::WindowText, RulePalette::primary(pal, 0.12));
    divider->setPalette(dividerPalette);
    column->addWidget(divider);

    body_ = new QStackedWidget(this);
    emptyState_ = new RuleEmptyState(empty.symbol, empty.title, empty.message, empty.tip, body_);
    body_->addWidget(emptyState_);
    scroll_ = new QScrollArea(body_);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listContent_ = new QWidget(scroll_);
    listContent_->setAutoFillBackground(true);
    listLayout_ = new QVBoxLayout(listContent_);
    listLayout_->setContentsMargins(16, 12, 16, 12);
    listLayout_->setSpacing(6);
    listLayout_->addStretch(1);
    scroll_->setWidget(listContent_);
    body_->addWidget(scroll_);
    column->addWidget(body_, 1);

    connect(header_, &RulePanelHeader::addRequested, this, &RuleListPanel::addRequested);
    connect(emptyState_, &RuleEmptyState::addRequested, this, &RuleListPanel::addRequested);
}

bool RuleListPanel::isShowingEmptyState() const {
    return body_->currentWidget() == emptyState_;
}

QWidget* RuleListPanel::rowParent() const {
    return listContent_;
}

void RuleListPanel::setRows(const QList<QPair<QString, RuleRowFrame*>>& rows, qsizetype activeCount) {
    for (RuleRowFrame* old : std::as_const(rows_)) {
        // A row may be the sender of the change that rebuilds the list.
        listLayout_->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    rows_.clear();
    rowIds_.clear();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QString id = rows[i].first;
        RuleRowFrame* row = rows[i].second;
        listLayout_->insertWidget(int(i), row);
        rows_ << row;
        rowIds_ << id;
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
    header_->setCounts(rows.size(), activeCount);
    body_->setCurrentWidget(rows.isEmpty() ? static_cast<QWidget*>(emptyState_) : scroll_);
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
