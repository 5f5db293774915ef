#pragma once

#include "ApiClient/Execution/RequestExecutor.h"

#include <QObject>

#include <functional>

// The transport of the API client's Send; the pipeline's tests put a fake in its place.
class CurlRunner {
public:
    using Completion = std::function<void(RequestResult)>;

    virtual ~CurlRunner() = default;
    // Main thread. completion runs on the main thread, and not at all once context is destroyed.
    virtual void execute(const HttpRequest& request, quint64 timeoutSeconds, const QObject* context,
                         Completion completion) = 0;
};
