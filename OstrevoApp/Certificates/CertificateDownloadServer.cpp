#include "Certificates/CertificateDownloadServer.h"

#include "BodyPreview/PemCertificates.h"
#include "Platform/MainThread.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUuid>

namespace {

const char* pathProperty = "ostrevoPath";
const char* bodyProperty = "ostrevoBody";
const char* answeredProperty = "ostrevoAnswered";

} // namespace

CertificateDownloadServer::CertificateDownloadServer(CaTrustEvents& events, QObject* parent)
    : QObject(parent), events_(&events) {}

CertificateDownloadServer::~CertificateDownloadServer() {
    delete listener_.data();
}

bool CertificateDownloadServer::isAllowedPeer(const QHostAddress& address) {
    bool isV4 = false;
    const quint32 v = address.toIPv4Address(&isV4);
    if (isV4) {
        const auto in = [v](quint32 net, int bits) { return (v & (~quint32(0) << (32 - bits))) == net; };
        return in(0x7F000000, 8) || in(0x0A000000, 8) || in(0xAC100000, 12) || in(0xC0A80000, 16) ||
               in(0xA9FE0000, 16) || in(0x64400000, 10);
    }
    if (address.protocol() != QAbstractSocket::IPv6Protocol) {
        return false;
    }
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    return address.isLoopback() || (bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80) ||
           (bytes[0] & 0xFE) == 0xFC;
}

void CertificateDownloadServer::setSetupURL(std::optional<QUrl> url) {
    if (setupURL_ == url) {
        return;
    }
    setupURL_ = std::move(url);
    emit setupURLChanged();
}

void CertificateDownloadServer::setStatusMessage(std::optional<QString> message) {
    statusMessage_ = std::move(message);
    emit statusMessageChanged();
}

void CertificateDownloadServer::start(const QString& pem, const QString& host) {
    const quint64 generation = ++generation_;
    const std::optional<QByteArray> der = extractFirstPemCertificate(pem);
    if (!der) {
        Platform::postMainWeak(this, [this, generation] {
            if (generation == generation_) {
                setStatusMessage(QStringLiteral("Could not parse CA certificate."));
            }
        });
        return;
    }
    const QString path = QStringLiteral("/install/") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces).toLower() + pathExtension();
    // Path and body travel with their listener, so an old connection never sees the new ones.
    auto* server = new QTcpServer(this);
    server->setProperty(pathProperty, path);
    server->setProperty(bodyProperty, bodyFor(*der));
    server->setMaxPendingConnections(maxConnections);
    connect(server, &QTcpServer::newConnection, this, [this, server] { accept(server); });
    // A link naming one address is served on that address only.
    const QHostAddress literal(host);
    const QHostAddress bindAddress = literal.isNull() ? QHostAddress(QHostAddress::Any) : literal;
    if (!server->listen(bindAddress, 0)) {
        const QString error = server->errorString();
        delete server;
        Platform::postMainWeak(this, [this, generation, error] {
            if (generation == generation_) {
                setStatusMessage(QStringLiteral("Could not start setup server: ") + error);
            }
        });
        return;
    }
    delete listener_.data();
    listener_ = server;
    const quint16 port = server->serverPort();
    const QString link = QStringLiteral("http://") + host + QLatin1Char(':') + QString::number(port) + path;
    Platform::postMainWeak(this, [this, generation, link] {
        // A stop or a newer start since makes this report stale.
        if (generation != generation_) {
            return;
        }
        const QUrl url(link, QUrl::StrictMode);
        setSetupURL(url.isValid() ? std::optional<QUrl>(url) : std::nullopt);
        setStatusMessage(readyMessage());
    });
}

void CertificateDownloadServer::stop() {
    ++generation_;
    delete listener_.data();
    listener_.clear();
    setSetupURL(std::nullopt);
    if (statusMessage_) {
        setStatusMessage(std::nullopt);
    }
}

void CertificateDownloadServer::accept(QTcpServer* server) {
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        if (!isAllowedPeer(socket->peerAddress()) || (open_.size() >= maxConnections && !dropOldestIdle())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        open_.insert(socket);
        std::erase_if(idle_, [](const QPointer<QTcpSocket>& s) { return s.isNull(); });
        idle_.push_back(socket);
        // The count is per service; a socket outliving its listener still gives its slot back.
        connect(socket, &QObject::destroyed, this, [this, socket] { open_.remove(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto* limit = new QTimer(socket);
        limit->setSingleShot(true);
        connect(limit, &QTimer::timeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        limit->start(readTimeLimitMs_);
        connect(socket, &QTcpSocket::readyRead, this, [this, server, socket, limit] {
            limit->stop();
            std::erase(idle_, socket);
            answer(server, socket);
        });
    }
}

bool CertificateDownloadServer::dropOldestIdle() {
    // A connection that has not asked for anything yet gives way to one that may: a phone must always get
    // the certificate, however many idle connections others hold open.
    while (!idle_.empty()) {
        const QPointer<QTcpSocket> oldest = idle_.front();
        idle_.pop_front();
        if (!oldest) {
            continue;
        }
        open_.remove(oldest.data());
        oldest->abort();
        oldest->deleteLater();
        return true;
    }
    return false;
}

void CertificateDownloadServer::answer(QTcpServer* server, QTcpSocket* socket) {
    // One read only: a request line that arrives in pieces is not put together.
    if (socket->property(answeredProperty).toBool()) {
        socket->readAll();
        return;
    }
    socket->setProperty(answeredProperty, true);
    const QByteArray chunk = socket->read(4096);
    const QString text = QString::fromUtf8(chunk);
    const bool validUtf8 = text.toUtf8() == chunk;
    const QString path = server->property(pathProperty).toString();
    const bool match = validUtf8 && text.contains(QStringLiteral("GET ") + path + QLatin1Char(' '));
    QByteArray body;
    QByteArray head;
    if (match) {
        Platform::postMainWeak(this, [this] {
            announceDownload();
            emit downloaded();
        });
        body = server->property(bodyProperty).toByteArray();
        head = "HTTP/1.1 200 OK\r\nContent-Type: " + contentType() +
               "\r\nContent-Length: " + QByteArray::number(body.size()) +
               "\r\nConnection: close\r\nContent-Disposition: attachment; filename=\"" + attachmentName() +
               "\"\r\n\r\n";
    } else {
        body = "Not Found";
        head = "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 9\r\n"
               "Connection: close\r\n\r\n";
    }
    socket->write(head + body);
    socket->disconnectFromHost();
}
