#include "Inspector/Views/TrafficDetailViewInline.h"

#include "Platform/Scheduler.h"
#include "Inspector/Views/DividerHandle.h"
#include "Inspector/Views/RequestPane.h"
#include "Inspector/Views/ResponsePane.h"
#include "Platform/UserDefaults.h"
#include "WebSocket/Views/WebSocketFrameView.h"

#include <QEvent>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

QString storedTab(const Platform::UserDefaults& settings, const QString& key, const QString& fallback) {
    const QVariant value = settings.value(key);
    return value.isValid() ? value.toString() : fallback;
}

} // namespace

TrafficDetailViewInline::TrafficDetailViewInline(Inputs inputs, Platform::Scheduler& scheduler,
                                                 Platform::UserDefaults& settings, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), scheduler_(scheduler),
      model_(inputs_.reader, inputs_.currentEntryId, scheduler) {
    setObjectName(QStringLiteral("TrafficDetailViewInline"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    layout->addWidget(stack_);

    split_ = new QWidget(stack_);
    split_->setObjectName(QStringLiteral("inspectorSplit"));
    rule_ = new QWidget(split_);
    rule_->setAutoFillBackground(true);
    rule_->setBackgroundRole(QPalette::Mid);
    requestPane_ = new RequestPane(
        model_, storedTab(settings, QStringLiteral("lastSelectedRequestDetailTab"), QStringLiteral("Header")),
        scheduler, settings, inputs_.bodyViews.requestBody,
        [this] {
            const TrafficEntry entry = model_.effectiveEntry();
            if (inputs_.openInApiClient) {
                inputs_.openInApiClient(entry.request, entry.host, entry.scheme);
            }
        },
        split_);
    handle_ = new DividerHandle(split_);
    responsePane_ = new ResponsePane(
        model_, storedTab(settings, QStringLiteral("lastSelectedResponseDetailTab"), QStringLiteral("Body")),
        inputs_.interception, scheduler, settings, inputs_.bodyViews.responseBody, split_);
    handle_->onDragStart = [this] { dragStartPosition_ = dividerPosition_; };
    handle_->onDrag = [this](double travel) {
        dividerPosition_ = dividerAfterDrag(dragStartPosition_, travel, split_->width());
        layoutSplit();
    };
    stack_->addWidget(split_);
    split_->installEventFilter(this);
    connect(&model_, &TrafficDetailModel::changed, this, &TrafficDetailViewInline::refreshMode);
}

QWidget* TrafficDetailViewInline::makeWebSocketView(const TrafficEntry& entry, QWidget* parent) {
    return new WebSocketFrameView(entry, *inputs_.webSockets, scheduler_, parent);
}

bool TrafficDetailViewInline::showsWebSocketView() const {
    return webSocketView_ && stack_->currentWidget() == webSocketView_;
}

void TrafficDetailViewInline::setEntry(const TrafficEntry& entry) {
    model_.setEntry(entry);
}

void TrafficDetailViewInline::setResponseFromBreakpoint(std::optional<HttpResponse> response) {
    model_.setResponseFromBreakpoint(std::move(response));
}

void TrafficDetailViewInline::setBreakpointEditing(std::optional<TrafficDetailBreakpointEditing> editing) {
    model_.setBreakpointEditing(std::move(editing));
}

void TrafficDetailViewInline::refreshMode() {
    const TrafficEntry entry = model_.effectiveEntry();
    if (entry.isWebSocket && inputs_.webSockets) {
        if (!webSocketView_ || webSocketEntryId_ != entry.id) {
            if (webSocketView_) {
                webSocketView_->deleteLater();
            }
            webSocketView_ = makeWebSocketView(entry, stack_);
            webSocketEntryId_ = entry.id;
            stack_->addWidget(webSocketView_);
        }
        stack_->setCurrentWidget(webSocketView_);
    } else {
        stack_->setCurrentWidget(split_);
    }
}

bool TrafficDetailViewInline::eventFilter(QObject* watched, QEvent* event) {
    if (watched == split_ && event->type() == QEvent::Resize) {
        layoutSplit();
    }
    return QWidget::eventFilter(watched, event);
}

void TrafficDetailViewInline::layoutSplit() {
    // The panes share what the space, rule and handle leave.
    const int width = split_->width() - 15 - 1 - DividerHandle::kWidth;
    const int height = split_->height();
    // Too narrow for both panes side by side (a small screen with the first-run guide open): rather than cut
    // the response off, the request stands above it, each across the whole width.
    const bool stacked = width < 2 * kPaneMinWidth;
    handle_->setVisible(!stacked);
    if (stacked) {
        const int top = height / 2;
        requestPane_->setGeometry(0, 0, split_->width(), top);
        rule_->setGeometry(0, top, split_->width(), 1);
        responsePane_->setGeometry(0, top + 1, split_->width(), height - top - 1);
        return;
    }
    int x = 15;
    rule_->setGeometry(x, 0, 1, height);
    x += 1;
    const int requestWidth = std::max(int(width * dividerPosition_), kPaneMinWidth);
    requestPane_->setGeometry(x, 0, requestWidth, height);
    x += requestWidth;
    handle_->setGeometry(x, 0, DividerHandle::kWidth, height);
    x += DividerHandle::kWidth;
    const int responseWidth = std::max(int(width * (1.0 - dividerPosition_)), kPaneMinWidth);
    responsePane_->setGeometry(x, 0, responseWidth, height);
}
