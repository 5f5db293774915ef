#include "tls/TlsTransport.h"

#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>

namespace ostrevo::core {

namespace asio = boost::asio;
using error_code = boost::system::error_code;

struct TlsTransport::Watch {
    explicit Watch(const asio::any_io_executor& ex) : timer(ex) {}

    static void arm(const std::shared_ptr<Watch>& self) {
        Watch& w = *self;
        w.armedFor = w.deadline;
        const unsigned generation = ++w.generation;
        // Moving the timer cancels a wait for a later instant; its handler finds its generation gone.
        w.timer.expires_at(w.deadline);
        w.timer.async_wait([self, generation](const error_code& ec) {
            if (!ec && generation == self->generation)
                self->fired(self);
        });
    }

    void fired(const std::shared_ptr<Watch>& self) {
        armedFor = clock::time_point::max();
        if (!owner || deadline == clock::time_point::max())
            return;
        if (clock::now() < deadline) {
            // The expiry moved on since the timer was set: watch the new one while something waits on it.
            if (inProgress)
                arm(self);
            return;
        }
        // With nothing in progress an operation started later finds the expiry passed and arms at once.
        if (!inProgress)
            return;
        timedOut = true;
        error_code ignored;
        owner->socket().close(ignored);
    }

    asio::steady_timer timer;
    TlsTransport* owner = nullptr;
    clock::time_point deadline = clock::time_point::max();
    clock::time_point armedFor = clock::time_point::max(); // max: not armed
    unsigned generation = 0;
    int inProgress = 0;
    bool timedOut = false;
};

TlsTransport::TlsTransport(boost::beast::tcp_stream&& next)
    : boost::beast::tcp_stream(std::move(next)), watch_(std::make_shared<Watch>(get_executor())) {
    watch_->owner = this;
    // Beast's own timers are never used below a TLS stream: nothing may be left armed on them.
    boost::beast::tcp_stream::expires_never();
}

TlsTransport::~TlsTransport() {
    watch_->owner = nullptr;
    watch_->timer.cancel();
}

void TlsTransport::expires_after(clock::duration after) {
    expires_at(clock::now() + after);
}

void TlsTransport::expires_at(clock::time_point at) {
    watch_->deadline = at;
    if (watch_->inProgress && at < watch_->armedFor)
        arm();
}

void TlsTransport::expires_never() {
    watch_->deadline = clock::time_point::max();
}

void TlsTransport::operationStarted() {
    ++watch_->inProgress;
    if (watch_->deadline < watch_->armedFor)
        arm();
}

error_code TlsTransport::operationEnded(const error_code& ec) {
    Watch& w = *watch_;
    --w.inProgress;
    error_code result = ec;
    // The socket the expiry closed stays closed: an operation that had finished just before it and is told
    // afterwards succeeds, and every one after it fails on the closed socket because of that same expiry.
    if (w.timedOut && ec && (ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor))
        result = boost::beast::error::timeout;
    return result;
}

void TlsTransport::arm() {
    Watch::arm(watch_);
}

} // namespace ostrevo::core
