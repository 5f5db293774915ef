#include "breakpoints/PausedExchanges.h"

#include "base/Log.h"
#include "store/TrafficStore.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace ostrevo::core {

namespace asio = boost::asio;
// Used only on the paused exchange's executor: a channel is not safe from another thread.
using ResumeChannel = asio::experimental::channel<void(boost::system::error_code, Resumption)>;

struct PausedExchanges::Item {
    std::uint64_t number = 0;
    std::string id;
    std::uint64_t entrySeq = 0;
    bool responseStage = false;
    std::shared_ptr<const std::string> info; // the item as the app sees it
    bool announced = false;
    EntryRecord record;
    asio::any_io_executor executor;
    std::shared_ptr<ResumeChannel> channel;
};

namespace {

std::atomic<std::uint64_t> lastPauseNumber{0};

std::string stateInfo(const std::string& id, const PauseRequest& request) {
    std::string out = R"({"id":")" + id + R"(","entry_id":")" + entryId(request.entry.seq) +
                      R"(","stage":")" + (request.responseStage ? "response" : "request") +
                      R"(","original_request":)";
    out += serializeRequest(request.entry.request);
    if (request.responseStage && request.entry.response) {
        out += R"(,"original_response":)";
        out += serializeResponse(*request.entry.response);
    }
    out += '}';
    return out;
}

// The entry as the app marks an aborted one, so the next snapshot keeps the mark.
EntryRecord markAborted(const PausedExchanges::Item& item, const EntryPtr& stored) {
    EntryRecord marked = item.record;
    RecordedResponse response;
    if (item.responseStage && item.record.response) {
        response = *item.record.response;
    } else {
        response.body = std::make_shared<const std::string>();
        response.timestamp = 0;
    }
    response.statusCode = 999;
    response.statusText = "Breakpoint Cancelled";
    marked.response = std::move(response);
    marked.breakpointUserAbort = true;
    const auto now = nowMs();
    marked.durationMs = now > marked.request.timestamp ? now - marked.request.timestamp : 0;
    // The process name may have reached the store after the exchange paused.
    if (!marked.appName && stored) {
        std::string scratch;
        const auto j = nlohmann::json::parse(stored->snapshotJson(scratch), nullptr, false);
        if (j.is_object())
            if (auto it = j.find("app_name"); it != j.end() && it->is_string())
                marked.appName = it->get<std::string>();
    }
    return marked;
}

} // namespace

PausedExchanges::PausedExchanges(Deliver deliver, TrafficStore& store,
                                 std::atomic<ostrevo_json_callback>& activeCallback,
                                 std::atomic<ostrevo_json_callback>& hitCallback)
    : deliver_(std::move(deliver)), store_(store), activeCallback_(activeCallback),
      hitCallback_(hitCallback) {}

PausedExchanges::~PausedExchanges() = default;

asio::awaitable<Resumption> PausedExchanges::pause(PauseRequest request) {
    auto item = std::make_shared<Item>();
    item->number = ++lastPauseNumber;
    item->id = "p" + std::to_string(item->number);
    item->entrySeq = request.entry.seq;
    item->responseStage = request.responseStage;
    item->info = std::make_shared<const std::string>(stateInfo(item->id, request));
    item->record = std::move(request.entry);
    item->executor = co_await asio::this_coro::executor;
    item->channel = std::make_shared<ResumeChannel>(item->executor, 1);
    {
        std::lock_guard lock(mutex_);
        if (stopped_)
            co_return Resumption{Resumption::Kind::Stopped};
        // Nobody could resume a pause nobody is shown.
        if (!activeCallback_.load())
            co_return Resumption{};
        items_.emplace(item->number, item);
        queueListLocked();
        if (hitCallback_.load())
            queueHitLocked(*item);
    }
    log::debug("Breakpoints", "paused " + entryId(item->entrySeq) + " as " + item->id);

    // Drops the item when the wait ends without a resumption: cancelled, or the context shut down.
    struct Listed {
        PausedExchanges& registry;
        const std::string& id;
        ~Listed() { registry.forget(id); }
    } listed{*this, item->id};
    auto [ec, resumption] = co_await item->channel->async_receive(asio::as_tuple(asio::use_awaitable));
    if (ec)
        co_return Resumption{Resumption::Kind::ClientGone};
    co_return std::move(resumption);
}

std::int32_t PausedExchanges::execute(std::string_view pausedId, const char* requestJson) {
    const std::shared_ptr<Item> item = find(pausedId);
    if (!item)
        return OSTREVO_ERR_NOT_FOUND;
    // The record is fixed once paused: read outside the lock.
    if (!requestJson || item->responseStage)
        return OSTREVO_ERR_INVALID_ARGUMENT;
    auto parsed = readExecutedRequest(requestJson, item->record.request);
    if (!parsed)
        return OSTREVO_ERR_INVALID_ARGUMENT;
    if (!takeLocked(pausedId))
        return OSTREVO_ERR_NOT_FOUND;
    Resumption r{Resumption::Kind::Execute};
    r.request = std::move(*parsed);
    resume(item, std::move(r));
    return OSTREVO_OK;
}

std::int32_t PausedExchanges::executeResponse(std::string_view pausedId, const char* responseJson) {
    const std::shared_ptr<Item> item = find(pausedId);
    if (!item)
        return OSTREVO_ERR_NOT_FOUND;
    if (!responseJson || !item->responseStage || !item->record.response)
        return OSTREVO_ERR_INVALID_ARGUMENT;
    auto parsed = readExecutedResponse(responseJson, *item->record.response);
    if (!parsed)
        return OSTREVO_ERR_INVALID_ARGUMENT;
    if (!takeLocked(pausedId))
        return OSTREVO_ERR_NOT_FOUND;
    Resumption r{Resumption::Kind::Execute};
    r.response = std::move(*parsed);
    resume(item, std::move(r));
    return OSTREVO_OK;
}

std::int32_t PausedExchanges::abort(std::string_view pausedId) {
    std::shared_ptr<Item> item;
    {
        std::lock_guard lock(mutex_);
        auto it = findLocked(pausedId);
        if (it == items_.end())
            return OSTREVO_ERR_NOT_FOUND;
        item = it->second;
        items_.erase(it);
    }
    auto marked = markAborted(*item, store_.find(item->entrySeq));
    store_.update(makeVersion(marked));
    {
        std::lock_guard lock(mutex_);
        queueListLocked();
    }
    Resumption r{Resumption::Kind::Abort};
    r.aborted = std::move(marked);
    resume(item, std::move(r));
    return OSTREVO_OK;
}

bool PausedExchanges::clientLeft(std::uint64_t entrySeq) {
    std::shared_ptr<Item> item;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(items_.begin(), items_.end(),
                               [&](const auto& e) { return e.second->entrySeq == entrySeq; });
        if (it == items_.end())
            return false;
        item = it->second;
        items_.erase(it);
        queueListLocked();
    }
    resume(item, Resumption{Resumption::Kind::ClientGone});
    return true;
}

void PausedExchanges::stopAll() {
    Items released;
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        released.swap(items_);
        queueListLocked();
    }
    for (const auto& [number, item] : released)
        resume(item, Resumption{Resumption::Kind::Stopped});
}

void PausedExchanges::reopen() {
    std::lock_guard lock(mutex_);
    stopped_ = false;
}

std::string PausedExchanges::activeList() const {
    std::lock_guard lock(mutex_);
    return listLocked();
}

std::vector<std::uint64_t> PausedExchanges::pausedEntries() const {
    std::vector<std::uint64_t> out;
    std::lock_guard lock(mutex_);
    for (const auto& [number, item] : items_)
        out.push_back(item->entrySeq);
    return out;
}

void PausedExchanges::activeCallbackRegistered() {
    std::lock_guard lock(mutex_);
    queueListLocked();
}

void PausedExchanges::hitCallbackRegistered() {
    std::lock_guard lock(mutex_);
    for (const auto& [number, item] : items_)
        if (!item->announced)
            queueHitLocked(*item);
}

PausedExchanges::Items::iterator PausedExchanges::findLocked(std::string_view pausedId) {
    return std::find_if(items_.begin(), items_.end(),
                        [&](const auto& e) { return e.second->id == pausedId; });
}

std::shared_ptr<PausedExchanges::Item> PausedExchanges::find(std::string_view pausedId) {
    std::lock_guard lock(mutex_);
    auto it = findLocked(pausedId);
    return it == items_.end() ? nullptr : it->second;
}

std::shared_ptr<PausedExchanges::Item> PausedExchanges::takeLocked(std::string_view pausedId) {
    std::lock_guard lock(mutex_);
    auto it = findLocked(pausedId);
    if (it == items_.end())
        return nullptr;
    auto item = std::move(it->second);
    items_.erase(it);
    queueListLocked();
    return item;
}

void PausedExchanges::forget(const std::string& pausedId) {
    takeLocked(pausedId);
}

void PausedExchanges::resume(const std::shared_ptr<Item>& item, Resumption resumption) {
    asio::post(item->executor, [channel = item->channel, r = std::move(resumption)]() mutable {
        channel->try_send(boost::system::error_code{}, std::move(r));
    });
}

std::string PausedExchanges::listLocked() const {
    std::string out = "[";
    for (const auto& [number, item] : items_) {
        if (out.size() > 1)
            out += ',';
        out += *item->info;
    }
    out += ']';
    return out;
}

void PausedExchanges::queueListLocked() {
    // Only the pointers are copied under the lock; the list text is joined on the notifier.
    std::vector<std::shared_ptr<const std::string>> infos;
    infos.reserve(items_.size());
    for (const auto& [number, item] : items_)
        infos.push_back(item->info);
    deliver_([&callback = activeCallback_, infos = std::move(infos)] {
        auto cb = callback.load();
        if (!cb)
            return;
        std::string list = "[";
        for (const auto& info : infos) {
            if (list.size() > 1)
                list += ',';
            list += *info;
        }
        list += ']';
        cb(list.c_str());
    });
}

void PausedExchanges::queueHitLocked(Item& item) {
    item.announced = true;
    deliver_([&callback = hitCallback_, info = item.info] {
        if (auto cb = callback.load())
            cb(info->c_str());
    });
}

} // namespace ostrevo::core
