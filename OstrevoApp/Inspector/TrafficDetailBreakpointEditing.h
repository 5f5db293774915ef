#pragma once

#include "Inspector/Binding.h"
#include "Traffic/TrafficEntry.h"

#include <QString>
#include <optional>

// The paused-exchange editor's bindings that switch the inspector into editing. The inspector owns this
// seam; the breakpoint editor fills it in.
struct TrafficDetailBreakpointEditing {
    enum class Stage { request, response };

    Stage stage = Stage::request;
    Binding<HttpRequest> request;
    Binding<std::optional<HttpResponse>> response;
    Binding<QString> requestBodyText;
    Binding<QString> responseBodyText;
    Binding<QString> responseStatusCodeText;
    Binding<QString> responseRawText;

    bool editsRequest() const { return stage == Stage::request; }
    bool editsResponse() const { return stage == Stage::response; }
};

// A binding to the paused response while one is held; none otherwise. A read after the owner dropped the
// response returns the last response it held, so a view drawn in between never fails.
std::optional<Binding<HttpResponse>>
pausedResponseBinding(const std::optional<TrafficDetailBreakpointEditing>& editing);
inline std::optional<Binding<HttpResponse>>
editedResponseBinding(const std::optional<TrafficDetailBreakpointEditing>& editing) {
    return pausedResponseBinding(editing);
}
