#include "upstream/UpstreamPool.h"

#include "base/Limits.h"

#include <boost/asio/execution/context.hpp>
#include <boost/asio/query.hpp>

#include <charconv>

namespace ostrevo::core {

std::string UpstreamPool::key(const boost::asio::any_io_executor& executor, std::string_view scheme,
                              std::string_view host, std::uint16_t port,
                              std::optional<std::uint64_t> proxyGeneration) {
    std::string out;
    key(out, executor, scheme, host, port, proxyGeneration);
    return out;
}

void UpstreamPool::key(std::string& out, const boost::asio::any_io_executor& executor, std::string_view scheme,
                       std::string_view host, std::uint16_t port, std::optional<std::uint64_t> proxyGeneration) {
    const auto appendNumber = [&out](std::uint64_t v) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
        out.append(digits, end);
    };
    const auto& context = boost::asio::query(executor, boost::asio::execution::context);
    out.clear();
    appendNumber(reinterpret_cast<std::uintptr_t>(&context));
    out += '|';
    out += scheme;
    out += "://";
    out += host;
    out += ':';
    appendNumber(port);
    if (proxyGeneration) {
        out += '|';
        appendNumber(*proxyGeneration);
    }
}

std::unique_ptr<Upstream> UpstreamPool::take(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto it = idle_.find(key);
    if (it == idle_.end())
        return nullptr;
    auto& list = it->second;
    const auto now = std::chrono::steady_clock::now();
    while (!list.empty()) {
        auto up = std::move(list.back());
        list.pop_back();
        if (now - up->idleSince < limits::kIdleUpstreamLifetime)
            return up;
    }
    return nullptr;
}

void UpstreamPool::give(std::unique_ptr<Upstream> up) {
    if (!up)
        return;
    up->idleSince = std::chrono::steady_clock::now();
    std::unique_ptr<Upstream> evicted; // closed outside the lock
    std::lock_guard lock(mutex_);
    if (!open_)
        return;
    auto& list = idle_[up->key];
    if (list.size() >= limits::kIdleUpstreamPerOrigin) {
        evicted = std::move(list.front());
        list.erase(list.begin());
    }
    list.push_back(std::move(up));
}

void UpstreamPool::close() {
    std::unordered_map<std::string, std::vector<std::unique_ptr<Upstream>>> idle;
    {
        std::lock_guard lock(mutex_);
        open_ = false;
        idle.swap(idle_);
    }
    // Pooled sockets belong to no running operation; closing them here is safe.
    for (auto& [key, list] : idle)
        for (auto& up : list) {
            boost::system::error_code ec;
            up->lowestLayer().socket().close(ec);
        }
}

void UpstreamPool::reopen() {
    std::lock_guard lock(mutex_);
    open_ = true;
}

} // namespace ostrevo::core
