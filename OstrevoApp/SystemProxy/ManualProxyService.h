#pragma once

#include "SystemProxy/SystemProxyService.h"

// No desktop proxy setting was found: nothing is changed, and apps are pointed at the proxy by hand.
class ManualProxyService : public SystemProxyService {
public:
    // What a terminal needs to send its tools through the proxy.
    static QString exportCommand(const QString& host, const QString& port);
    static QString instructions(const QString& host, const QString& port);

    bool isManaged() const override { return false; }
    QStringList listServices() override { return {}; }
    bool checkStatus(const QString&, const QString&, const QString&) override { return false; }
    SystemProxyResult enable(const QString& host, const QString& port, const QString& primary) override;
    bool verify(const QString&, const QString&) override { return false; }
    bool restore(const QString&) override { return true; }
};
