#pragma once

#include <functional>
#include <memory>

class QObject;

namespace Platform {

bool isMainThread();

// Runs fn at once when called on the main thread, else queues it to the main thread.
void onMain(std::function<void()> fn);

// Always queues fn to the main thread, even from the main thread itself.
void postMain(std::function<void()> fn);

// Queues fn to the main thread after delayMs milliseconds.
void postMainAfter(int delayMs, std::function<void()> fn);

// Like onMain, but fn is dropped when context has been destroyed by the time it would run.
void onMainWeak(const QObject* context, std::function<void()> fn);

// Like postMain, but fn is dropped when context has been destroyed by the time it would run.
void postMainWeak(const QObject* context, std::function<void()> fn);

// Runs work on the global thread pool, then done on the main thread unless context is gone by then.
void runThenOnMain(const QObject* context, std::function<void()> work, std::function<void()> done);

// The same with a result handed from work to done.
template <class Result>
void runThenOnMain(const QObject* context, std::function<Result()> work, std::function<void(Result)> done) {
    auto result = std::make_shared<Result>();
    runThenOnMain(
        context, [result, work = std::move(work)] { *result = work(); },
        [result, done = std::move(done)] { done(std::move(*result)); });
}

} // namespace Platform
