#include "base/StreamDeadlines.h"

#include "base/TcpStream.h"

#include <algorithm>

#include <boost/asio/execution/context.hpp>
#include <boost/asio/query.hpp>

namespace ostrevo::core {

namespace asio = boost::asio;

namespace {
thread_local StreamDeadlines* threadDeadlines = nullptr;
} // namespace

asio::execution_context::id StreamDeadlines::id;

StreamDeadlines::StreamDeadlines(asio::execution_context& context) : asio::execution_context::service(context) {}

StreamDeadlines::~StreamDeadlines() {
    for (auto* link = streams_.front(); link; link = link->next)
        static_cast<TcpStream*>(link)->deadlines_ = nullptr;
}

StreamDeadlines& StreamDeadlines::of(const asio::any_io_executor& ex) {
    auto& context = asio::query(ex, asio::execution::context);
    if (threadDeadlines && &threadDeadlines->context() == &context)
        return *threadDeadlines;
    return asio::use_service<StreamDeadlines>(context);
}

void StreamDeadlines::serveThisThread(StreamDeadlines* deadlines) {
    threadDeadlines = deadlines;
}

void StreamDeadlines::add(TcpStream& stream) {
    stream.deadlines_ = this;
    streams_.pushFront(stream);
    timer_.use(stream.get_executor());
}

void StreamDeadlines::remove(TcpStream& stream) {
    streams_.unlink(stream);
    stream.deadlines_ = nullptr;
}

void StreamDeadlines::shutdown() {
    // Before the timer's own service goes; streams still alive leave the list as they are destroyed.
    timer_.stop();
}

StreamDeadlines::clock::time_point StreamDeadlines::look() {
    const auto now = clock::now();
    auto next = clock::time_point::max();
    for (auto* link = streams_.front(); link; link = link->next) {
        auto* s = static_cast<TcpStream*>(link);
        s->expireIfDue(now);
        if (s->watched())
            next = std::min(next, s->deadline_);
    }
    return next;
}

} // namespace ostrevo::core
