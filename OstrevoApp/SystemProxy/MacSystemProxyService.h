#pragma once

#include "SystemProxy/SystemProxyService.h"

class HelperToolManager;

// macOS: the web and secure web proxy of every enabled network service, set through the privileged helper
// or, failing that, networksetup as the user; read back through scutil and networksetup. Without a helper
// (none handed in) networksetup as the user does it.
class MacSystemProxyService : public SystemProxyService {
public:
    explicit MacSystemProxyService(HelperToolManager* helper = nullptr) : helper_(helper) {}

    bool isManaged() const override;
    bool usesPrivilegedHelper() const override { return true; }
    // ifconfig's en0, then en1.
    std::optional<std::pair<QString, QString>> networkAddress() override;
    QStringList listServices() override;
    bool checkStatus(const QString& host, const QString& port, const QString& primary) override;
    SystemProxyResult enable(const QString& host, const QString& port, const QString& primary) override;
    bool verify(const QString& host, const QString& port) override;
    bool restore(const QString& primary) override;

private:
    HelperToolManager* helper_;
};
