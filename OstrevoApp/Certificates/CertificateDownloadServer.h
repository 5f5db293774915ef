#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <deque>
#include <optional>

class CaTrustEvents;
class QHostAddress;
class QTcpServer;
class QTcpSocket;

// A minimal HTTP server that hands the proxy's CA to a phone on the local network: one unguessable path,
// one answer per connection; when all slots are held, the longest-idle connection makes room for a new
// one. Main thread only; the subclasses say what is served.
class CertificateDownloadServer : public QObject {
    Q_OBJECT

public:
    static constexpr int defaultReadTimeLimitMs = 10000;
    static constexpr int maxConnections = 16;

    ~CertificateDownloadServer() override;

    const std::optional<QUrl>& setupURL() const { return setupURL_; }
    const std::optional<QString>& statusMessage() const { return statusMessage_; }

    // Serves the first certificate of pem under a fresh path; the link names host. A failed start keeps an
    // earlier link working.
    void start(const QString& pem, const QString& host);
    void stop();
    // The setup sheets write their own lines here too.
    void setStatusMessage(std::optional<QString> message);

    // How long a connection may take to send its request (tests shorten it).
    void setReadTimeLimitMs(int ms) { readTimeLimitMs_ = ms; }
    // Whether a peer may download: this machine, private and link-local networks only.
    static bool isAllowedPeer(const QHostAddress& address);

signals:
    void setupURLChanged();
    void statusMessageChanged();
    // A device fetched the certificate.
    void downloaded();

protected:
    // Each download is announced through events.
    explicit CertificateDownloadServer(CaTrustEvents& events, QObject* parent = nullptr);

    CaTrustEvents& events() const { return *events_; }

    virtual QByteArray bodyFor(const QByteArray& der) const = 0;
    virtual QString pathExtension() const = 0;
    virtual QByteArray contentType() const = 0;
    virtual QByteArray attachmentName() const = 0;
    virtual QString readyMessage() const = 0;
    virtual void announceDownload() const = 0;

private:
    void setSetupURL(std::optional<QUrl> url);
    void accept(QTcpServer* server);
    void answer(QTcpServer* server, QTcpSocket* socket);
    // Closes the connection that has waited longest without sending a request; false when there is none.
    bool dropOldestIdle();

    CaTrustEvents* events_;
    QPointer<QTcpServer> listener_;
    std::optional<QUrl> setupURL_;
    std::optional<QString> statusMessage_;
    quint64 generation_ = 0;
    QSet<QObject*> open_;                   // connections held, at most maxConnections
    std::deque<QPointer<QTcpSocket>> idle_; // held connections yet to send a request, oldest first
    int readTimeLimitMs_ = defaultReadTimeLimitMs;
};
