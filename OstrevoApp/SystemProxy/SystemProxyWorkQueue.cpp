#include "SystemProxy/SystemProxyWorkQueue.h"

#include "Platform/Scheduler.h"

SystemProxyWorkQueue::SystemProxyWorkQueue(Platform::Scheduler& scheduler, QObject* parent)
    : QObject(parent), scheduler_(&scheduler) {}

void SystemProxyWorkQueue::run(Kind kind, std::function<void()> work, std::function<void()> done) {
    waiting_.push_back({kind, std::move(work), std::move(done)});
    startNext();
}

void SystemProxyWorkQueue::startNext() {
    while (!busy_ && !waiting_.empty()) {
        Work next = std::move(waiting_.front());
        waiting_.pop_front();
        if (stopped_ && next.kind == Kind::apply) {
            continue;
        }
        busy_ = true;
        // The next piece starts only from here, on the main thread, after this one's completion has run: what
        // that completion asks for (an enable after a check) queues behind work already waiting.
        scheduler_->background(this, std::move(next.work), [this, done = std::move(next.done)] {
            busy_ = false;
            if (done) {
                done();
            }
            startNext();
        });
    }
}
