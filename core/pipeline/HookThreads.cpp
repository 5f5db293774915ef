#include "pipeline/HookThreads.h"

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace ostrevo::core::pipeline {

namespace asio = boost::asio;

namespace {

using Handler = asio::any_completion_handler<void(HookAnswer)>;

struct Job {
    std::function<char*()> hook;
    std::optional<Handler> handler; // taken by whoever answers first: the hook's thread or stop()
    asio::any_io_executor executor;
};

// Called with the state's lock held: stop() then knows no thread is still posting to an executor the
// engine may be about to destroy.
void answer(Job& job, HookAnswer a) {
    auto handler = std::move(*job.handler);
    job.handler.reset();
    asio::post(job.executor,
               [h = std::move(handler), a = std::move(a)]() mutable { std::move(h)(std::move(a)); });
}

} // namespace

struct HookThreads::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::shared_ptr<Job>> queue;
    std::vector<std::shared_ptr<Job>> running;
    std::size_t threads = 0;
    std::size_t idle = 0;
    std::size_t maxThreads = 0;
    bool stopped = false;

    static void work(std::shared_ptr<State> self) {
        // Started from an I/O thread, whose name it would carry.
        ::pthread_setname_np(::pthread_self(), "ostrevo-hook");
        std::unique_lock lock(self->mutex);
        for (;;) {
            ++self->idle;
            self->wake.wait(lock, [&] { return self->stopped || !self->queue.empty(); });
            --self->idle;
            if (self->stopped)
                break;
            auto job = std::move(self->queue.front());
            self->queue.pop_front();
            self->running.push_back(job);
            lock.unlock();
            HookResult result(job->hook());
            lock.lock();
            std::erase(self->running, job);
            if (job->handler)
                answer(*job, {std::move(result), false});
            // else stop() answered already: the late result is freed as it leaves this scope.
        }
        --self->threads;
    }

    void submit(const std::shared_ptr<State>& self, std::shared_ptr<Job> job) {
        std::unique_lock lock(mutex);
        if (stopped) {
            answer(*job, {HookResult(), true});
            return;
        }
        queue.push_back(std::move(job));
        // Threads are made as calls need them, so a registered hook nobody calls costs nothing.
        if (queue.size() > idle && threads < maxThreads) {
            ++threads;
            try {
                std::thread(&State::work, self).detach();
            } catch (const std::system_error&) {
                // Out of threads: the running ones take the queue; with none, nobody would ever answer.
                if (--threads == 0) {
                    for (auto& waiting : queue)
                        answer(*waiting, {HookResult(), true});
                    queue.clear();
                }
            }
        }
        // Woken after the lock is given up, the thread does not wake only to wait for it.
        lock.unlock();
        wake.notify_one();
    }
};

HookThreads::HookThreads(std::size_t maxThreads) : state_(std::make_shared<State>()) {
    state_->maxThreads = std::max<std::size_t>(1, maxThreads);
}

HookThreads::~HookThreads() {
    stop();
}

asio::awaitable<HookAnswer> HookThreads::call(std::function<char*()> hook) {
    auto job = std::make_shared<Job>();
    job->hook = std::move(hook);
    job->executor = co_await asio::this_coro::executor;
    // The operation is made in a statement of its own: g++ 12 may destroy temporaries of a co_await
    // expression twice.
    auto initiation = [state = state_, job](auto handler) mutable {
        job->handler.emplace(std::move(handler));
        state->submit(state, std::move(job));
    };
    auto pending = asio::async_initiate<const asio::use_awaitable_t<>&, void(HookAnswer)>(
        std::move(initiation), asio::use_awaitable);
    HookAnswer result = co_await std::move(pending);
    co_return result;
}

void HookThreads::stop() {
    std::lock_guard lock(state_->mutex);
    if (state_->stopped)
        return;
    state_->stopped = true;
    for (auto& job : state_->queue)
        answer(*job, {HookResult(), true});
    state_->queue.clear();
    for (auto& job : state_->running)
        if (job->handler)
            answer(*job, {HookResult(), true});
    state_->wake.notify_all();
}

} // namespace ostrevo::core::pipeline
