#include "Breakpoints/Views/BreakpointInWindowOverlay.h"

#include "Breakpoints/BreakpointBridge.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The card: stand-in for the paused-exchange editor, with the two ways out the core needs to release the
// exchange (send it on unchanged, or abort it), so a paused client is never left hanging.
class BreakpointCard : public QWidget {
public:
    BreakpointCard(const BreakpointState& state, BreakpointBridge& bridge, std::function<void()> onDismiss,
                   QWidget* parent)
        : QWidget(parent) {
        setObjectName(QStringLiteral("breakpointCard"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(28, 24, 28, 20);
        layout->setSpacing(10);
        const bool isRequest = state.stage == BreakpointState::BreakpointStage::request;
        auto* title = new QLabel(isRequest ? QStringLiteral("Breakpoint editor \u2014 paused request")
                                           : QStringLiteral("Breakpoint editor \u2014 paused response"),
                                 this);
        QFont font = title->font();
        font.setPointSizeF(font.pointSizeF() * 1.3);
        font.setWeight(QFont::DemiBold);
        title->setFont(font);
        layout->addWidget(title);
        QString summary;
        if (state.originalRequest) {
            summary = state.originalRequest->method + QLatin1Char(' ') + state.originalRequest->url;
        }
        if (!isRequest && state.originalResponse) {
            summary += QStringLiteral("\n%1 %2")
                           .arg(state.originalResponse->statusCode)
                           .arg(state.originalResponse->statusText);
        }
        auto* detail = new QLabel(summary, this);
        detail->setWordWrap(true);
        detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(detail);
        auto* note = new QLabel(QStringLiteral("Editing paused exchanges is not available yet."), this);
        note->setForegroundRole(QPalette::PlaceholderText);
        layout->addWidget(note);
        layout->addStretch(1);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto* abort = new QPushButton(QStringLiteral("Abort"), this);
        auto* execute = new QPushButton(QStringLiteral("Execute"), this);
        execute->setDefault(true);
        buttons->addWidget(abort);
        buttons->addWidget(execute);
        layout->addLayout(buttons);
        const QString id = state.id;
        connect(abort, &QPushButton::clicked, this, [&bridge, id, onDismiss] {
            bridge.abortBreakpoint(id);
            if (onDismiss)
                onDismiss();
        });
        connect(execute, &QPushButton::clicked, this, [&bridge, state, onDismiss] {
            if (state.stage == BreakpointState::BreakpointStage::request && state.originalRequest) {
                bridge.executeRequestBreakpoint(state.id, *state.originalRequest);
            } else if (state.originalResponse) {
                bridge.executeResponseBreakpoint(state.id, *state.originalResponse);
            }
            if (onDismiss)
                onDismiss();
        });
    }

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
};

} // namespace

BreakpointInWindowOverlay::BreakpointInWindowOverlay(const BreakpointState& breakpoint,
                                                     BreakpointBridge& bridge,
                                                     std::function<void()> onDismiss, qreal outerMargin,
                                                     QWidget* parent)
    : QWidget(parent), breakpoint_(breakpoint), onDismiss_(std::move(onDismiss)), outerMargin_(outerMargin) {
    setObjectName(QStringLiteral("breakpointOverlay"));
    setAttribute(Qt::WA_NoMousePropagation);
    card_ = new BreakpointCard(breakpoint_, bridge, onDismiss_, this);
    auto* shadow = new QGraphicsDropShadowEffect(card_);
    shadow->setBlurRadius(28);
    shadow->setOffset(0, 14);
    shadow->setColor(QColor(0, 0, 0, int(0.4 * 255)));
    card_->setGraphicsEffect(shadow);
}

QSizeF BreakpointInWindowOverlay::cardSize(const QSizeF& space, qreal m) {
    const qreal w = std::min(std::max(space.width() - 2 * m, 200.0), std::max(space.width() - 8, 200.0));
    const qreal h = std::min(std::max(space.height() - 2 * m, 200.0), std::max(space.height() - 8, 200.0));
    return {w, h};
}

void BreakpointInWindowOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, int(0.42 * 255)));
}

void BreakpointInWindowOverlay::resizeEvent(QResizeEvent*) {
    const QSizeF size = cardSize(QSizeF(this->size()), outerMargin_);
    const QPointF topLeft((width() - size.width()) / 2, (height() - size.height()) / 2);
    card_->setGeometry(QRectF(topLeft, size).toRect());
}
