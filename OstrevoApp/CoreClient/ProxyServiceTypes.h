#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// The core's answer to the VPN check.
struct VpnStatus {
    bool isActive = false;
    std::optional<QString> vpnType;
    std::optional<QString> interface;
    std::optional<QString> warning;

    static std::optional<VpnStatus> fromJson(const nlohmann::json& object);
    bool operator==(const VpnStatus& other) const = default;
};

// The core's display decoding of an entry's response body.
struct DecodedBody {
    QString label;
    QString text;
    bool isJson = false;
    bool isBinary = false;

    static std::optional<DecodedBody> fromJson(const nlohmann::json& object);
    bool operator==(const DecodedBody& other) const = default;
};
