#include "Widgets/RailPanelFrame.h"

#include "Widgets/RulePalette.h"

#include <QFrame>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

RailPanelFrame::RailPanelFrame(const Looks& looks, QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, RulePalette::controlBackground(pal));
    setPalette(pal);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new RailPanelHeader(looks.header, this);
    column->addWidget(header_);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::WindowText, RulePalette::primary(pal, 0.12));
    divider->setPalette(dividerPalette);
    column->addWidget(divider);

    body_ = new QStackedWidget(this);
    emptyState_ = new RailEmptyState(looks.empty, body_);
    body_->addWidget(emptyState_);
    scroll_ = new QScrollArea(body_);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(looks.verticalScrollBar);
    listContent_ = new QWidget(scroll_);
    listContent_->setAutoFillBackground(true);
    listLayout_ = new QVBoxLayout(listContent_);
    listLayout_->setContentsMargins(16, 12, 16, 12);
    listLayout_->setSpacing(6);
    listLayout_->addStretch(1);
    scroll_->setWidget(listContent_);
    body_->addWidget(scroll_);
    column->addWidget(body_, 1);

    connect(header_, &RailPanelHeader::addRequested, this, &RailPanelFrame::addRequested);
    connect(emptyState_, &RailEmptyState::addRequested, this, &RailPanelFrame::addRequested);
}

bool RailPanelFrame::isShowingEmptyState() const {
    return body_->currentWidget() == emptyState_;
}

QWidget* RailPanelFrame::rowParent() const {
    return listContent_;
}

void RailPanelFrame::setRows(const QList<QWidget*>& rows, qsizetype activeCount) {
    for (QWidget* old : std::as_const(rows_)) {
        listLayout_->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    rows_ = rows;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        listLayout_->insertWidget(int(i), rows[i]);
    }
    header_->setCounts(rows.size(), activeCount);
    body_->setCurrentWidget(rows.isEmpty() ? static_cast<QWidget*>(emptyState_) : scroll_);
}
