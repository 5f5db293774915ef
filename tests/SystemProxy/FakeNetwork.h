#pragma once

#include "FakePlatform.h"
#include "Platform/ProcessRunner.h"
#include "SystemProxy/HelperToolManager.h"

#include <QList>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <utility>

// A small model of the machine's network settings behind networksetup, recording every argument vector.
// scutil is missing unless scutilOutput is set; any other program cannot be launched. The app reads the
// settings on its worker threads while a test changes them, as a user may: every change goes through change().
class FakeNetwork : public ProcessRunner {
public:
    struct Proxy {
        QString server;
        QString port;
        bool on = false;
    };
    struct Service {
        QString name;
        bool disabled = false;
        Proxy web;
        Proxy secure;
        bool autoProxy = false;
        bool autoDiscovery = false;
    };

    QList<Service> services;
    bool toolPresent = true;
    QString scutilOutput;
    QStringList failingVerbs; // these networksetup verbs exit 1 with an error text

    ProcessResult run(const QString& path, const QStringList& arguments, int) override {
        std::lock_guard lock(mutex);
        calls << (QStringList{path} + arguments);
        if (path == QLatin1String("/usr/sbin/scutil") && !scutilOutput.isEmpty()) {
            return {0, scutilOutput, {}, true};
        }
        if (path != QLatin1String("/usr/sbin/networksetup") || !toolPresent) {
            return {1, {}, QStringLiteral("No such file or directory"), false};
        }
        const QString verb = arguments.value(0);
        if (failingVerbs.contains(verb)) {
            return {1, {}, QStringLiteral("** Error: ") + verb + QStringLiteral(" failed"), true};
        }
        if (verb == QLatin1String("-listallnetworkservices")) {
            QString out = QStringLiteral("An asterisk (*) denotes that a network service is disabled.\n");
            for (const Service& service : services) {
                out +=
                    (service.disabled ? QStringLiteral("*") : QString()) + service.name + QLatin1Char('\n');
            }
            return {0, out, {}, true};
        }
        Service* service = find(arguments.value(1));
        if (!service) {
            return {4, {}, QStringLiteral("** Error: The parameters were not valid."), true};
        }
        auto describe = [](const Proxy& proxy) {
            return QStringLiteral("Enabled: %1\nServer: %2\nPort: %3\nAuthenticated Proxy Enabled: 0\n")
                .arg(proxy.on ? QStringLiteral("Yes") : QStringLiteral("No"), proxy.server,
                     proxy.port.isEmpty() ? QStringLiteral("0") : proxy.port);
        };
        auto state = [&](bool& flag) {
            flag = arguments.value(2) == QLatin1String("on");
            return ProcessResult{0, {}, {}, true};
        };
        auto set = [&](Proxy& proxy) {
            proxy = {arguments.value(2), arguments.value(3), true};
            return ProcessResult{0, {}, {}, true};
        };
        if (verb == QLatin1String("-getwebproxy"))
            return {0, describe(service->web), {}, true};
        if (verb == QLatin1String("-getsecurewebproxy"))
            return {0, describe(service->secure), {}, true};
        if (verb == QLatin1String("-setwebproxy"))
            return set(service->web);
        if (verb == QLatin1String("-setsecurewebproxy"))
            return set(service->secure);
        if (verb == QLatin1String("-setwebproxystate"))
            return state(service->web.on);
        if (verb == QLatin1String("-setsecurewebproxystate"))
            return state(service->secure.on);
        if (verb == QLatin1String("-setautoproxystate"))
            return state(service->autoProxy);
        if (verb == QLatin1String("-setproxyautodiscovery"))
            return state(service->autoDiscovery);
        return {1, {}, QStringLiteral("unknown verb"), true};
    }
    bool isAvailable(const QString& path) const override {
        std::lock_guard lock(mutex);
        return toolPresent && path == QLatin1String("/usr/sbin/networksetup");
    }

    // Runs apply on the settings under the lock the readers take.
    template <typename Apply> void change(Apply&& apply) {
        std::lock_guard lock(mutex);
        apply();
    }

    Service* find(const QString& name) {
        for (Service& service : services) {
            if (service.name == name) {
                return &service;
            }
        }
        return nullptr;
    }
    QList<QStringList> takeCalls() {
        std::lock_guard lock(mutex);
        return std::exchange(calls, {});
    }
    // Only the calls that change a setting.
    QList<QStringList> takeChanges() {
        QList<QStringList> changes;
        for (const QStringList& call : takeCalls()) {
            if (call.value(1).startsWith(QLatin1String("-set"))) {
                changes << call.mid(1);
            }
        }
        return changes;
    }

    mutable std::mutex mutex;
    QList<QStringList> calls;
};

// The helper as a test scripts it.
class FakeHelper : public HelperToolManager {
public:
    FakeHelper() : HelperToolManager(testSettings()) {}
    bool installed = false;
    bool reachable = false;
    QString reply;
    QList<QStringList> requests;

    std::atomic<int> installs{0};
    std::atomic<int> waitSeconds{0};
    void install() override { ++installs; }
    void waitUntilHelperRunnable(int seconds) override { waitSeconds = seconds; }
    bool isHelperToolInstalled() const override { return installed; }
    bool helperXPCReachableAfterLaunchWait() const override { return reachable; }
    QString executeEnableProxy(const QStringList& services, int, int) override {
        requests << services;
        return reply;
    }
};
