#include "Settings/UpstreamProxyConfig.h"

#include <nlohmann/json.hpp>

QByteArray UpstreamProxyConfig::toJson() const {
    nlohmann::ordered_json object;
    object["enabled"] = enabled;
    object["host"] = host.toStdString();
    object["port"] = static_cast<int64_t>(port);
    object["username"] = username.toStdString();
    object["password"] = password.toStdString();
    object["bypassHosts"] = bypassHosts.toStdString();
    return QByteArray::fromStdString(object.dump());
}

std::optional<UpstreamProxyConfig> UpstreamProxyConfig::fromJson(const QByteArray& bytes) {
    const nlohmann::json object =
        nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (!object.is_object()) {
        return std::nullopt;
    }
    auto text = [&object](const char* key) -> std::optional<QString> {
        auto it = object.find(key);
        if (it == object.end() || !it->is_string()) {
            return std::nullopt;
        }
        return QString::fromStdString(it->get<std::string>());
    };
    auto enabled = object.find("enabled");
    auto port = object.find("port");
    if (enabled == object.end() || !enabled->is_boolean() || port == object.end() ||
        !port->is_number_integer()) {
        return std::nullopt;
    }
    // A port beyond int64 arrives as unsigned and is not a port anyone typed.
    if (port->is_number_unsigned() && port->get<uint64_t>() > uint64_t(INT64_MAX)) {
        return std::nullopt;
    }
    auto host = text("host");
    auto username = text("username");
    auto password = text("password");
    auto bypass = text("bypassHosts");
    if (!host || !username || !password || !bypass) {
        return std::nullopt;
    }
    UpstreamProxyConfig config;
    config.enabled = enabled->get<bool>();
    config.host = *host;
    config.port = port->get<int64_t>();
    config.username = *username;
    config.password = *password;
    config.bypassHosts = *bypass;
    return config;
}

bool UpstreamProxyConfig::isUsable() const {
    return enabled && !host.trimmed().isEmpty() && port >= 1 && port <= 65535;
}
