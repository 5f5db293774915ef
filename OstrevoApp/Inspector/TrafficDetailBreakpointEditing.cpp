#include "Inspector/TrafficDetailBreakpointEditing.h"

std::optional<Binding<HttpResponse>>
pausedResponseBinding(const std::optional<TrafficDetailBreakpointEditing>& editing) {
    if (!editing || !editing->response) {
        return std::nullopt;
    }
    std::optional<HttpResponse> current = editing->response.get();
    if (!current) {
        return std::nullopt;
    }
    auto last = std::make_shared<HttpResponse>(*current);
    Binding<HttpResponse> binding;
    binding.notifier = editing->response.notifier;
    binding.get = [source = editing->response, last] {
        if (std::optional<HttpResponse> now = source.get()) {
            *last = *now;
        }
        return *last;
    };
    binding.set = [source = editing->response, last](const HttpResponse& value) {
        *last = value;
        source.set(std::optional<HttpResponse>(value));
    };
    return binding;
}
