#include "Widgets/FocusRing.h"

#include "Widgets/ReadableColor.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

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
    // Focus that leaves for nothing or another window takes the ring away; where it lands decides the
    // FocusIn below.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (!now || !parentWidget()->isAncestorOf(now)) {
            follow(nullptr);
        }
    });
    qApp->installEventFilter(this);
}

void FocusRing::follow(QWidget* widget) {
    QWidget* window = parentWidget();
    const bool inWindow = widget && widget != window && window->isAncestorOf(widget) && widget != this;
    target_ = inWindow ? widget : nullptr;
    place();
}

void FocusRing::place() {
    if (!target_ || !target_->isVisible()) {
        hide();
        return;
    }
    // Room for the outer ring around the control.
    setGeometry(QRect(target_->mapTo(parentWidget(), QPoint(0, 0)), target_->size())
                    .adjusted(-outside, -outside, outside, outside));
    raise();
    show();
    update();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn && watched->isWidgetType()) {
        // As browsers do: a ring for focus the keyboard moved, none for a click or a window coming forward.
        switch (static_cast<QFocusEvent*>(event)->reason()) {
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
        case Qt::ShortcutFocusReason:
            follow(static_cast<QWidget*>(watched));
            break;
        default:
            follow(nullptr);
            break;
        }
        return false;
    }
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ZOrderChange:
        // The application's filter sees every widget's moves; only the control's and its ancestors' count.
        if (watched != this && target_ &&
            (watched == target_ ||
             watched->isWidgetType() && static_cast<QWidget*>(watched)->isAncestorOf(target_))) {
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
    // Only what shows of the control and the room around it: a row half scrolled out of its list keeps its
    // ring inside the list.
    const QPoint origin(outside, outside);
    QRect visible = rect();
    for (QWidget* w = target_->parentWidget(); w && w != parentWidget(); w = w->parentWidget()) {
        visible &= QRect(target_->mapFrom(w, QPoint(0, 0)) + origin, w->size());
    }
    if (visible.isEmpty()) {
        return;
    }
    p.setClipRect(visible);
    p.setRenderHint(QPainter::Antialiasing);
    // Two tones, as the focus indicators that must show on any fill are drawn: the accent, at 3 : 1 on the
    // window, outside the control and again inside it, with a band of the window colour between that stands
    // out from an accent-filled control.
    const QColor window = palette().color(QPalette::Active, QPalette::Window);
    // 3 : 1 on the window and on the grey fill of a plain control alike.
    QColor tint = palette().color(QPalette::Active, QPalette::WindowText);
    tint.setAlphaF(0.16f);
    const QColor accent = ReadableColor::shadeOn(
        ReadableColor::shadeOn(palette().color(QPalette::Active, QPalette::Highlight), window, 3.0),
        ReadableColor::over(tint, window), 3.0);
    const QRectF control = QRectF(rect()).adjusted(outside, outside, -outside, -outside);
    const auto ring = [&](qreal offset, const QColor& colour) {
        const QRectF path = control.adjusted(offset, offset, -offset, -offset);
        if (path.width() <= 0 || path.height() <= 0) {
            return;
        }
        const qreal r = std::clamp<qreal>(radius - offset, 0, std::min(path.width(), path.height()) / 2);
        p.setPen(QPen(colour, thickness));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(path, r, r);
    };
    ring(-thickness / 2.0 - 1, accent);
    ring(thickness / 2.0, window);
    ring(thickness * 1.5, accent);
}
