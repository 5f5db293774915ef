#pragma once

#include "Platform/ProcessRunner.h"

#include <QFile>
#include <QMutex>
#include <QThread>

#include <functional>
#include <vector>

// Records every run with the thread it ran on, and answers with a scripted result per tool command.
class FakeProcessRunner : public ProcessRunner {
public:
    struct Run {
        QString path;
        QStringList arguments;
        int timeLimitMs = 0;
        QThread* thread = nullptr;
    };
    using Answer = std::function<ProcessResult(const QStringList& arguments)>;

    ProcessResult run(const QString& path, const QStringList& arguments, int timeLimitMs) override {
        Answer answer;
        {
            QMutexLocker lock(&mutex_);
            runs_.push_back({path, arguments, timeLimitMs, QThread::currentThread()});
            answer = answer_;
        }
        return answer ? answer(arguments) : ProcessResult{};
    }

    void setAnswer(Answer answer) {
        QMutexLocker lock(&mutex_);
        answer_ = std::move(answer);
    }
    std::vector<Run> runs() const {
        QMutexLocker lock(&mutex_);
        return runs_;
    }

    static ProcessResult ok(const QString& output = {}) {
        ProcessResult r;
        r.status = 0;
        r.launched = true;
        r.standardOutput = output;
        return r;
    }
    static ProcessResult failed(int status = 1) {
        ProcessResult r;
        r.status = status;
        r.launched = status != 1;
        return r;
    }

private:
    mutable QMutex mutex_;
    std::vector<Run> runs_;
    Answer answer_;
};
