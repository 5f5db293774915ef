#pragma once

// Shared pieces of the API-client model tests: a scheduler advanced by hand and a stdout capture.

#include "ApiClient/Model/ApiClientScheduler.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTemporaryFile>

#include <cstdio>
#include <ostream>
#include <unistd.h>
#include <vector>

// Readable failure messages for Qt texts.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

class ManualScheduler final : public ApiClientScheduler {
public:
    TaskRef after(int delayMs, const QObject* context, std::function<void()> fn) override {
        auto task = std::make_shared<Task>();
        pending_.push_back({now_ + delayMs, sequence_++, task, QPointer<const QObject>(context),
                            context != nullptr, std::move(fn)});
        return task;
    }

    // Moves the clock forward, running every task that falls due, in time order.
    void advance(int ms) {
        const qint64 target = now_ + ms;
        for (int guard = 0; guard < 10000; ++guard) {
            auto next = pending_.end();
            for (auto it = pending_.begin(); it != pending_.end(); ++it) {
                if (it->due <= target && (next == pending_.end() || it->due < next->due ||
                                          (it->due == next->due && it->sequence < next->sequence)))
                    next = it;
            }
            if (next == pending_.end())
                break;
            Entry entry = std::move(*next);
            pending_.erase(next);
            now_ = entry.due;
            if (!entry.task->isCancelled() && (!entry.hasContext || entry.context))
                entry.fn();
        }
        now_ = target;
    }

    size_t livePending() const {
        size_t n = 0;
        for (const auto& e : pending_)
            n += e.task->isCancelled() ? 0 : 1;
        return n;
    }

private:
    struct Entry {
        qint64 due;
        quint64 sequence;
        TaskRef task;
        QPointer<const QObject> context;
        bool hasContext;
        std::function<void()> fn;
    };
    qint64 now_ = 0;
    quint64 sequence_ = 0;
    std::vector<Entry> pending_;
};

// Captures what the process writes to standard output between construction and text().
class StdoutCapture {
public:
    StdoutCapture() {
        file_.open();
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        ::dup2(file_.handle(), STDOUT_FILENO);
    }
    ~StdoutCapture() { restore(); }
    QString text() {
        restore();
        file_.seek(0);
        return QString::fromUtf8(file_.readAll());
    }

private:
    void restore() {
        if (saved_ < 0)
            return;
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    QTemporaryFile file_;
    int saved_ = -1;
};
