#include "server/SilentClient.h"

#include "base/IntrusiveList.h"
#include "base/Limits.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <optional>

namespace ostrevo::core {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

struct SilentWait : IntrusiveList::Link {
    Clock::time_point until;
    asio::cancellation_signal signal;
    bool timedOut = false;
    bool listed = false;
};

// The tunnels of one I/O context waiting for their clients, oldest first: all wait equally long, so the
// oldest is always due first. The timer goes off when the oldest is due (tunnels whose clients spoke
// meanwhile leave it set), so a thread is woken by it at most once per bound. Used on the context's thread
// only; lives as long as the context.
struct SilentClients : asio::execution_context::service {
    static inline asio::execution_context::id id;

    explicit SilentClients(asio::execution_context& context) : service(context) {}

    void shutdown() override {
        // Before the timers' service goes: the pending wait is cancelled while it still can be.
        timer.reset();
    }

    void add(SilentWait& w, const asio::any_io_executor& ex) {
        waits.pushBack(w);
        w.listed = true;
        if (!ticking) {
            if (!timer)
                timer.emplace(ex);
            ticking = true;
            waitFor(w.until);
        }
    }

    void remove(SilentWait& w) {
        if (!w.listed)
            return;
        waits.unlink(w);
        w.listed = false;
    }

    void waitFor(Clock::time_point at) {
        timer->expires_at(at);
        timer->async_wait([this](const boost::system::error_code& ec) {
            if (ec)
                return;
            const auto now = Clock::now();
            while (oldest() && oldest()->until <= now) {
                SilentWait& due = *oldest();
                remove(due);
                due.timedOut = true;
                due.signal.emit(asio::cancellation_type::all);
            }
            if (oldest())
                return waitFor(oldest()->until);
            ticking = false;
        });
    }

    SilentWait* oldest() const { return static_cast<SilentWait*>(waits.front()); }

    std::optional<asio::steady_timer> timer;
    IntrusiveList waits;
    bool ticking = false;
};

} // namespace

asio::awaitable<FirstBytes> clientSpeaksSoon(tcp::socket& client, asio::mutable_buffer into) {
    auto& waiting =
        asio::use_service<SilentClients>(asio::query(client.get_executor(), asio::execution::context));
    SilentWait w;
    w.until = Clock::now() + limits::kSilentClientDial;
    waiting.add(w, client.get_executor());
    // Off the list however the wait ends, also when the coroutine is destroyed without resuming.
    struct Unlist {
        SilentClients& waiting;
        SilentWait& w;
        ~Unlist() { waiting.remove(w); }
    } unlist{waiting, w};
    // A read rather than a readiness wait: after the short read of the CONNECT the reactor queues it without
    // a system call, where a wait re-arms the socket's events each time.
    auto [ec, n] = co_await client.async_read_some(
        into, asio::bind_cancellation_slot(w.signal.slot(), asio::as_tuple(asio::use_awaitable)));
    co_return FirstBytes{n > 0 || !w.timedOut, ec, n};
}

} // namespace ostrevo::core
