#pragma once

#include <QMetaType>
#include <QString>

#include <optional>

// The app group, and optionally one of its hosts, picked in the All-apps outline.
struct AppGroupFilter {
    QString appName;
    std::optional<QString> host;

    bool operator==(const AppGroupFilter& other) const = default;
};

Q_DECLARE_METATYPE(AppGroupFilter)
