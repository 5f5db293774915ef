#include "Traffic/TrafficRowHeaders.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cctype>

namespace {

constexpr std::array<std::string_view, 6> requestNames{"content-type", "accept", "user-agent",
                                                        "x-app-name", "app-name", "x-client-name"};

std::string_view lowered(std::string_view name, std::array<char, 64>& buffer) {
    if (name.size() > buffer.size()) {
        return {};
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        buffer[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
    }
    return {buffer.data(), name.size()};
}

} // namespace

namespace TrafficRowHeaders {

bool keepsRequestHeader(std::string_view name) {
    std::array<char, 64> buffer{};
    const std::string_view lower = lowered(name, buffer);
    if (lower.empty()) {
        // Longer than any kept name, but a GraphQL marker may be long.
        return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))
            .contains(QLatin1String("graphql"), Qt::CaseInsensitive);
    }
    for (std::string_view kept : requestNames) {
        if (lower == kept) {
            return true;
        }
    }
    return lower.find("graphql") != std::string_view::npos || lower.starts_with("x-apollo-");
}

bool keepsResponseHeader(std::string_view name) {
    std::array<char, 64> buffer{};
    return lowered(name, buffer) == "content-type";
}

bool keepsRequestHeader(QStringView name) {
    const QByteArray utf8 = name.toUtf8();
    return keepsRequestHeader(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

bool keepsResponseHeader(QStringView name) {
    const QByteArray utf8 = name.toUtf8();
    return keepsResponseHeader(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

} // namespace TrafficRowHeaders
