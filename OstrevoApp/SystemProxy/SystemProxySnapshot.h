#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The user's own web and secure web proxy settings, kept in a file between the first enable of a run and the
// restore at quit. Both calls run the network tools on the calling thread.
class SystemProxySnapshot {
public:
    // Keeps the settings of each service unless a snapshot is already kept; the reason on failure.
    static std::optional<QString> saveIfNone(const QStringList& services);
    // Puts back what the snapshot holds, or without one turns off only proxies pointing at the local proxy.
    // True when everything was put back.
    static bool restore(const QString& primary);
};
