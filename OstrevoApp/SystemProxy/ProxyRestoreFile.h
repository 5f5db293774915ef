#pragma once

#include "Platform/Json.h"

#include <QString>

#include <optional>
#include <string>

// The file that keeps the user's own proxy values between the first enable of a run and the restore, also
// across a crash. Owner-readable only; written whole or not at all.
class ProxyRestoreFile {
public:
    enum class State { absent, unreadable, present };

    explicit ProxyRestoreFile(QString path) : path_(std::move(path)) {}

    const QString& path() const { return path_; }
    bool exists() const;
    // The JSON object held; unreadable when it is not a JSON object.
    State read(Platform::Json::json& out) const;
    // The reason on failure.
    std::optional<QString> write(const Platform::Json::json& document) const;
    // Moves a file that cannot be read beside itself under a new name, so nothing in it is lost and the
    // next enable can keep the user's values again. The new path, or empty when it could not be moved.
    QString keepAside() const;
    void remove() const;
    // The saved settings when the file holds them for this backend. An unreadable file is kept aside and one kept
    // by another desktop is left alone; both are logged and give nothing.
    std::optional<Platform::Json::json> settingsFor(const std::string& backend) const;

private:
    QString path_;
};
