#pragma once

#include "Platform/NetworkInterfaces.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

struct SystemProxyResult {
    bool success = false;
    std::optional<QString> message;
};

// The machine's own proxy setting, however this desktop keeps it. Every call but isManaged and the names
// blocks while tools run: call them on a worker.
class SystemProxyService {
public:
    virtual ~SystemProxyService() = default;

    // False where nothing here sets a system proxy: the user points apps at the proxy by hand.
    virtual bool isManaged() const = 0;
    // Whether enabling goes through the privileged helper (which then has to be installed first).
    virtual bool usesPrivilegedHelper() const { return false; }
    // The address devices on this machine's network reach it at, and the log line that announces it.
    virtual std::optional<std::pair<QString, QString>> networkAddress() {
        if (auto address = Platform::primaryAddress()) {
            return std::pair{*address, QStringLiteral("[SystemProxy] ✅ Detected network IP: ")};
        }
        return std::nullopt;
    }
    // What the proxy is set on, in the system's own names (network services, the desktop's settings).
    virtual QStringList listServices() = 0;
    // Both the web and the secure web proxy point at host:port.
    virtual bool checkStatus(const QString& host, const QString& port, const QString& primary) = 0;
    // Keeps the user's values first (unless kept already), then points every relevant setting at host:port
    // and verifies by reading back.
    virtual SystemProxyResult enable(const QString& host, const QString& port, const QString& primary) = 0;
    virtual bool verify(const QString& host, const QString& port) = 0;
    // Puts back exactly what enable kept; without kept values only settings pointing at the local proxy are
    // turned off. True when everything went back.
    virtual bool restore(const QString& primary) = 0;
};
