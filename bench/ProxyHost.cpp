// The engine alone behind its C functions, for load generators outside this process
// (bench/proxy-vs-nginx.sh). A traffic callback copies every payload, as the app does. Prints "port <n>",
// then answers lines on stdin:
//   stats  -> "entries <n> pushes <n> payload_bytes <n> rss_bytes <n>"
//   clear  -> empties the store
//   trim   -> gives malloc's free memory back to the system (answers nothing)
//   hooks on|off -> registers script hooks that change nothing, as the app's when no script matches, or none
//   scripts <json>|none -> the enabled scripts' URL patterns handed with the hooks, or none (every exchange)
//   mitm <json>  -> sets the HTTPS interception rules (origins are trusted by OSTREVO_EXTRA_CA_FILE)
//   names  -> "named <n> of <n>" and each client name with its count: how many entries carry their client's
//             process name (bench/client-names.sh)
//   quit   -> stops
#include "BenchSupport.h"
#include "ostrevo_core.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <malloc.h>
#include <map>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

struct Pushed {
    std::mutex mutex;
    std::string last;                   // the newest payload, copied as the app copies it
    ostrevo::bench::PushedEntries held; // what the pushes add up to
    std::atomic<long> count{0};
};
// Never destroyed: the engine's threads outlive main, and a push delivered while the process exits must not
// find it gone.
Pushed& g_pushed = *new Pushed;

void onTraffic(const std::uint8_t* bytes, std::size_t length) {
    {
        // Copied into the same buffer each time, as the app copies each push.
        std::lock_guard lock(g_pushed.mutex);
        g_pushed.last.assign(reinterpret_cast<const char*>(bytes), length);
        g_pushed.held.apply(g_pushed.last.data(), g_pushed.last.size());
    }
    ++g_pushed.count;
}

// The app's hooks answer NULL when no enabled script matches: the exchange goes on unchanged.
char* requestHook(const char*) {
    return nullptr;
}
char* responseHook(const char*, const char*) {
    return nullptr;
}

} // namespace

int main() {
    const auto dir =
        std::filesystem::temp_directory_path() / ("ostrevo-proxyhost-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    if (!std::getenv("OSTREVO_PORT"))
        ::setenv("OSTREVO_PORT", "0", 1);
    ::setenv("OSTREVO_DATA_DIR", dir.c_str(), 1);
    ostrevo_set_ssl_mitm_rules_path((dir / "ssl_mitm_rules.json").c_str());
    if (ostrevo_init(9090) != OSTREVO_OK || ostrevo_start() != OSTREVO_OK) {
        std::fprintf(stderr, "engine did not start\n");
        return 1;
    }
    if (!std::getenv("PROXYHOST_NO_CALLBACK"))
        ostrevo_set_traffic_callback(onTraffic);
    std::printf("port %u\n", static_cast<unsigned>(ostrevo_get_port()));
    std::fflush(stdout);

    for (std::string line; std::getline(std::cin, line);) {
        if (line == "stats") {
            std::size_t entries = 0;
            std::size_t bytes = 0;
            {
                std::lock_guard lock(g_pushed.mutex);
                entries = static_cast<std::size_t>(g_pushed.held.count());
                bytes = g_pushed.last.size();
            }
            std::printf("entries %zu pushes %ld payload_bytes %zu rss_bytes %ld\n", entries,
                        g_pushed.count.load(), bytes, ostrevo::bench::rssBytes());
            std::fflush(stdout);
        } else if (line == "clear") {
            ostrevo_clear_traffic();
        } else if (line == "trim") {
            ::malloc_trim(0);
        } else if (line == "hooks on") {
            ostrevo_set_script_request_hook(requestHook);
            ostrevo_set_script_response_hook(responseHook);
        } else if (line == "hooks off") {
            ostrevo_set_script_request_hook(nullptr);
            ostrevo_set_script_response_hook(nullptr);
        } else if (line == "scripts none") {
            ostrevo_set_script_url_patterns(nullptr);
        } else if (line.rfind("scripts ", 0) == 0) {
            ostrevo_set_script_url_patterns(line.c_str() + 8);
        } else if (line.rfind("mitm ", 0) == 0) {
            ostrevo_set_ssl_mitm_rules(line.c_str() + 5);
        } else if (line == "names") {
            std::uint8_t* buffer = ostrevo_get_filtered_traffic();
            std::size_t named = 0, total = 0;
            std::map<std::string, std::size_t> names;
            if (buffer) {
                const std::uint32_t length =
                    buffer[0] | buffer[1] << 8 | buffer[2] << 16 | std::uint32_t(buffer[3]) << 24;
                const auto list = nlohmann::json::parse(buffer + 4, buffer + 4 + length, nullptr, false);
                ostrevo_free_buffer(buffer);
                for (const auto& e : list) {
                    ++total;
                    if (e.contains("app_name")) {
                        ++named;
                        ++names[e["app_name"].get<std::string>()];
                    }
                }
            }
            std::printf("named %zu of %zu", named, total);
            for (const auto& [name, count] : names)
                std::printf(" %s=%zu", name.c_str(), count);
            std::printf("\n");
            std::fflush(stdout);
        } else if (line == "quit") {
            break;
        }
    }
    ostrevo_set_traffic_callback(nullptr);
    ostrevo_stop();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
