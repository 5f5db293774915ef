#pragma once

// The machine as the tests see it: nothing here reaches a desktop tool, the keyring or another program.

#include "App/PlatformServices.h"
#include "Certificates/CaTrustStore.h"
#include "Platform/Scheduler.h"
#include "Platform/UserDefaults.h"
#include "Platform/Workspace.h"
#include "Settings/SecretStore.h"
#include "Sidebar/SidebarAlerts.h"
#include "SystemProxy/SystemProxyService.h"

#include <QMutex>
#include <QStringList>

#include <memory>

// A desktop whose proxy nothing here sets: every change is refused and nothing is on.
class StillDesktopProxy : public SystemProxyService {
public:
    bool isManaged() const override { return false; }
    std::optional<std::pair<QString, QString>> networkAddress() override { return std::nullopt; }
    QStringList listServices() override { return {}; }
    bool checkStatus(const QString&, const QString&, const QString&) override { return false; }
    SystemProxyResult enable(const QString& host, const QString& port, const QString&) override {
        record(QStringLiteral("enable ") + host + QLatin1Char(':') + port);
        return {false, std::nullopt};
    }
    bool verify(const QString&, const QString&) override { return false; }
    bool restore(const QString&) override {
        record(QStringLiteral("restore"));
        return true;
    }
    QStringList calls() const {
        QMutexLocker lock(&mutex_);
        return calls_;
    }

private:
    void record(const QString& call) {
        QMutexLocker lock(&mutex_);
        calls_ << call;
    }
    mutable QMutex mutex_;
    QStringList calls_;
};

// Certificate stores that hold nothing and take nothing.
class EmptyTrustStore : public CaTrustStore {
public:
    CaTrustResult install(const QString&, const QString&) override {
        return {CaTrustResult::Status::failed, {}};
    }
    bool contains(const QString&) override { return false; }
    CaTrustResult remove(const QString&) override { return {CaTrustResult::Status::notInstalled, {}}; }
    bool trustCertificateFile(const QString&) override { return false; }
    bool untrustCertificateFile(const QString&) override { return false; }
    void openManualInstall(const QString&) override {}
};

// Finds what the file system has, opens and starts nothing.
class StillWorkspace : public Platform::Workspace {
public:
    void openApplication(const QString&) override {}
    void revealFile(const QString&) override {}
    bool startProgram(const QString&, const QStringList&) override { return false; }
};

// One that every test may share: it keeps nothing.
inline Platform::Workspace& stillWorkspace() {
    static StillWorkspace workspace;
    return workspace;
}

// A desktop without a keyring.
class NoKeyringStore final : public SecretStore {
public:
    bool isAvailable() override { return false; }
    std::optional<QString> read(const QString&) override { return std::nullopt; }
    bool write(const QString&, const QString&) override { return false; }
};

// Alerts nobody answers: as if each were closed.
class UnansweredAlerts final : public SidebarAlerts {
public:
    int run(Style, const QString&, const QString&, const QStringList&) override { return -1; }
};

// The test run's own settings (in its temporary data folder), for what a test makes by itself.
inline Platform::UserDefaults& testSettings() {
    return Platform::UserDefaults::standard();
}

// The platform's services of fakes; the settings are the test run's own (in its temporary data folder).
inline PlatformServices fakePlatform(Platform::Scheduler& scheduler = Platform::Scheduler::standard()) {
    return PlatformServices{
        scheduler,
        testSettings(),
        std::make_shared<StillWorkspace>(),
        std::make_shared<StillDesktopProxy>(),
        std::make_shared<EmptyTrustStore>(),
        std::make_shared<NoKeyringStore>(),
        std::make_shared<UnansweredAlerts>(),
        nullptr,
    };
}
