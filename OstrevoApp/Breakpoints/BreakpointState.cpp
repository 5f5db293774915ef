#include "Breakpoints/BreakpointState.h"

#include "Platform/Json.h"

using nlohmann::json;

namespace {

void setError(QString* error, const QString& text) {
    if (error) {
        *error = text;
    }
}

template <typename T> std::optional<T> optionalMessage(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_object()) {
        return std::nullopt;
    }
    return T::fromJson(*it);
}

} // namespace

std::optional<BreakpointStateInfo> BreakpointStateInfo::fromJson(const json& object, QString* error) {
    if (!object.is_object()) {
        setError(error, QStringLiteral("expected a JSON object for a paused exchange"));
        return std::nullopt;
    }
    BreakpointStateInfo info;
    for (const char* key : {"id", "entry_id", "stage"}) {
        auto value = Platform::Json::stringAt(object, key);
        if (!value) {
            setError(error, QStringLiteral("key \"%1\" missing or not a string").arg(QLatin1String(key)));
            return std::nullopt;
        }
        const QString text = QString::fromStdString(*value);
        if (key[0] == 'i') {
            info.id = text;
        } else if (key[0] == 'e') {
            info.entryId = text;
        } else {
            info.stage = text;
        }
    }
    info.originalRequest = optionalMessage<HttpRequest>(object, "original_request");
    info.modifiedRequest = optionalMessage<HttpRequest>(object, "modified_request");
    info.originalResponse = optionalMessage<HttpResponse>(object, "original_response");
    info.modifiedResponse = optionalMessage<HttpResponse>(object, "modified_response");
    return info;
}

std::optional<BreakpointStateInfo> BreakpointStateInfo::fromJsonText(const QByteArray& text, QString* error) {
    auto parsed = Platform::Json::parse(text);
    if (!parsed) {
        setError(error, QStringLiteral("the data is not valid JSON"));
        return std::nullopt;
    }
    return fromJson(*parsed, error);
}

std::optional<QList<BreakpointStateInfo>> BreakpointStateInfo::listFromJsonText(const QByteArray& text,
                                                                                QString* error) {
    auto parsed = Platform::Json::parse(text);
    if (!parsed) {
        setError(error, QStringLiteral("the data is not valid JSON"));
        return std::nullopt;
    }
    if (!parsed->is_array()) {
        setError(error, QStringLiteral("expected a JSON array of paused exchanges"));
        return std::nullopt;
    }
    QList<BreakpointStateInfo> infos;
    int index = 0;
    for (const auto& element : *parsed) {
        QString elementError;
        auto info = fromJson(element, &elementError);
        if (!info) {
            setError(error, QStringLiteral("element %1: %2").arg(index).arg(elementError));
            return std::nullopt;
        }
        infos.append(std::move(*info));
        ++index;
    }
    return infos;
}

BreakpointState BreakpointState::fromInfo(const BreakpointStateInfo& info) {
    BreakpointState state;
    state.id = info.id;
    state.entryId = info.entryId;
    state.stage =
        info.stage == QLatin1String("request") ? BreakpointStage::request : BreakpointStage::response;
    state.originalRequest = info.originalRequest;
    state.modifiedRequest = info.modifiedRequest;
    state.originalResponse = info.originalResponse;
    state.modifiedResponse = info.modifiedResponse;
    return state;
}

QList<BreakpointState> BreakpointState::fromInfos(const QList<BreakpointStateInfo>& infos) {
    QList<BreakpointState> states;
    states.reserve(infos.size());
    for (const auto& info : infos) {
        states.append(fromInfo(info));
    }
    return states;
}

QString breakpointStageText(BreakpointState::BreakpointStage stage) {
    return stage == BreakpointState::BreakpointStage::request ? QStringLiteral("request")
                                                              : QStringLiteral("response");
}

