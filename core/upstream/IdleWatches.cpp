#include "upstream/IdleWatches.h"

#include "base/ReadQuiet.h"

#include <boost/asio/detail/reactor_op.hpp>
#include <boost/asio/detail/scheduler.hpp>
#include <boost/asio/error.hpp>

#include <sys/socket.h>

#include <cerrno>

namespace ostrevo::core {

namespace asio = boost::asio;
using error_code = boost::system::error_code;
using EpollReactor = asio::detail::epoll_reactor;
using AsioScheduler = asio::detail::scheduler;

namespace detail {

// The scheduler's count of work, which a watch taken off its queue gives back: work_finished() would also
// stop a context that is not running when the count ends at zero, where the cancelled operation's completion
// would simply have run at its next run.
struct SchedulerWork {
    using Type = asio::detail::atomic_count AsioScheduler::*;
    friend Type memberOf(SchedulerWork);
};
template struct ExposeMember<SchedulerWork, &AsioScheduler::outstanding_work_>;

} // namespace detail

namespace {

// The reactor's data for a socket, as start_op takes it.
struct SocketReactorData : asio::ip::tcp::socket {
    static EpollReactor::per_descriptor_data& of(asio::ip::tcp::socket& s) {
        return (s.*(&SocketReactorData::impl_)).get_implementation().reactor_data_;
    }
};

} // namespace

class IdleWatches::Watch : public asio::detail::reactor_op {
public:
    explicit Watch(IdleWatches& watches)
        : reactor_op(error_code(), &Watch::perform, &Watch::complete), watches_(watches) {}

    int fd = -1;
    Seen seen = nullptr;
    void* owner = nullptr;
    void* subject = nullptr;
    std::uint64_t number = 0;
    bool active = false; // started and neither stopped nor completed

private:
    static status perform(reactor_op* base) {
        auto* w = static_cast<Watch*>(base);
        char byte = 0;
        for (;;) {
            if (::recv(w->fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) >= 0)
                return done; // a byte or the end of the stream
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return not_done;
            w->ec_ = error_code(errno, asio::error::get_system_category());
            return done;
        }
    }

    // owner is null when the context is shutting down and drops the operation.
    static void complete(void* owner, asio::detail::scheduler_operation* base, const error_code&,
                         std::size_t) {
        auto* w = static_cast<Watch*>(base);
        const bool tell = owner && w->active && w->ec_ != asio::error::operation_aborted;
        const Seen seen = w->seen;
        void* const watchOwner = w->owner;
        void* const subject = w->subject;
        const std::uint64_t number = w->number;
        w->watches_.done(*w);
        if (tell)
            seen(watchOwner, subject, number);
    }

    IdleWatches& watches_;
};

IdleWatches::IdleWatches(asio::execution_context& context) : context_(context) {}

IdleWatches::~IdleWatches() = default;

IdleWatches::Watch& IdleWatches::start(asio::ip::tcp::socket& socket, Seen seen, void* owner, void* subject,
                                       std::uint64_t number) {
    if (!reactor_) {
        reactor_ = &asio::use_service<EpollReactor>(context_);
        scheduler_ = &asio::use_service<AsioScheduler>(context_);
    }
    Watch* w = nullptr;
    if (spare_.empty()) {
        watches_.push_back(std::make_unique<Watch>(*this));
        spare_.reserve(watches_.size()); // done() never allocates
        w = watches_.back().get();
    } else {
        w = spare_.back();
        spare_.pop_back();
    }
    w->fd = socket.native_handle();
    w->seen = seen;
    w->owner = owner;
    w->subject = subject;
    w->number = number;
    w->active = true;
    w->ec_ = error_code();
    w->bytes_transferred_ = 0;
    w->cancellation_key_ = w;
    static_cast<EpollReactor*>(reactor_)->start_op(EpollReactor::read_op, w->fd,
                                                   SocketReactorData::of(socket), w, false, true);
    return *w;
}

void IdleWatches::stop(Watch& watch, asio::ip::tcp::socket& socket) noexcept {
    if (!watch.active)
        return;
    watch.active = false;
    // Nearly always the watch is the one read waiting: it leaves the queue, and the work it counted with it.
    auto* state = SocketReactorData::of(socket);
    if (state) {
        bool taken = false;
        {
            asio::detail::conditionally_enabled_mutex::scoped_lock lock(
                state->*memberOf(detail::DescriptorMutex{}));
            auto& reads = (state->*memberOf(detail::QueuedOps{}))[EpollReactor::read_op];
            if (reads.front() == &watch) {
                reads.pop();
                taken = true;
            }
        }
        if (taken) {
            asio::detail::decrement(
                static_cast<AsioScheduler*>(scheduler_)->*memberOf(detail::SchedulerWork{}), 1);
            done(watch);
            return;
        }
        // Behind another read (none is started while a connection is idle), or performed with its completion
        // still to run: that completion tells no one.
        static_cast<EpollReactor*>(reactor_)->cancel_ops_by_key(watch.fd, state, EpollReactor::read_op,
                                                                &watch);
    }
}

// Once per start: from stop when the watch left the queue there, else from its completion.
void IdleWatches::done(Watch& watch) noexcept {
    watch.active = false;
    watch.seen = nullptr;
    watch.owner = watch.subject = nullptr;
    spare_.push_back(&watch);
}

} // namespace ostrevo::core
