// What engine tests share: the local origin and proxy client, snapshot polling, entry checks, curl.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include <csignal>
#include <sys/resource.h>

#include "OriginServer.h"
#include "ProxyClient.h"

namespace ostrevo::test {

// GETs url from `clients` keep-alive connections at once, `each` requests per connection; returns how many
// answered 200 with "hello world".
int requestsFromClients(std::uint16_t proxyPort, const std::string& url, int clients, int each);

// Polls until pred holds for the snapshot, or 30 s pass; returns the last snapshot.
nlohmann::json waitForSnapshot(const std::function<std::string()>& snapshot,
                               const std::function<bool(const nlohmann::json&)>& pred,
                               std::chrono::seconds deadline = std::chrono::seconds(30));

// Polls until pred holds (true), or deadline passes (false).
bool waitUntil(const std::function<bool()>& pred, std::chrono::seconds deadline = std::chrono::seconds(30));

// The application's strict reading rules for one TrafficEntry; "" when acceptable, else the fault.
std::string validateEntry(const nlohmann::json& entry);

bool curlAvailable();
// Runs curl with the arguments; returns stdout. exitCode receives curl's status.
std::string runCurl(const std::vector<std::string>& args, int* exitCode);

std::filesystem::path makeTempDir(const std::string& tag);

// The process may write no file beyond a size while this lives: a file hits it as it would a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

} // namespace ostrevo::test
