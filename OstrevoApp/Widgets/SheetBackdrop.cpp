#include "Widgets/SheetBackdrop.h"

#include "Widgets/CoveredWidget.h"

#include <QDialog>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

QColor SheetBackdrop::dimColor() {
    return QColor(0, 0, 0, int(0.42 * 255));
}

SheetBackdrop* SheetBackdrop::present(QDialog* sheet) {
    if (SheetBackdrop* shown = of(sheet)) {
        shown->raise();
        sheet->raise();
        shown->focusSheet();
        return shown;
    }
    QWidget* owner = sheet->parentWidget();
    // A window that is not on screen has no room for a sheet: it opens on its own.
    if (!owner || !owner->window()->isVisible()) {
        sheet->open();
        return nullptr;
    }
    QWidget* window = owner->window();
    if (owner != window) {
        // The sheet now lives in the window, but it still belongs to its view: it goes with it.
        connect(owner, &QObject::destroyed, sheet, [sheet] { delete sheet; });
    }
    return new SheetBackdrop(sheet, window);
}

namespace {

const char* const keepClearProperty = "sheetBackdropKeepClear";

} // namespace

void SheetBackdrop::keepClearOf(QWidget* bar) {
    bar->setProperty(keepClearProperty, true);
}

SheetBackdrop* SheetBackdrop::of(const QDialog* sheet) {
    if (!sheet || !sheet->parentWidget() || sheet->isWindow()) {
        return nullptr;
    }
    const auto backdrops = sheet->parentWidget()->findChildren<SheetBackdrop*>(Qt::FindDirectChildrenOnly);
    for (SheetBackdrop* backdrop : backdrops) {
        if (backdrop->sheet_ == sheet && !backdrop->dismissed_) {
            return backdrop;
        }
    }
    return nullptr;
}

QDialog* SheetBackdrop::sheet() const {
    return sheet_;
}

SheetBackdrop::SheetBackdrop(QDialog* sheet, QWidget* window)
    : QWidget(window), sheet_(sheet), window_(window) {
    setObjectName(QStringLiteral("sheetBackdrop"));
    setAttribute(Qt::WA_NoMousePropagation);
    focusBefore_ = window->focusWidget();
    if (sheet->testAttribute(Qt::WA_Resized)) {
        chosenSize_ = sheet->size();
    }
    askedMinimum_ = sheet->minimumSize();
    for (QWidget* child : window->findChildren<QWidget*>()) {
        if (child->property(keepClearProperty).toBool()) {
            clearOf_ = child;
            break;
        }
    }
    // Disabled, the window beneath takes no focus, no Tab and no shortcut while the sheet is up.
    for (QObject* child : window->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget && widget != this && widget != sheet && !widget->isWindow() && widget->isEnabled()) {
            CoveredWidget::cover(widget);
            disabled_.append(widget);
        }
    }
    // Without its window flags the dialog is a child of the window; the card behind it is drawn here.
    sheet->setParent(window, sheet->windowFlags() & ~Qt::WindowType_Mask);
    sheet->setAutoFillBackground(false);
    setGeometry(window->rect());
    show();
    raise();
    place();
    sheet->show();
    sheet->raise();
    focusSheet();
    window->installEventFilter(this);
    sheet->installEventFilter(this);
    connect(sheet, &QObject::destroyed, this, &SheetBackdrop::dismiss);
}

void SheetBackdrop::place() {
    if (!sheet_) {
        return;
    }
    setGeometry(window_->rect());
    QRect area = window_->rect();
    if (clearOf_ && clearOf_->isVisible()) {
        area.setTop(clearOf_->mapTo(window_, QPoint(0, clearOf_->height())).y());
    }
    const QSize room(area.width() - 2 * windowMargin, area.height() - 2 * windowMargin);
    // A sheet never reaches past the window, whatever minimum it asks for on a larger screen; it gets its
    // minimum back when the window has room again.
    const QSize fitted = askedMinimum_.boundedTo(room.expandedTo(QSize(1, 1)));
    if (fitted != askedMinimum_ || minimumCapped_) {
        minimumCapped_ = fitted != askedMinimum_;
        sheet_->setMinimumSize(fitted);
    }
    QSize size = chosenSize_.isValid() ? chosenSize_ : sheet_->sizeHint();
    // The sheet's own minimum counts too: the frame is centred at the size the sheet will take.
    size = size.expandedTo(sheet_->minimumSizeHint()).expandedTo(sheet_->minimumSize());
    size = size.boundedTo(sheet_->maximumSize());
    size = size.boundedTo(room.expandedTo(QSize(1, 1)));
    QRect frame(QPoint(0, 0), size);
    frame.moveCenter(area.center());
    sheet_->setGeometry(frame);
    update();
}

void SheetBackdrop::focusSheet() {
    if (!sheet_) {
        return;
    }
    QWidget* target = sheet_->focusWidget();
    if (!target || !sheet_->isAncestorOf(target) || !target->isEnabled() || !target->isVisible()) {
        target = nullptr;
        for (QWidget* next = sheet_->nextInFocusChain(); next && next != sheet_;
             next = next->nextInFocusChain()) {
            if (sheet_->isAncestorOf(next) && next->isVisible() && next->isEnabled() &&
                (next->focusPolicy() & Qt::TabFocus)) {
                target = next;
                break;
            }
        }
    }
    (target ? target : static_cast<QWidget*>(sheet_))->setFocus(Qt::OtherFocusReason);
}

void SheetBackdrop::dismiss() {
    if (dismissed_) {
        return;
    }
    dismissed_ = true;
    window_->removeEventFilter(this);
    if (sheet_) {
        sheet_->removeEventFilter(this);
    }
    for (auto it = disabled_.crbegin(); it != disabled_.crend(); ++it) {
        if (QWidget* widget = *it) {
            CoveredWidget::uncover(widget);
        }
    }
    if (focusBefore_ && focusBefore_->isEnabled() && focusBefore_->isVisible()) {
        focusBefore_->setFocus(Qt::OtherFocusReason);
    }
    hide();
    deleteLater();
}

bool SheetBackdrop::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Resize) {
        place();
    } else if (watched == sheet_) {
        if (event->type() == QEvent::Hide) {
            dismiss();
        } else if (event->type() == QEvent::LayoutRequest && !chosenSize_.isValid()) {
            place();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SheetBackdrop::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), dimColor());
    if (!sheet_ || !sheet_->isVisible()) {
        return;
    }
    const QRectF card = QRectF(sheet_->geometry()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A soft shadow below the card, drawn here since a child has no compositor's.
    painter.setPen(Qt::NoPen);
    for (int ring = 6; ring >= 1; --ring) {
        QPainterPath shadow;
        shadow.addRoundedRect(card.adjusted(-ring, -ring + 4, ring, ring + 4), cardRadius + ring,
                              cardRadius + ring);
        painter.fillPath(shadow, QColor(0, 0, 0, 10));
    }
    QPainterPath path;
    path.addRoundedRect(card, cardRadius, cardRadius);
    painter.fillPath(path, palette().color(QPalette::Window));
    QColor border = palette().color(QPalette::WindowText);
    border.setAlphaF(0.14f);
    painter.setPen(QPen(border, 1));
    painter.drawPath(path);
}

void SheetBackdrop::mousePressEvent(QMouseEvent* event) {
    event->accept(); // the window beneath is out of reach while the sheet is up
}
