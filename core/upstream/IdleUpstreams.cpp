#include "upstream/IdleUpstreams.h"

#include <boost/asio/execution/context.hpp>
#include <boost/asio/query.hpp>

#include <algorithm>

namespace ostrevo::core {

namespace asio = boost::asio;
using error_code = boost::system::error_code;

asio::execution_context::id IdleUpstreams::id;

IdleUpstreams::IdleUpstreams(asio::execution_context& context)
    : asio::execution_context::service(context), watches_(context) {}

IdleUpstreams::~IdleUpstreams() = default;

IdleUpstreams& IdleUpstreams::of(Upstream& up) {
    if (!up.idleThread)
        up.idleThread = &asio::use_service<IdleUpstreams>(
            asio::query(up.socket().get_executor(), asio::execution::context));
    return *up.idleThread;
}

bool IdleUpstreams::holds(const void* owner) const {
    return std::any_of(owners_.begin(), owners_.end(),
                       [owner](const auto& held) { return held.get() == owner; });
}

void IdleUpstreams::hold(std::shared_ptr<void> owner) {
    owners_.push_back(std::move(owner));
}

IdleUpstreams::Record& IdleUpstreams::keep(std::unique_ptr<Upstream> up, clock::time_point end, void* owner,
                                           void (*forget)(void*, Record&)) {
    Record* r = nullptr;
    if (spare_.empty()) {
        records_.push_back(std::make_unique<Record>());
        r = records_.back().get();
        r->thread = this;
    } else {
        r = spare_.back();
        spare_.pop_back();
    }
    if (!executor_)
        executor_.emplace(up->socket().get_executor());
    r->up = std::move(up);
    r->end = end;
    r->shelving = ++shelvings_;
    r->owner = owner;
    r->forget = forget;
    r->listed = false;
    shelved_.pushBack(*r);
    wake(end);
    // It tries at once when anything came since the connection's last read (a close meanwhile included), so
    // it also stands for a check before shelving.
    r->watch = &watches_.start(r->up->socket(), &IdleUpstreams::originSpoke, this, r, r->shelving);
    return *r;
}

std::unique_ptr<Upstream> IdleUpstreams::release(Record& record) {
    shelved_.unlink(record);
    stopWatch(record);
    auto up = std::move(record.up);
    record.owner = nullptr;
    record.forget = nullptr;
    spare_.push_back(&record);
    return up;
}

void IdleUpstreams::drop(Record& record, std::uint64_t shelving) {
    if (record.shelving != shelving || !record.up)
        return;
    shelved_.unlink(record);
    stopWatch(record);
    record.up.reset();
    record.owner = nullptr;
    record.forget = nullptr;
    spare_.push_back(&record);
}

const asio::any_io_executor& IdleUpstreams::executor() const {
    return *executor_;
}

void IdleUpstreams::retire(Record& record) {
    if (record.forget)
        record.forget(record.owner, record);
    drop(record, record.shelving);
}

void IdleUpstreams::originSpoke(void* self, void* record, std::uint64_t shelving) {
    auto& r = *static_cast<Record*>(record);
    if (r.shelving != shelving || !r.up)
        return;
    r.watch = nullptr; // it has ended
    static_cast<IdleUpstreams*>(self)->retire(r);
}

void IdleUpstreams::stopWatch(Record& record) noexcept {
    if (record.watch)
        watches_.stop(*record.watch, record.up->socket());
    record.watch = nullptr;
}

void IdleUpstreams::shutdown() {
    // Before the sockets' own services go: the connections still here are closed while their reactor is.
    timer_.stop();
    while (auto* first = shelved_.front())
        retire(static_cast<Record&>(*first));
    owners_.clear();
}

void IdleUpstreams::wake(clock::time_point end) {
    timer_.use(*executor_);
    timer_.wake(end);
}

IdleUpstreams::clock::time_point IdleUpstreams::look() {
    const auto now = clock::now();
    auto next = clock::time_point::max();
    for (auto* link = shelved_.front(); link;) {
        auto& r = static_cast<Record&>(*link);
        link = link->next;
        if (r.end <= now)
            retire(r);
        else
            next = std::min(next, r.end);
    }
    return next;
}

} // namespace ostrevo::core
