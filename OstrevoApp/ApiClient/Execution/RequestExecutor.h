#pragma once

#include "ApiClient/Execution/RequestError.h"
#include "Traffic/TrafficEntry.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <variant>

namespace Platform {
class Scheduler;
}

using RequestResult = std::variant<HttpResponse, RequestError>;

// Resends an HttpRequest through the core's own HTTP client. The core call blocks until the exchange ends, so
// it runs on a pool thread; the result comes back on the main thread. Published state lives on the main
// thread.
class RequestExecutor : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isInitialized READ isInitialized NOTIFY isInitializedChanged)
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY lastErrorChanged)

public:
    using Completion = std::function<void(RequestResult)>;

    // Initialises the core's executor at once (main thread).
    // Requests run in scheduler's background.
    explicit RequestExecutor(Platform::Scheduler& scheduler, QObject* parent = nullptr);

    bool isInitialized() const { return isInitialized_; }
    const std::optional<QString>& lastError() const { return lastError_; }
    QString lastErrorText() const { return lastError_.value_or(QString()); }

    // Main thread. Without a ready core executor answers notInitialized without calling the core.
    void execute(const HttpRequest& request, quint64 timeoutSeconds, Completion completion);

    // The exchange with the core itself, on the calling thread: encode, call, read the reply, release it.
    static RequestResult executeWithCore(const HttpRequest& request, quint64 timeoutSeconds);
    // The core's reply text to a response or a classified error.
    static RequestResult interpretReply(const QByteArray& reply);

signals:
    void isInitializedChanged(bool initialized);
    void lastErrorChanged();

private:
    void initialize();

    bool isInitialized_ = false;
    std::optional<QString> lastError_;
    Platform::Scheduler& scheduler_;
};
