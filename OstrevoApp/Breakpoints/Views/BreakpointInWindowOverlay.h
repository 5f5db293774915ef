#pragma once

#include "Breakpoints/BreakpointState.h"

#include <QSizeF>
#include <QWidget>

#include <functional>

class BreakpointBridge;
class BreakpointView;
struct BreakpointViewFactories;
class ProxyManager;
class WebSocketSessionManager;

namespace Platform {
class Scheduler;
class UserDefaults;
} // namespace Platform

// The dimmed layer over the main window that shows the editor of a paused exchange (BreakpointView) on a
// card, keeping outerMargin points free around it where there is room. The dimming takes the clicks meant for
// the window beneath; closing is left to the editor, or to Escape once nothing is paused.
class BreakpointInWindowOverlay : public QWidget {
    Q_OBJECT

public:
    // proxy may be null: the editor then reads no entries; webSockets may be null: no frames are followed.
    BreakpointInWindowOverlay(const BreakpointState& breakpoint, BreakpointBridge& bridge,
                              ProxyManager* proxy, WebSocketSessionManager* webSockets,
                              Platform::Scheduler& scheduler, Platform::UserDefaults& settings,
                              const BreakpointViewFactories& factories, std::function<void()> onDismiss,
                              qreal outerMargin, QWidget* parent = nullptr);

    // Never below 200 by 200; m free on each side where possible, at least 4 once the space exceeds 208.
    static QSizeF cardSize(const QSizeF& space, qreal outerMargin);

    const BreakpointState& breakpoint() const { return breakpoint_; }
    QWidget* card() const { return card_; }
    BreakpointView* editor() const;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    BreakpointState breakpoint_;
    std::function<void()> onDismiss_;
    qreal outerMargin_;
    QWidget* card_ = nullptr;
};
