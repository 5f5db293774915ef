#include "exchange/ClientWatch.h"

#include "base/ReadQuiet.h"
#include "upstream/Upstream.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/steady_timer.hpp>

#include <poll.h>

#include <chrono>
#include <optional>

namespace ostrevo::core {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

struct ClientWatch::State {
    State(tcp::socket& c, tcp::socket& o) : client(c), origin(o) {}
    tcp::socket& client; // both only while !stopped
    tcp::socket& origin;
    asio::cancellation_signal signal; // ends the one wait in progress
    std::optional<asio::steady_timer> timer;
    bool stopped = false;
    bool left = false;
    unsigned char peeked = 0;
};

namespace {

using State = ClientWatch::State;
constexpr std::chrono::seconds kHangUpCheckInterval{1};

bool hungUp(tcp::socket& sock) {
    pollfd p{sock.native_handle(), POLLRDHUP, 0};
    return ::poll(&p, 1, 0) != 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL));
}

// The client ended its sending and nothing says it went: no reset, no error.
bool onlyStoppedSending(tcp::socket& sock) {
    pollfd p{sock.native_handle(), POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLRDHUP) && !(p.revents & (POLLHUP | POLLERR | POLLNVAL));
}

void gone(State& s) {
    s.left = true;
    error_code ignored;
    s.origin.close(ignored);
    s.client.close(ignored);
}

void waitForHangUp(const std::shared_ptr<State>& s);

// A peeking receive rather than a readiness wait: the socket stays armed in epoll as it is, where a readiness
// wait would re-arm it (one more system call per exchange). Nothing is consumed.
void waitReadable(const std::shared_ptr<State>& s) {
    s->client.async_receive(
        asio::buffer(&s->peeked, 1), tcp::socket::message_peek,
        asio::bind_cancellation_slot(s->signal.slot(), [s](error_code ec, std::size_t n) {
            if (s->stopped || ec == asio::error::operation_aborted)
                return;
            if (!ec && n > 0 && !hungUp(s->client))
                return waitForHangUp(s); // a pipelined request stays for later
            gone(*s);
        }));
}

void waitForHangUp(const std::shared_ptr<State>& s) {
    if (!s->timer)
        s->timer.emplace(s->client.get_executor());
    s->timer->expires_after(kHangUpCheckInterval);
    s->timer->async_wait(asio::bind_cancellation_slot(s->signal.slot(), [s](error_code ec) {
        if (s->stopped || ec)
            return;
        if (hungUp(s->client))
            gone(*s);
        else
            waitForHangUp(s);
    }));
}

} // namespace

// The watches of one I/O context that have not started their wait yet, oldest last. A watch that has lasted
// kArmAfter starts its wait when the next watch comes, which on a busy thread is soon; a timer that the thread
// shares starts it kLatestArm after it came should none come meanwhile. A thread that serves many quick
// exchanges is then woken ten times a second at most rather than a hundred. The first watch after a quiet
// spell starts its wait at once instead: its socket was just read to the end, so the wait is only queued (no
// system call), and no timer wakes the thread after the exchange has ended. Lives as long as its context; used
// only on the context's thread.
struct ClientWatch::Waiting : asio::execution_context::service {
    static inline asio::execution_context::id id;
    static constexpr std::chrono::milliseconds kArmAfter{10};
    static constexpr std::chrono::milliseconds kLatestArm{100};

    explicit Waiting(asio::execution_context& context) : service(context) {}

    void shutdown() override {
        // Before the timers' service goes: the pending wait is cancelled while it still can be.
        timer.reset();
    }

    void add(ClientWatch& w) {
        armDue(w.since_ - kArmAfter);
        const bool quiet = !ticking && w.since_ - lastCame >= kLatestArm;
        lastCame = w.since_;
        if (quiet)
            return w.arm();
        w.waiting_ = this;
        watches.pushFront(w);
        if (!ticking) {
            if (!timer)
                timer.emplace(w.client_.get_executor());
            ticking = true;
            waitFor(w);
        }
    }

    void remove(ClientWatch& w) {
        watches.unlink(w);
        w.waiting_ = nullptr;
    }

    // Starts the wait of every watch that came at or before due.
    void armDue(std::chrono::steady_clock::time_point due) {
        while (oldest() && oldest()->since_ <= due)
            oldest()->arm(); // takes it off the list
    }

    // The timer goes off when w, the oldest watch, has lasted kLatestArm; watches gone meanwhile leave it set.
    void waitFor(const ClientWatch& w) {
        timer->expires_at(w.since_ + kLatestArm);
        timer->async_wait([this](error_code ec) {
            if (ec)
                return;
            armDue(std::chrono::steady_clock::now() - kArmAfter);
            if (oldest())
                return waitFor(*oldest());
            ticking = false;
        });
    }

    ClientWatch* oldest() const { return static_cast<ClientWatch*>(watches.back()); }

    std::optional<asio::steady_timer> timer;
    IntrusiveList watches; // newest first
    bool ticking = false;
    std::chrono::steady_clock::time_point lastCame{};
};

ClientWatch::ClientWatch(boost::asio::ip::tcp::socket& client, Upstream& up)
    : client_(client), origin_(up.socket()), since_(std::chrono::steady_clock::now()) {
    // A client whose end came with its request has only stopped sending and waits for the answer: its end
    // is no leaving, and nothing later can be seen on it before the answer is written. Only a socket the
    // reactor has seen something on since its last read drained it can hold that end: a quiet one costs no
    // system call.
    if (!quietSinceDrained(client_) && onlyStoppedSending(client_))
        return;
    asio::use_service<Waiting>(asio::query(client_.get_executor(), asio::execution::context)).add(*this);
}

void ClientWatch::arm() {
    if (waiting_)
        waiting_->remove(*this);
    state_ = std::make_shared<State>(client_, origin_);
    waitReadable(state_);
}

ClientWatch::~ClientWatch() {
    if (waiting_)
        waiting_->remove(*this);
    if (state_) {
        // The wait's handler may still be queued: it finds the watch stopped and touches nothing.
        state_->stopped = true;
        state_->signal.emit(asio::cancellation_type::all);
    }
}

bool ClientWatch::left() const {
    return state_ && state_->left;
}

} // namespace ostrevo::core
