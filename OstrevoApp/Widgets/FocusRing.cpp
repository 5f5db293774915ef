#include "Widgets/FocusRing.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>

FocusRing* FocusRing::install(QWidget* window) {
    if (FocusRing* existing = of(window)) {
        return existing;
    }
    return new FocusRing(window);
}

FocusRing* FocusRing::of(const QWidget* window) {
    return window ? window->findChild<FocusRing*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

FocusRing::FocusRing(QWidget* window) : QWidget(window) {
    setObjectName(QStringLiteral("focusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
    follow(QApplication::focusWidget());
}

void FocusRing::follow(QWidget* widget) {
    QWidget* window = parentWidget();
    const bool inWindow = widget && widget != window && window->isAncestorOf(widget) && widget != this;
    for (const QPointer<QWidget>& w : std::as_const(watched_)) {
        if (w) {
            w->removeEventFilter(this);
        }
    }
    watched_.clear();
    target_ = inWindow ? widget : nullptr;
    if (!target_) {
        hide();
        return;
    }
    // A control moves with every ancestor that scrolls or is laid out anew.
    for (QWidget* w = target_; w && w != window; w = w->parentWidget()) {
        w->installEventFilter(this);
        watched_.append(w);
    }
    place();
}

void FocusRing::place() {
    if (!target_ || !target_->isVisible()) {
        hide();
        return;
    }
    setGeometry(QRect(target_->mapTo(parentWidget(), QPoint(0, 0)), target_->size()));
    raise();
    show();
    update();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ZOrderChange:
        if (watched != this) {
            place();
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void FocusRing::paintEvent(QPaintEvent*) {
    if (!target_) {
        return;
    }
    QPainter p(this);
    // Only what shows of the control: a row half scrolled out of its list keeps its ring inside the list.
    QRect visible = target_->rect();
    for (QWidget* w = target_->parentWidget(); w && w != parentWidget(); w = w->parentWidget()) {
        visible &= QRect(target_->mapFrom(w, QPoint(0, 0)), w->size());
    }
    if (visible.isEmpty()) {
        return;
    }
    p.setClipRect(visible);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette().color(QPalette::Active, QPalette::Highlight), thickness);
    p.setPen(pen);
    const qreal inset = thickness / 2.0;
    const QRectF ring = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    const qreal r = std::min<qreal>(radius, std::min(ring.width(), ring.height()) / 2);
    p.drawRoundedRect(ring, r, r);
}
