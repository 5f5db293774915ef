#include "ApiClient/Execution/RequestExecutor.h"

#include "CoreClient/CoreString.h"
#include "Platform/Json.h"
#include "Platform/MainThread.h"
#include "Platform/Scheduler.h"

#include "ostrevo_core.h"

#include <mutex>

using nlohmann::json;

namespace {

const QString kDecodeFailure =
    QStringLiteral("The data couldn\u2019t be read because it isn\u2019t in the correct format.");

// The member "error" when the text is an object carrying it as a string.
std::optional<QString> errorMember(const std::optional<json>& parsed) {
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    auto it = parsed->find("error");
    if (it == parsed->end() || !it->is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

RequestExecutor::RequestExecutor(Platform::Scheduler& scheduler, QObject* parent)
    : QObject(parent), scheduler_(scheduler) {
    initialize();
}

void RequestExecutor::initialize() {
    if (ostrevo_init_request_executor() == 0) {
        isInitialized_ = true;
        emit isInitializedChanged(true);
        return;
    }
    isInitialized_ = false;
    lastError_ = QStringLiteral("Failed to initialize request executor");
    emit lastErrorChanged();
}

void RequestExecutor::execute(const HttpRequest& request, quint64 timeoutSeconds, Completion completion) {
    if (!isInitialized_) {
        Platform::postMain(
            [completion = std::move(completion)] { completion(RequestError::notInitialized()); });
        return;
    }
    auto result = std::make_shared<std::optional<RequestResult>>();
    scheduler_.background(
        nullptr, [request, timeoutSeconds, result] { *result = executeWithCore(request, timeoutSeconds); },
        [completion = std::move(completion), result] { completion(std::move(**result)); });
}

RequestResult RequestExecutor::executeWithCore(const HttpRequest& request, quint64 timeoutSeconds) {
    std::string text;
    try {
        text = request.toJson().dump();
    } catch (const json::exception&) {
        return RequestError::serializationError(QStringLiteral("Failed to serialize request"));
    }
    const auto reply = takeCoreString(ostrevo_execute_request(text.c_str(), timeoutSeconds));
    if (!reply) {
        return RequestError::executionError(QStringLiteral("Failed to execute request"));
    }
    return interpretReply(*reply);
}

RequestResult RequestExecutor::interpretReply(const QByteArray& reply) {
    const std::optional<json> parsed = Platform::Json::parse(reply);
    if (reply.trimmed().startsWith('{')) {
        if (auto error = errorMember(parsed)) {
            return RequestError::fromCoreErrorText(*error);
        }
    }
    if (parsed) {
        if (auto response = HttpResponse::fromJson(*parsed)) {
            return *response;
        }
    }
    if (auto error = errorMember(parsed)) {
        return RequestError::executionError(*error);
    }
    return RequestError::serializationError(QStringLiteral("Failed to parse response: ") + kDecodeFailure);
}
