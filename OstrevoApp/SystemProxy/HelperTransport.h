#pragma once

#include <QByteArray>
#include <QString>

// What one try at the helper gave. The kind decides what happens next, never the text.
struct HelperReply {
    enum class Kind { answered, connectionError, timedOut };
    Kind kind = Kind::connectionError;
    bool accepted = false; // the helper's status was "ok" (only when answered)
    QString text;          // the helper's output, or what went wrong with the connection
};

// One try = one new connection, one framed request, one framed reply, bounded in time.
class HelperTransport {
public:
    static constexpr int tryLimitMs = 12000;
    virtual ~HelperTransport() = default;
    virtual HelperReply send(const QByteArray& requestBody) = 0;
};

// The real one: a local socket whose server must run under this process's own uid.
class LocalSocketTransport : public HelperTransport {
public:
    explicit LocalSocketTransport(QString socketPath, int limitMs = tryLimitMs)
        : socketPath_(std::move(socketPath)), limitMs_(limitMs) {}
    HelperReply send(const QByteArray& requestBody) override;

    // The folder the helper's socket lives in: private (0700), under the runtime directory.
    static QString defaultSocketPath();

private:
    QString socketPath_;
    int limitMs_;
};
