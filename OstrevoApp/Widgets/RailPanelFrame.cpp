#include "Widgets/RailPanelFrame.h"

#include "Widgets/CurrentPageStack.h"
#include "Widgets/RulePalette.h"

#include <QEvent>
#include <QFrame>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int listTopMargin = 12;
// Rows made beyond each edge of the view, so a short scroll never shows a gap.
constexpr int rowsAhead = 4;
// The height taken as the view's while the panel is not laid out yet: a screenful.
constexpr int unlaidViewHeight = 1000;

} // namespace

RailPanelFrame::RailPanelFrame(const Looks& looks, QWidget* parent)
    : QWidget(parent), rowSpacing_(looks.rowSpacing) {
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
    divider->setFixedHeight(1); // a one-point line, no room around it
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::WindowText, RulePalette::primary(pal, 0.12));
    divider->setPalette(dividerPalette);
    column->addWidget(divider);

    // Sized by the page on show, so the empty state's texts never hold a panel with rows open.
    body_ = new CurrentPageStack(this);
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
    listLayout_->setContentsMargins(16, listTopMargin, 16, 12);
    listLayout_->setSpacing(rowSpacing_);
    // Spacers are empty items: the layout puts no spacing beside them.
    above_ = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    below_ = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    listLayout_->addItem(above_);
    listLayout_->addItem(below_);
    listLayout_->addStretch(1);
    scroll_->setWidget(listContent_);
    body_->addWidget(scroll_);
    column->addWidget(body_, 1);

    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, &RailPanelFrame::placeRowsInView);
    scroll_->viewport()->installEventFilter(this);
    connect(header_, &RailPanelHeader::addRequested, this, &RailPanelFrame::addRequested);
    connect(emptyState_, &RailEmptyState::addRequested, this, &RailPanelFrame::addRequested);
}

bool RailPanelFrame::isShowingEmptyState() const {
    return body_->currentWidget() == emptyState_;
}

QWidget* RailPanelFrame::rowParent() const {
    return listContent_;
}

bool RailPanelFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize) {
        placeRowsInView();
    }
    return QWidget::eventFilter(watched, event);
}

void RailPanelFrame::dropBuiltRows() {
    for (QWidget* old : std::as_const(built_)) {
        listLayout_->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    built_.clear();
    first_ = 0;
}

void RailPanelFrame::setLazyRows(qsizetype count, qsizetype activeCount, RowMaker make) {
    dropBuiltRows();
    make_ = std::move(make);
    count_ = count;
    header_->setCounts(count, activeCount);
    body_->setCurrentWidget(count == 0 ? static_cast<QWidget*>(emptyState_) : scroll_);
    placeRowsInView();
}

void RailPanelFrame::placeRowsInView() {
    if (!make_ || placing_) {
        return;
    }
    placing_ = true;
    // Twice at most: the first pass may measure the row height the second one places by.
    for (int pass = 0; pass < 2; ++pass) {
        if (count_ == 0) {
            break;
        }
        const int stride = stride_ > 0 ? stride_ : 40;
        const bool laidOut = scroll_->isVisible() && scroll_->viewport()->height() > 1;
        const int viewHeight = laidOut ? scroll_->viewport()->height() : unlaidViewHeight;
        const int top = std::max(0, scroll_->verticalScrollBar()->value() - listTopMargin);
        const qsizetype first = std::clamp<qsizetype>(top / stride - rowsAhead, 0, count_ - 1);
        const qsizetype last = std::clamp<qsizetype>(
            qsizetype(std::ceil(double(top + viewHeight) / stride)) + rowsAhead, first + 1, count_);
        const int measured = stride_;
        buildWindow(first, last);
        updateSpacers();
        if (stride_ == measured) {
            break;
        }
    }
    placing_ = false;
}

void RailPanelFrame::buildWindow(qsizetype first, qsizetype last) {
    const qsizetype builtEnd = first_ + built_.size();
    if (built_.isEmpty() || last <= first_ || first >= builtEnd) {
        dropBuiltRows();
        first_ = first;
    } else {
        while (first_ < first) {
            QWidget* old = built_.takeFirst();
            listLayout_->removeWidget(old);
            old->hide();
            old->deleteLater();
            ++first_;
        }
        while (first_ + built_.size() > last) {
            QWidget* old = built_.takeLast();
            listLayout_->removeWidget(old);
            old->hide();
            old->deleteLater();
        }
    }
    // Each row is shown as it is placed: a row left for the layout to show later is not counted in the
    // list's height meanwhile, and the scroll range would shrink under the view and move it.
    while (first_ > first) {
        --first_;
        QWidget* row = make_(first_);
        built_.prepend(row);
        listLayout_->insertWidget(1, row);
        row->show();
    }
    while (first_ + built_.size() < last) {
        QWidget* row = make_(first_ + built_.size());
        built_.append(row);
        listLayout_->insertWidget(int(built_.size()), row);
        row->show();
    }
    if (!built_.isEmpty()) {
        stride_ = built_.first()->sizeHint().height() + rowSpacing_;
    }
}

void RailPanelFrame::updateSpacers() {
    const int stride = make_ && stride_ > 0 ? stride_ : 0;
    const qsizetype after = count_ - first_ - built_.size();
    above_->changeSize(0, int(std::min<qsizetype>(first_ * stride, QWIDGETSIZE_MAX / 2)),
                       QSizePolicy::Minimum, QSizePolicy::Fixed);
    below_->changeSize(0, int(std::min<qsizetype>(after * stride, QWIDGETSIZE_MAX / 2)),
                       QSizePolicy::Minimum, QSizePolicy::Fixed);
    listLayout_->invalidate();
}
