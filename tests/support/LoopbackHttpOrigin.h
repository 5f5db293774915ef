#pragma once

// An HTTP/1.1 origin on 127.0.0.1 for the end-to-end tests, and the parts of a raw HTTP message.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <utility>

// Before the blank line that ends a message's head; the whole message when it has none.
inline QByteArray messageHead(const QByteArray& message) {
    return message.left(message.indexOf("\r\n\r\n"));
}

// After the blank line; empty when there is none.
inline QByteArray messageBody(const QByteArray& message) {
    const qsizetype end = message.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : message.mid(end + 4);
}

// A header's value in a message's head (names compared case-blind); empty when absent.
inline QByteArray messageHeader(const QByteArray& message, const QByteArray& name) {
    for (const QByteArray& line : messageHead(message).split('\n')) {
        if (line.toLower().startsWith(name.toLower() + ":")) {
            return line.mid(name.size() + 1).trimmed();
        }
    }
    return {};
}

// Answers each connection once its request head is in: the bytes read so far are kept as that request,
// reply gives the raw answer, and the connection closes.
class LoopbackHttpOrigin : public QObject {
public:
    using Reply = std::function<QByteArray(const QByteArray& request)>;

    explicit LoopbackHttpOrigin(Reply reply) : reply_(std::move(reply)) {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!socket->peek(65536).contains("\r\n\r\n")) {
                        return;
                    }
                    const QByteArray request = socket->readAll();
                    requests_.append(request);
                    socket->write(reply_(request));
                    socket->disconnectFromHost();
                });
            }
        });
    }

    // A 200 answer carrying body, with its length and the connection's close.
    static QByteArray answer(const QByteArray& body, const QByteArray& extraHeaders = {}) {
        return "HTTP/1.1 200 OK\r\n" + extraHeaders + "Content-Length: " + QByteArray::number(body.size()) +
               "\r\nConnection: close\r\n\r\n" + body;
    }

    quint16 port() const { return server_.serverPort(); }
    QByteArray authority() const { return "127.0.0.1:" + QByteArray::number(port()); }
    // Every request answered, as read, in order.
    const QList<QByteArray>& requests() const { return requests_; }

private:
    Reply reply_;
    QTcpServer server_;
    QList<QByteArray> requests_;
};
