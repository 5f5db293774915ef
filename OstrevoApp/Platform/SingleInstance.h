#pragma once

#include <QObject>
#include <QStringList>

#include <memory>

class QLocalServer;
class QLocalSocket;

namespace Platform {

// One running copy per user. The first launch holds a lock file and listens on a local socket beside it, both
// in the user's runtime folder; a later launch hands its files (none: "show the window") to that copy and
// ends. The lock, not the socket, decides who runs: the system drops a crashed copy's lock with the process,
// and the socket file it left is replaced. Only this user may connect.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Claim {
        running,    // this copy runs: it listens for later launches
        handedOver, // another copy runs and was sent the files
        noAnswer,   // another copy holds the lock but could not be reached
    };

    // How long a later launch tries to reach the running copy.
    static constexpr int handOverLimitMs = 800;

    // In folder (by default the user's runtime folder), named per user.
    explicit SingleInstance(QString folder = defaultFolder(), QObject* parent = nullptr);
    ~SingleInstance() override;

    static QString defaultFolder();
    // The arguments that name existing files, as absolute paths: the running copy has another working folder.
    static QStringList filesFromArguments(const QStringList& arguments);

    // Decides whether this copy runs; when another does, hands files to it. Blocks for at most the limit.
    Claim claim(const QStringList& files);
    // Stops listening and lets the next launch run (a relaunch starts it before this copy has ended).
    void release();

    QString socketPath() const;
    QString lockPath() const;

signals:
    // On the running copy, once per later launch, after that launch was answered.
    void openRequested(const QStringList& files);

private:
    bool listen();
    Claim handOver(const QStringList& files) const;
    void readRequest(QLocalSocket* socket);

    QString folder_;
    QString name_;
    int lock_ = -1; // the open lock file while held
    std::unique_ptr<QLocalServer> server_;
};

} // namespace Platform
