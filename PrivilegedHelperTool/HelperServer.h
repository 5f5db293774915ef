#pragma once

#include <QHash>
#include <QLocalServer>
#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

class QLocalSocket;
struct HelperRequest;

// Serves the helper's protocol on a local socket: one framed request per connection, one framed reply.
// Only peers of the helper's own user are answered; requests run one at a time, on this thread.
class HelperServer : public QObject {
    Q_OBJECT

public:
    static constexpr const char* proxyHost = "127.0.0.1";
    static constexpr const char* proxyPort = "9090";

    explicit HelperServer(QObject* parent = nullptr);
    bool listen(const QString& socketPath);
    QString errorString() const { return server_.errorString(); }

    // The uid of a connected local peer, from the kernel.
    static std::optional<unsigned> peerUid(qintptr socketDescriptor);
    // Whether a request's service names may be configured, given the helper's own listing.
    static bool servicesAllowed(const QStringList& requested, const QStringList& listed);

private:
    void accept();
    void readFrom(QLocalSocket* socket);
    void answer(QLocalSocket* socket, bool ok, const QString& output);
    QString enableProxy(const HelperRequest& request, bool& ok);

    QLocalServer server_;
};
