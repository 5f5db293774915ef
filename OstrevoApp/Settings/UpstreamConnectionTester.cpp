#include "Settings/UpstreamConnectionTester.h"

#include "Platform/NumberText.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace {

QString trimSpacesAndTabs(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(text.at(begin))) {
        ++begin;
    }
    while (end > begin && blank(text.at(end - 1))) {
        --end;
    }
    return text.mid(begin, end - begin);
}

} // namespace

UpstreamConnectionTester::UpstreamConnectionTester(QObject* parent) : QObject(parent) {}

QString UpstreamConnectionTester::label() const {
    switch (state_) {
    case State::success:
        return QStringLiteral("Connected (%1)").arg(Platform::durationText(milliseconds_));
    case State::failure:
        return QStringLiteral("Failed");
    case State::idle:
        return QStringLiteral("Test Connection");
    case State::testing:
        return QStringLiteral("Testing\u2026");
    }
    return {};
}

void UpstreamConnectionTester::start(const QString& host, qint64 port) {
    const QString trimmed = trimSpacesAndTabs(host);
    if (trimmed.isEmpty() || port < 1) {
        return;
    }
    state_ = State::testing;
    ++generation_;
    emit stateChanged();
    test(trimmed, port);
}

void UpstreamConnectionTester::reset() {
    ++generation_;
    if (state_ == State::idle) {
        return;
    }
    state_ = State::idle;
    emit stateChanged();
}

void UpstreamConnectionTester::test(const QString& host, qint64 port) {
    const quint64 generation = generation_;
    if (port > 65535) {
        // A TCP port has 16 bits; say so instead of trying some other port.
        QTimer::singleShot(0, this, [this, generation] {
            finish(generation, State::failure, 0, QStringLiteral("Port must be between 1 and 65535."));
        });
        return;
    }
    // Qt's socket is asynchronous on the main thread's event loop: no worker thread needed.
    auto* socket = new QTcpSocket(this);
    auto* limit = new QTimer(socket);
    limit->setSingleShot(true);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    connect(socket, &QTcpSocket::connected, this, [this, socket, clock, generation] {
        const qint64 elapsed = clock->elapsed(); // whole milliseconds, cut toward zero
        socket->abort();
        socket->deleteLater();
        finish(generation, State::success, elapsed, {});
    });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket, generation] {
        if (socket->property("done").toBool()) {
            return;
        }
        socket->setProperty("done", true);
        const QString text = socket->errorString();
        socket->deleteLater();
        finish(generation, State::failure, 0, text);
    });
    connect(limit, &QTimer::timeout, this, [this, socket, generation] {
        socket->setProperty("done", true);
        socket->abort();
        socket->deleteLater();
        finish(generation, State::failure, 0, QStringLiteral("The connection timed out."));
    });
    limit->start(timeLimitMs);
    socket->connectToHost(host, quint16(port));
}

void UpstreamConnectionTester::finish(quint64 generation, State state, qint64 milliseconds,
                                      const QString& failure) {
    if (generation != generation_) {
        return;
    }
    state_ = state;
    milliseconds_ = milliseconds;
    failureText_ = failure;
    emit stateChanged();
}
