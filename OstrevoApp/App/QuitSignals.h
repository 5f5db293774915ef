#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// Turns SIGINT, SIGTERM and SIGHUP into a call on the main thread, so that a terminal's Ctrl-C, a kill or a
// closed session take the orderly quit (which puts the system proxy back) instead of ending the process.
class QuitSignals : public QObject {
    Q_OBJECT

public:
    // One instance per process; onSignal runs on the main thread for each signal received.
    explicit QuitSignals(std::function<void()> onSignal, QObject* parent = nullptr);
    ~QuitSignals() override;

private:
    std::function<void()> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
};
