#include "Breakpoints/BreakpointQueueTexts.h"

QString BreakpointQueueTexts::methodText(const BreakpointState& state,
                                         const std::optional<TrafficEntry>& entry) {
    if (state.originalRequest) {
        return state.originalRequest->method;
    }
    if (entry) {
        return entry->request.method;
    }
    return QStringLiteral("\u2014");
}

QString BreakpointQueueTexts::primaryText(const BreakpointState& state,
                                          const std::optional<TrafficEntry>& entry) {
    const HttpRequest* request = state.originalRequest ? &*state.originalRequest
                                 : entry               ? &entry->request
                                                       : nullptr;
    if (!request) {
        return QStringLiteral("\u2014");
    }
    const QString path = request->path.isEmpty() ? QStringLiteral("\u2014") : request->path;
    if (path == QStringLiteral("\u2014") && !request->url.isEmpty()) {
        return request->url;
    }
    return path;
}

QString BreakpointQueueTexts::statusText(const BreakpointState& state,
                                         const std::optional<TrafficEntry>& entry) {
    if (entry && entry->response) {
        return QString::number(entry->response->statusCode);
    }
    if (state.originalResponse) {
        return QString::number(state.originalResponse->statusCode);
    }
    // A request paused before it was sent has no status yet; the row ends with its path.
    return QString();
}
