// Engine figures: throughput and added latency of proxied keep-alive requests, without and with rules of
// every kind loaded, snapshot build time and memory per captured entry. Prints "<name> <value> <unit>" lines.
//
// The proxy runs in the engine behind the C functions, so rules, hooks and callbacks take the app's path.
#include "BenchSupport.h"
#include "KeepAliveOrigin.h"
#include "ostrevo_core.h"
#include "store/Entry.h"
#include "store/Filter.h"
#include "store/TrafficStore.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace ostrevo::core;
using nlohmann::json;
using ostrevo::bench::rssBytes;

namespace {


using Origin = ostrevo::bench::KeepAliveOrigin;

// One blocking keep-alive client connection.
class Client {
public:
    Client(std::uint16_t port, const std::string& target) : socket_(io_) {
        socket_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
        socket_.set_option(tcp::no_delay(true));
        request_ =
            "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: bench\r\nAccept: */*\r\n\r\n";
    }
    bool once() {
        boost::system::error_code ec;
        asio::write(socket_, asio::buffer(request_), ec);
        if (ec)
            return false;
        http::response_parser<http::string_body> parser;
        http::read(socket_, buffer_, parser, ec);
        return !ec && parser.get().body().size() == 1024;
    }

private:
    asio::io_context io_;
    tcp::socket socket_;
    beast::flat_buffer buffer_;
    std::string request_;
};

double throughput(std::uint16_t port, const std::string& target, int connections,
                  std::chrono::milliseconds duration) {
    std::atomic<bool> stop{false};
    std::atomic<long> done{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < connections; ++i)
        threads.emplace_back([&] {
            Client c(port, target);
            long local = 0;
            while (!stop && c.once())
                ++local;
            done += local;
        });
    const auto start = Clock::now();
    std::this_thread::sleep_for(duration);
    stop = true;
    for (auto& t : threads)
        t.join();
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    return static_cast<double>(done.load()) / secs;
}

std::vector<double> latencies(std::uint16_t port, const std::string& target) {
    Client c(port, target);
    for (int i = 0; i < 1000; ++i)
        c.once();
    std::vector<double> us;
    us.reserve(10000);
    for (int i = 0; i < 10000; ++i) {
        const auto t0 = Clock::now();
        c.once();
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    std::sort(us.begin(), us.end());
    return us;
}

double percentile(const std::vector<double>& sorted, double p) {
    return sorted[std::min(sorted.size() - 1,
                           static_cast<std::size_t>(p * static_cast<double>(sorted.size())))];
}

EntryRecord referenceEntry(std::uint64_t seq) {
    EntryRecord r;
    r.seq = seq;
    r.host = seq % 2 ? "api.example-shop.test" : "cdn.example-shop.test";
    r.scheme = "https";
    r.request.method = "GET";
    r.request.path = "/v1/catalog/items/" + std::to_string(seq) + "?locale=en-US&currency=EUR";
    r.request.url = "https://" + r.host + r.request.path;
    r.request.timestamp = 1700000000000ULL + seq;
    r.request.headers = {
        {"Host", r.host},
        {"User-Agent", "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_6) AppleWebKit/605.1.15 Safari/605.1"},
        {"Accept", "*/*"},
        {"Accept-Encoding", "gzip, deflate, br"},
        {"Connection", "keep-alive"}};
    r.request.body = nullptr;
    RecordedResponse res;
    res.statusCode = 200;
    res.statusText = "OK";
    res.headers = {{"Content-Type", "application/json; charset=utf-8"},
                   {"Content-Length", "1834"},
                   {"Date", "Tue, 14 Nov 2023 22:13:20 GMT"},
                   {"Server", "nginx"},
                   {"Cache-Control", "max-age=60"},
                   {"ETag", "\"5f3c2a9e-72a\""}};
    res.timestamp = r.request.timestamp + 40;
    r.response = std::move(res);
    r.durationMs = 42;
    r.appName = "Safari";
    return r;
}

double medianSnapshotMs(const TrafficStore& store, const FilterState& filter) {
    std::vector<double> ms;
    for (int i = 0; i < 10; ++i) {
        const auto t0 = Clock::now();
        // The pull path of ostrevo_get_filtered_traffic: one malloc'd block handed to the caller.
        std::size_t size = 0;
        char* out = store.buildSnapshotMalloc(filter, 4, &size);
        std::free(out);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

void copyingCallback(const std::uint8_t* bytes, std::size_t length) {
    static std::vector<std::uint8_t> copy;
    copy.assign(bytes, bytes + length);
}

// ---- rules of every kind, none matching the benchmark's target ------------------------------------------

constexpr int kRulesPerKind = 20;

// Substring, glob and re: patterns in turn; the target is http://127.0.0.1:<port>/item.
std::string urlPattern(int i) {
    const auto n = std::to_string(i);
    switch (i % 3) {
    case 0:
        return "tracker-" + n + ".example.test";
    case 1:
        return "*.ads-" + n + ".example.test/*";
    default:
        return "re:^https?://metrics-" + n + "\\.example\\.test/v[0-9]+/";
    }
}

json blockRules() {
    json rules = json::array();
    for (int i = 0; i < kRulesPerKind; ++i) {
        json rule = {{"id", "block-" + std::to_string(i)},
                     {"name", "block " + std::to_string(i)},
                     {"is_enabled", true},
                     {"url_pattern", urlPattern(i)}};
        rule["action"] = i % 2 ? json{{"type", "networkError"}} : json{{"type", "statusCode"}, {"code", 403}};
        if (i % 2)
            rule["method"] = "GET";
        rules.push_back(rule);
    }
    return rules;
}

json mapping(int i) {
    const auto n = std::to_string(i);
    const bool wildcard = i % 2;
    const std::string host = "mock-" + n + ".example.test";
    return {{"id", "map-local-" + n},
            {"name", "mock " + n},
            {"method", "GET"},
            {"url", wildcard ? "http://" + host + "/mock/" + n + "/*" : "http://" + host + "/mock/" + n},
            {"path", wildcard ? "/mock/" + n + "/*" : "/mock/" + n},
            {"host", host},
            {"matchMode", wildcard ? "wildcard" : "exact"},
            {"includeSubpaths", i % 3 == 0},
            {"isEnabled", true},
            {"statusCode", 200},
            {"contentType", "application/json"},
            {"responseBody", "{\"mocked\":true}"}};
}

json mapRemoteRules(std::uint16_t port) {
    json rules = json::array();
    for (int i = 0; i < kRulesPerKind; ++i) {
        const auto n = std::to_string(i);
        const std::string source = i % 3 == 0   ? "remote-" + n + ".example.test"
                                   : i % 3 == 1 ? "*.remote-" + n + ".example.test"
                                                : "http://remote-?" + n + ".example.test:8080/path";
        rules.push_back({{"id", "map-remote-" + n},
                         {"enabled", true},
                         {"sourcePattern", source},
                         {"destinationScheme", "http"},
                         {"destinationHost", "127.0.0.1"},
                         {"destinationPort", port}});
    }
    return rules;
}

json rewriteRules() {
    json rules = json::array();
    for (int i = 0; i < kRulesPerKind; ++i) {
        const auto n = std::to_string(i);
        const json edits = {{"add_headers", {{{"name", "X-Rewrite-" + n}, {"value", "on"}}}},
                            {"replace_headers", {{{"name", "Cache-Control"}, {"value", "no-store"}}}},
                            {"remove_headers", {"X-Debug-" + n}}};
        rules.push_back({{"id", "rewrite-" + n},
                         {"name", "rewrite " + n},
                         {"is_enabled", true},
                         {"url_pattern", urlPattern(i)},
                         {"request", edits},
                         {"response", edits}});
    }
    return rules;
}

json breakpointRule(int i) {
    const auto n = std::to_string(i);
    return {{"id", "breakpoint-" + n},   {"name", "breakpoint " + n},
            {"is_enabled", true},        {"break_on_request", true},
            {"break_on_response", true}, {"conditions", {{"url_pattern", urlPattern(i)}, {"method", "GET"}}}};
}

void ignoreJson(const char*) {}

bool loadRules(std::uint16_t unrelatedPort) {
    bool ok = ostrevo_set_block_rules(blockRules().dump().c_str()) == OSTREVO_OK;
    ok = ok && ostrevo_set_map_remote_rules(mapRemoteRules(unrelatedPort).dump().c_str()) == OSTREVO_OK;
    ok = ok && ostrevo_set_rewrite_rules(rewriteRules().dump().c_str()) == OSTREVO_OK;
    for (int i = 0; ok && i < kRulesPerKind; ++i)
        ok = ostrevo_add_mapping(mapping(i).dump().c_str()) == OSTREVO_OK &&
             ostrevo_add_breakpoint_rule(breakpointRule(i).dump().c_str()) == OSTREVO_OK;
    ostrevo_set_active_breakpoints_changed_callback(ignoreJson);
    return ok;
}

void unloadRules() {
    ostrevo_set_block_rules("[]");
    ostrevo_set_map_remote_rules("[]");
    ostrevo_set_rewrite_rules("[]");
    ostrevo_clear_mappings();
    for (int i = 0; i < kRulesPerKind; ++i)
        ostrevo_remove_breakpoint_rule(breakpointRule(i)["id"].get<std::string>().c_str());
    ostrevo_set_active_breakpoints_changed_callback(nullptr);
}

char* noRequestChange(const char*) {
    return nullptr;
}

char* noResponseChange(const char*, const char*) {
    return nullptr;
}

// Id of the first entry in the engine's snapshot; empty when none shows up within a few seconds.
std::string firstEntryId() {
    for (int attempt = 0; attempt < 500; ++attempt) {
        if (std::uint8_t* buffer = ostrevo_get_filtered_traffic()) {
            const std::uint32_t length =
                buffer[0] | buffer[1] << 8 | buffer[2] << 16 | static_cast<std::uint32_t>(buffer[3]) << 24;
            const auto list = json::parse(buffer + 4, buffer + 4 + length, nullptr, false);
            ostrevo_free_buffer(buffer);
            if (list.is_array() && !list.empty())
                return list.front().value("id", "");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

// Median time of the app's per-row question over the loaded breakpoint rules; negative when a rule matched.
double medianBreakpointMatchUs(const std::string& entryId) {
    for (int i = 0; i < 1000; ++i)
        ostrevo_free_string(ostrevo_breakpoint_rule_matching_entry_id(entryId.c_str()));
    std::vector<double> us;
    us.reserve(10000);
    for (int i = 0; i < 10000; ++i) {
        const auto t0 = Clock::now();
        char* answer = ostrevo_breakpoint_rule_matching_entry_id(entryId.c_str());
        const auto t1 = Clock::now();
        if (answer) {
            ostrevo_free_string(answer);
            return -1;
        }
        us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    std::sort(us.begin(), us.end());
    return us[us.size() / 2];
}

// Memory first, before anything else grows the heap: a store of 100,000 entries and its snapshots.
void measureStore() {
    const long before = rssBytes();
    TrafficStore store(nullptr);
    for (std::uint64_t i = 1; i <= 100000; ++i)
        store.insert(makeVersion(referenceEntry(i)));
    const long after = rssBytes();
    std::printf("memory_per_entry %.0f bytes\n", static_cast<double>(after - before) / 100000.0);

    FilterState all;
    std::printf("snapshot_100k_all %.2f ms\n", medianSnapshotMs(store, all));
    auto pinned = FilterState::parse(
        R"({"show_all":false,"filter_type":"all","pinned_patterns":[{"id":"P","name":"n","domain":"api.example-shop.test","created_at":1}]})");
    std::printf("snapshot_100k_pinned %.2f ms\n", medianSnapshotMs(store, *pinned));
    auto rest = FilterState::parse(R"({"show_all":true,"filter_type":"rest_api","pinned_patterns":[]})");
    std::printf("snapshot_100k_rest_api %.2f ms\n", medianSnapshotMs(store, *rest));
}

// Straight to the origin and through the proxy: cold, then with the store's memory already faulted in, as in
// a session that has been running a while.
void measureThroughput(std::uint16_t origin, std::uint16_t proxy, const std::string& absolute,
                       std::chrono::seconds seconds) {
    const double direct = throughput(origin, "/item", 32, seconds);
    ostrevo_clear_traffic();
    const double proxiedCold = throughput(proxy, absolute, 32, seconds);
    ostrevo_clear_traffic();
    const double proxied = throughput(proxy, absolute, 32, seconds);
    ostrevo_clear_traffic();
    std::printf("throughput_proxied_first_run %.0f req/s\n", proxiedCold);
    std::printf("throughput_direct %.0f req/s\n", direct);
    std::printf("throughput_proxied %.0f req/s\n", proxied);
    std::printf("throughput_ratio %.1f %%\n", 100.0 * proxied / direct);
}

// Rules and null hooks beside the no-rule run and direct, in rounds of short slices taken in turn, so a
// shared machine's changing load falls on all of them alike. Every proxied slice follows a direct one:
// clearing a full store after a proxied slice costs the engine for a while, and would otherwise weigh on
// whichever setup comes next. 20 rules of each kind, none matching, so every exchange walks them all. False
// when a rule set was refused.
bool measureInterleaved(std::uint16_t origin, std::uint16_t proxy, const std::string& absolute,
                        std::chrono::seconds seconds) {
    enum Setup { Direct, NoRules, Rules, RulesNullHooks, SetupCount };
    constexpr int kProxied = SetupCount - 1;
    constexpr int kRounds = kProxied;
    const auto slice = std::chrono::milliseconds(seconds) / (2 * kProxied);
    double sum[SetupCount] = {};
    for (int round = 0; round < kRounds; ++round)
        for (int turn = 0; turn < kProxied; ++turn) {
            sum[Direct] += throughput(origin, "/item", 32, slice) / kProxied;
            // Each round starts one later, so none always takes the same place.
            const int setup = NoRules + (round + turn) % kProxied;
            if (setup >= Rules && !loadRules(origin)) {
                std::fprintf(stderr, "a rule set was refused\n");
                return false;
            }
            if (setup == RulesNullHooks) {
                // The app when no script applies: hooks registered, each answering "unchanged" at once.
                ostrevo_set_script_request_hook(noRequestChange);
                ostrevo_set_script_response_hook(noResponseChange);
            }
            sum[setup] += throughput(proxy, absolute, 32, slice);
            ostrevo_set_script_request_hook(nullptr);
            ostrevo_set_script_response_hook(nullptr);
            unloadRules();
            ostrevo_clear_traffic();
        }
    const auto rate = [&](int setup) { return sum[setup] / kRounds; };
    std::printf("rules_loaded %d per kind\n", kRulesPerKind);
    std::printf("interleaved_rounds %d count\n", kRounds);
    std::printf("throughput_direct_interleaved %.0f req/s\n", rate(Direct));
    std::printf("throughput_proxied_no_rules %.0f req/s\n", rate(NoRules));
    std::printf("throughput_proxied_rules %.0f req/s\n", rate(Rules));
    std::printf("throughput_proxied_rules_null_hooks %.0f req/s\n", rate(RulesNullHooks));
    std::printf("throughput_ratio_no_rules %.1f %%\n", 100.0 * rate(NoRules) / rate(Direct));
    std::printf("throughput_ratio_rules %.1f %%\n", 100.0 * rate(Rules) / rate(Direct));
    std::printf("throughput_ratio_rules_null_hooks %.1f %%\n", 100.0 * rate(RulesNullHooks) / rate(Direct));
    std::printf("throughput_rules_vs_no_rules %.1f %%\n", 100.0 * rate(Rules) / rate(NoRules));
    return true;
}

void measureBreakpointMatch(std::uint16_t origin, std::uint16_t proxy, const std::string& absolute) {
    loadRules(origin);
    Client(proxy, absolute).once();
    const std::string entryId = firstEntryId();
    const double matchUs = entryId.empty() ? -1 : medianBreakpointMatchUs(entryId);
    if (matchUs < 0)
        std::fprintf(stderr, "breakpoint matching: no recorded entry, or a rule matched it\n");
    else
        std::printf("breakpoint_match_20_rules_median %.2f us\n", matchUs);
    unloadRules();
    ostrevo_clear_traffic();
}

void measureWithCallback(std::uint16_t proxy, const std::string& absolute, std::chrono::seconds seconds) {
    ostrevo_set_traffic_callback(copyingCallback);
    const double withCallback = throughput(proxy, absolute, 32, seconds);
    ostrevo_set_traffic_callback(nullptr);
    ostrevo_clear_traffic();
    std::printf("throughput_proxied_with_callback %.0f req/s\n", withCallback);
}

void measureLatency(std::uint16_t origin, std::uint16_t proxy, const std::string& absolute) {
    const auto d = latencies(origin, "/item");
    ostrevo_clear_traffic();
    const auto p = latencies(proxy, absolute);
    ostrevo_clear_traffic();
    std::printf("latency_direct_median %.1f us\n", percentile(d, 0.5));
    std::printf("latency_proxied_median %.1f us\n", percentile(p, 0.5));
    std::printf("latency_added_median %.1f us\n", percentile(p, 0.5) - percentile(d, 0.5));
    std::printf("latency_added_p99 %.1f us\n", percentile(p, 0.99) - percentile(d, 0.99));
}

} // namespace

int main(int argc, char** argv) {
    const auto seconds = std::chrono::seconds(argc > 1 ? std::atoi(argv[1]) : 10);
    measureStore();

    Origin origin;
    const auto dir = std::filesystem::temp_directory_path() / ("ostrevo-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Loopback only, ephemeral port, everything the engine writes kept in the scratch folder.
    ::setenv("OSTREVO_PORT", "0", 1);
    ::setenv("OSTREVO_DATA_DIR", dir.c_str(), 1);
    ostrevo_set_ssl_mitm_rules_path((dir / "ssl_mitm_rules.json").c_str());
    ostrevo_set_breakpoint_rules_path((dir / "breakpoint_rules.json").c_str());
    if (ostrevo_init(9090) != OSTREVO_OK || ostrevo_start() != OSTREVO_OK) {
        std::fprintf(stderr, "engine did not start\n");
        return 1;
    }
    const std::uint16_t proxy = ostrevo_get_port();
    const std::string absolute = "http://127.0.0.1:" + std::to_string(origin.port()) + "/item";
    measureThroughput(origin.port(), proxy, absolute, seconds);
    if (!measureInterleaved(origin.port(), proxy, absolute, seconds))
        return 1;
    measureBreakpointMatch(origin.port(), proxy, absolute);
    measureWithCallback(proxy, absolute, seconds);
    measureLatency(origin.port(), proxy, absolute);

    ostrevo_stop();
    std::filesystem::remove_all(dir);
    return 0;
}
