#pragma once

#include <QObject>
#include <QString>

// The Upstream Proxy section's connection test: a plain TCP connect to the proxy, nothing sent. Each test
// carries a generation, so an answer about an older host, port or switch never overwrites the current state.
class UpstreamConnectionTester final : public QObject {
    Q_OBJECT

public:
    enum class State { idle, testing, success, failure };
    static constexpr int timeLimitMs = 10000;

    explicit UpstreamConnectionTester(QObject* parent = nullptr);

    State state() const { return state_; }
    qint64 milliseconds() const { return milliseconds_; }
    const QString& failureText() const { return failureText_; }
    // The button's title for the current state.
    QString label() const;

    // The button's action: the host is trimmed of spaces and tabs; a blank host or a port below 1 does
    // nothing.
    void start(const QString& host, qint64 port);
    // Back to idle; a test still running is forgotten.
    void reset();

signals:
    void stateChanged();

private:
    void test(const QString& host, qint64 port);
    void finish(quint64 generation, State state, qint64 milliseconds, const QString& failure);

    State state_ = State::idle;
    qint64 milliseconds_ = 0;
    QString failureText_;
    quint64 generation_ = 0;
};
