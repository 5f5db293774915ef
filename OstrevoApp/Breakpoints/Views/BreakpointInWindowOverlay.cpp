#include "Breakpoints/Views/BreakpointInWindowOverlay.h"

#include "Breakpoints/BreakpointBridge.h"
#include "Breakpoints/Views/BreakpointView.h"
#include "Widgets/SheetBackdrop.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

// The rounded card that carries the editor.
class BreakpointCard : public QWidget {
public:
    BreakpointCard(const BreakpointState& state, BreakpointBridge& bridge, ProxyManager* proxy,
                   WebSocketSessionManager* webSockets, Platform::Scheduler& scheduler,
                   Platform::UserDefaults& settings, const BreakpointViewFactories& factories,
                   std::function<void()> onDismiss, QWidget* parent)
        : QWidget(parent) {
        setObjectName(QStringLiteral("breakpointCard"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(1, 1, 1, 1);
        editor_ = new BreakpointView(state, bridge, proxy, webSockets, scheduler, settings,
                                     std::move(onDismiss), factories, this);
        // The card is sized by the overlay; the editor fills whatever it gets.
        editor_->setMinimumSize(0, 0);
        layout->addWidget(editor_);
    }

    BreakpointView* editor() const { return editor_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        painter.fillPath(path, palette().color(QPalette::Window));
        QColor border = palette().color(QPalette::WindowText);
        border.setAlphaF(0.12);
        painter.setPen(QPen(border, 1));
        painter.drawPath(path);
    }

private:
    BreakpointView* editor_ = nullptr;
};

} // namespace

BreakpointInWindowOverlay::BreakpointInWindowOverlay(
    const BreakpointState& breakpoint, BreakpointBridge& bridge, ProxyManager* proxy,
    WebSocketSessionManager* webSockets, Platform::Scheduler& scheduler, Platform::UserDefaults& settings,
    const BreakpointViewFactories& factories, std::function<void()> onDismiss, qreal outerMargin,
    QWidget* parent)
    : QWidget(parent), breakpoint_(breakpoint), onDismiss_(std::move(onDismiss)), outerMargin_(outerMargin) {
    setObjectName(QStringLiteral("breakpointOverlay"));
    setAttribute(Qt::WA_NoMousePropagation);
    card_ = new BreakpointCard(breakpoint_, bridge, proxy, webSockets, scheduler, settings, factories,
                               onDismiss_, this);
    auto* shadow = new QGraphicsDropShadowEffect(card_);
    shadow->setBlurRadius(28);
    shadow->setOffset(0, 14);
    shadow->setColor(QColor(0, 0, 0, int(0.4 * 255)));
    card_->setGraphicsEffect(shadow);

    // With nothing paused the editor offers no button at all; Escape must still get the user out. While
    // something is paused Escape is left to the editor, so it never drops a pause by accident.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    const auto refreshEscape = [escape, &bridge] {
        escape->setEnabled(bridge.activeBreakpoints().isEmpty());
    };
    refreshEscape();
    connect(&bridge, &BreakpointBridge::activeBreakpointsChanged, escape, refreshEscape);
    connect(escape, &QShortcut::activated, this, [this] {
        if (onDismiss_) {
            onDismiss_();
        }
    });
}

BreakpointView* BreakpointInWindowOverlay::editor() const {
    return static_cast<BreakpointCard*>(card_)->editor();
}

QSizeF BreakpointInWindowOverlay::cardSize(const QSizeF& space, qreal m) {
    const qreal w = std::min(std::max(space.width() - 2 * m, 200.0), std::max(space.width() - 8, 200.0));
    const qreal h = std::min(std::max(space.height() - 2 * m, 200.0), std::max(space.height() - 8, 200.0));
    return {w, h};
}

void BreakpointInWindowOverlay::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The window beneath is disabled and keeps no focus: the keys (Return executes, Ctrl+A aborts) belong to
    // the paused exchange from the moment it shows, without a click into the card first.
    editor()->takeKeyboardFocus();
}

void BreakpointInWindowOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), SheetBackdrop::dimColor());
}

void BreakpointInWindowOverlay::resizeEvent(QResizeEvent*) {
    const QSizeF size = cardSize(QSizeF(this->size()), outerMargin_);
    const QPointF topLeft((width() - size.width()) / 2, (height() - size.height()) / 2);
    card_->setGeometry(QRectF(topLeft, size).toRect());
}
