#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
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
    // An export or an import of a HAR file: one at a time.
    enum class Transfer { none, exporting, importing };

    TrafficFilesService(ProxyManager& proxyManager, RequestExecutor& executor, Platform::Scheduler& scheduler,
                        QObject* parent = nullptr);

    // The stored traffic, each entry re-read from the core when it still has it, written as a HAR document
    // to path off the main thread: each entry is encoded and written as it is read, through the atomic write
    // (a cancel or a failure leaves no temporary file and the earlier file as it was). done(written, failure)
    // on the main thread, the failure empty when cancelled. False, and done never called, while another
    // export or import runs.
    bool exportHar(const QString& path, bool redacted,
                   std::function<void(bool written, const QString& failure)> done);
    // The file read and its exchanges added as local entries off the main thread; done(count) on the main
    // thread, 0 when it held none, could not be read or was cancelled. The file's bytes are let go before
    // the entries are listed: a caller that keeps a copy reads the file again. False, and done never called,
    // while another export or import runs.
    bool importHarFile(const QString& path, std::function<void(int)> done);
    // The same without touching the traffic list: the file read and its exchanges counted off the main
    // thread, as an import (its progress, cancel and refusal).
    bool readHarFile(const QString& path, std::function<void(int)> done);
    Transfer runningTransfer() const { return running_; }
    // Stops the running export or import at its next step; nothing of it is kept.
    void cancelTransfer();
    // Adds the HAR file's exchanges as local entries; the count, also while the insertion is still queued.
    int importHarEntries(const QByteArray& harData);
    // Resends the first maxEntries requests one after the other off the main thread, then adds them all as
    // local entries; completion(executed, succeeded) on the main thread. Progress via harReplayProgress.
    void replayEntries(const QByteArray& harData, int maxEntries, qint64 timeoutSeconds,
                       std::function<void(int executed, int succeeded)> completion);

signals:
    void harReplayProgress(int finished, int total);
    // Entries read so far of the running export or import, of total (0 while an import's count is unknown).
    void transferProgress(int finished, int total);
    // An export or import began or ended.
    void transferChanged();

private:
    // Marks the transfer as running and hands back its cancel flag.
    std::shared_ptr<std::atomic<bool>> begin(Transfer transfer);
    void end();
    bool readFile(const QString& path, bool intoTraffic, std::function<void(int)> done);

    QPointer<ProxyManager> proxyManager_;
    RequestExecutor& executor_;
    Platform::Scheduler& scheduler_;
    Transfer running_ = Transfer::none;
    std::shared_ptr<std::atomic<bool>> cancelled_;
};
