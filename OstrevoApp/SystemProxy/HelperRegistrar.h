#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

// Registers the privileged helper with the system and reports on it. Status values: notRegistered (0),
// enabled (1), requiresApproval (2), notFound (3); anything else is none of these.
class HelperRegistrar {
public:
    enum Status { notRegistered = 0, enabled = 1, requiresApproval = 2, notFound = 3 };
    struct Error {
        int code = 0;
        QString description;
    };

    virtual ~HelperRegistrar() = default;
    virtual int status() = 0;
    virtual std::optional<Error> registerService() = 0;
    // The completion may run on any thread, or never.
    virtual void unregisterService(std::function<void(std::optional<QString> error)> completion) = 0;
    virtual void openLoginItems() = 0;

    // The bundle as the fingerprint sees it.
    virtual QString bundlePath() const = 0;
    virtual std::optional<QString> bundleVersion() const = 0;
    virtual QString helperExecutablePath() const = 0;
};

// Here the bundle is the application's own folder, the helper the ostrevo-helper built beside it, and
// registering starts it as a child that ends with the application.
class LocalHelperRegistrar : public HelperRegistrar {
public:
    LocalHelperRegistrar(QString bundle, QString socketPath);
    ~LocalHelperRegistrar() override;

    int status() override;
    std::optional<Error> registerService() override;
    void unregisterService(std::function<void(std::optional<QString> error)> completion) override;
    void openLoginItems() override;

    QString bundlePath() const override { return bundle_; }
    std::optional<QString> bundleVersion() const override;
    QString helperExecutablePath() const override;

private:
    bool childRunning();
    void stopChild();

    QString bundle_;
    QString socketPath_;
    std::mutex mutex_; // the install step and the helper wait may ask at the same time
    int child_ = -1;
    std::thread reaper_; // waits for child_ to end
    std::shared_ptr<std::atomic<bool>> childExited_ = std::make_shared<std::atomic<bool>>(false);
};
