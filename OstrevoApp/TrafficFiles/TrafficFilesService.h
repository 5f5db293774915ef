#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class ProxyManager;
class RequestExecutor;
namespace Platform {
class Scheduler;
}

// HAR files against the captured traffic: export of the stored exchanges, import and replay of a file's
// exchanges as local entries of the traffic list.
class TrafficFilesService : public QObject {
    Q_OBJECT

public:
    TrafficFilesService(ProxyManager& proxyManager, RequestExecutor& executor, Platform::Scheduler& scheduler,
                        QObject* parent = nullptr);

    // The stored traffic, each entry re-read from the core when it still has it, as a HAR document; read
    // and written off the main thread, done gets it on the main thread.
    void exportHar(bool redacted, std::function<void(const std::optional<QByteArray>&)> done);
    // Adds the HAR file's exchanges as local entries; the count, also while the insertion is still queued.
    int importHarEntries(const QByteArray& harData);
    // Resends the first maxEntries requests one after the other off the main thread, then adds them all as
    // local entries; completion(executed, succeeded) on the main thread. Progress via harReplayProgress.
    void replayEntries(const QByteArray& harData, int maxEntries, qint64 timeoutSeconds,
                       std::function<void(int executed, int succeeded)> completion);

signals:
    void harReplayProgress(int finished, int total);

private:
    QPointer<ProxyManager> proxyManager_;
    RequestExecutor& executor_;
    Platform::Scheduler& scheduler_;
};
