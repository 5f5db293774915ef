#pragma once

#include "Inspector/InspectorBodyViews.h"
#include "Inspector/TrafficDetailModel.h"

#include <QWidget>
#include <functional>

class DividerHandle;
class EntryReader;
namespace Platform {
class Scheduler;
class UserDefaults;
} // namespace Platform
class QStackedWidget;
class RequestPane;
class ResponsePane;
class HostInterception;
class WebSocketSessionManager;

// The inspector of one captured exchange: a 15 px space and a rule, the request pane, the divider handle and
// the response pane, each pane at least 300 px wide. WebSocket exchanges hand the whole area to the frame
// view. The last chosen tabs are read from the settings when the inspector is made.
class TrafficDetailViewInline : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        const EntryReader* reader = nullptr; // null: nothing is read; else it outlives the inspector
        TrafficDetailModel::CurrentEntryId currentEntryId;
        HostInterception* interception = nullptr;
        // The API client's entry point for a captured request.
        std::function<void(const HttpRequest&, const QString& host, const QString& scheme)> openInApiClient;
        // Where a WebSocket exchange's frames are followed; null: its request and response are shown.
        WebSocketSessionManager* webSockets = nullptr;
        // What the Body tabs are built from.
        InspectorBodyViews bodyViews = InspectorBodyViews::textViews();
    };

    // The last chosen tabs are kept in settings.
    TrafficDetailViewInline(Inputs inputs, Platform::Scheduler& scheduler, Platform::UserDefaults& settings,
                            QWidget* parent = nullptr);

    void setEntry(const TrafficEntry& entry);
    void setResponseFromBreakpoint(std::optional<HttpResponse> response);
    void setBreakpointEditing(std::optional<TrafficDetailBreakpointEditing> editing);

    TrafficDetailModel& model() { return model_; }
    RequestPane* requestPane() const { return requestPane_; }
    ResponsePane* responsePane() const { return responsePane_; }
    DividerHandle* dividerHandle() const { return handle_; }
    double dividerPosition() const { return dividerPosition_; }
    bool showsWebSocketView() const;

    // Where the WebSocket frame view is made: a new one per entry, so it polls that entry.
    QWidget* makeWebSocketView(const TrafficEntry& entry, QWidget* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutSplit();
    void refreshMode();

    Inputs inputs_;
    Platform::Scheduler& scheduler_;
    TrafficDetailModel model_;
    QStackedWidget* stack_ = nullptr;
    QWidget* split_ = nullptr;
    QWidget* rule_ = nullptr;
    RequestPane* requestPane_ = nullptr;
    DividerHandle* handle_ = nullptr;
    ResponsePane* responsePane_ = nullptr;
    QWidget* webSocketView_ = nullptr;
    QString webSocketEntryId_;
    double dividerPosition_ = 0.5;
    double dragStartPosition_ = 0.5;
};
