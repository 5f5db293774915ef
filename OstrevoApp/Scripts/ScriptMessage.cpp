#include "Scripts/ScriptMessage.h"

#include "Platform/Json.h"

using nlohmann::json;

namespace {

std::optional<QMap<QString, QString>> readHeaders(const json& object) {
    auto it = object.find("headers");
    if (it == object.end() || !it->is_object()) {
        return std::nullopt;
    }
    QMap<QString, QString> headers;
    for (auto h = it->begin(); h != it->end(); ++h) {
        if (!h->is_string()) {
            return std::nullopt;
        }
        headers.insert(QString::fromStdString(h.key()), QString::fromStdString(h->get<std::string>()));
    }
    return headers;
}

json headersJson(const QMap<QString, QString>& headers) {
    json out = json::object();
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it) {
        out[it.key().toStdString()] = it.value().toStdString();
    }
    return out;
}

} // namespace

std::optional<JSRequest> ScriptMessage::readRequest(const QString& text) {
    auto parsed = Platform::Json::parse(text.toUtf8());
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    auto url = Platform::Json::stringAt(*parsed, "url");
    auto method = Platform::Json::stringAt(*parsed, "method");
    auto body = Platform::Json::stringAt(*parsed, "body");
    auto headers = readHeaders(*parsed);
    if (!url || !method || !body || !headers) {
        return std::nullopt;
    }
    return JSRequest{QString::fromStdString(*url), QString::fromStdString(*method), std::move(*headers),
                     QString::fromStdString(*body)};
}

std::optional<JSResponse> ScriptMessage::readResponse(const QString& text) {
    auto parsed = Platform::Json::parse(text.toUtf8());
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    auto status = Platform::Json::intAt(*parsed, "statusCode");
    auto body = Platform::Json::stringAt(*parsed, "body");
    auto headers = readHeaders(*parsed);
    if (!status || !body || !headers) {
        return std::nullopt;
    }
    return JSResponse{*status, std::move(*headers), QString::fromStdString(*body)};
}

std::string ScriptMessage::writeRequest(const JSRequest& request) {
    json out = json::object();
    out["url"] = request.url.toStdString();
    out["method"] = request.method.toStdString();
    out["headers"] = headersJson(request.headers);
    out["body"] = request.body.toStdString();
    return Platform::Json::dump(out);
}

std::string ScriptMessage::writeResponse(const JSResponse& response) {
    json out = json::object();
    out["statusCode"] = response.statusCode;
    out["headers"] = headersJson(response.headers);
    out["body"] = response.body.toStdString();
    return Platform::Json::dump(out);
}
