#include "AppLiveWakeups.h"

#include "AppLoadKit.h"

#include <QElapsedTimer>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace ostrevo::bench {

namespace {

struct ThreadCounts {
    double cpuMs = 0;
    long voluntary = 0;
    long involuntary = 0;
    long minorFaults = 0;
    int threads = 0;

    ThreadCounts& operator+=(const ThreadCounts& o) {
        cpuMs += o.cpuMs;
        voluntary += o.voluntary;
        involuntary += o.involuntary;
        minorFaults += o.minorFaults;
        threads += o.threads;
        return *this;
    }
    ThreadCounts operator-(const ThreadCounts& o) const {
        return {cpuMs - o.cpuMs, voluntary - o.voluntary, involuntary - o.involuntary,
                minorFaults - o.minorFaults, threads};
    }
};

std::string firstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

struct Thread {
    std::string name;
    ThreadCounts counts;
};

// Every live thread's counts, by thread id.
std::map<std::string, Thread> byThread() {
    std::map<std::string, Thread> out;
    DIR* dir = ::opendir("/proc/self/task");
    if (!dir)
        return out;
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        const std::string base = std::string("/proc/self/task/") + e->d_name;
        ThreadCounts c;
        c.threads = 1;
        std::ifstream sched(base + "/schedstat");
        long long ns = 0;
        // A thread that ended after the listing has no counts left: taken as zero, it would subtract its
        // whole life from the window.
        if (!(sched >> ns))
            continue;
        c.cpuMs = double(ns) / 1e6;
        // The minor faults are the tenth field of stat, the eighth after the name's closing parenthesis.
        const std::string stat = firstLine(base + "/stat");
        const auto nameEnd = stat.rfind(')');
        if (nameEnd != std::string::npos) {
            std::istringstream fields(stat.substr(nameEnd + 1));
            std::string skipped;
            for (int i = 0; i < 7; ++i)
                fields >> skipped;
            fields >> c.minorFaults;
        }
        std::ifstream status(base + "/status");
        bool switchesRead = false;
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                c.voluntary = std::stol(line.substr(24));
            else if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
                c.involuntary = std::stol(line.substr(27));
                switchesRead = true;
            }
        }
        if (!switchesRead)
            continue;
        // The main thread carries the program's name; told apart from the unnamed threads that share it.
        const bool main = std::string(e->d_name) == std::to_string(::getpid());
        out[e->d_name] = {main ? std::string("(main)") : firstLine(base + "/comm"), c};
    }
    ::closedir(dir);
    return out;
}

// The ids of the process's live threads.
std::set<std::string> threadIds() {
    std::set<std::string> ids;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (const dirent* e = ::readdir(dir))
            if (e->d_name[0] != '.')
                ids.insert(e->d_name);
        ::closedir(dir);
    }
    return ids;
}

// What each thread did in between, by thread name. Matched by id: a thread that ended in between (an idle
// pool thread let go) is left out, since its own counts went with it and its earlier ones are not this
// window's; a thread that started counts whole.
std::map<std::string, ThreadCounts> difference(const std::map<std::string, Thread>& after,
                                               const std::map<std::string, Thread>& before) {
    std::map<std::string, ThreadCounts> out;
    for (const auto& [id, thread] : after) {
        const auto was = before.find(id);
        out[thread.name] += was == before.end() ? thread.counts : thread.counts - was->second.counts;
    }
    return out;
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

} // namespace

void liveCpuPerNewExchange(const SendPaced& sendPaced, const std::function<void(int)>& pause,
                           const std::function<void(const char*)>& windowEnded) {
    constexpr int rounds = 7;
    constexpr int count = 4;
    constexpr int gapMs = 600;
    constexpr int tailMs = 1600;
    std::vector<double> perExchange;
    std::vector<double> idleMs;
    struct PerName {
        std::vector<double> cpuMs, minorFaults, voluntary, involuntary, idleMs;
    };
    std::map<std::string, PerName> byName;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        // Told as each window begins, for a profiler attached from outside.
        std::printf("# cpu round %d: exchanges\n", round + 1);
        std::fflush(stdout);
        const auto start = byThread();
        sendPaced(count, gapMs, {});
        pause(tailMs);
        const auto sent = byThread();
        windowEnded("exchanges");
        const int window = int(clock.elapsed());
        std::printf("# cpu round %d: idle\n", round + 1);
        std::fflush(stdout);
        pause(window);
        const auto after = byThread();
        windowEnded("idle");
        const auto busy = difference(sent, start);
        const auto idle = difference(after, sent);
        ThreadCounts busyTotal;
        ThreadCounts idleTotal;
        for (const auto& [name, counts] : busy) {
            busyTotal += counts;
            const auto quiet = idle.find(name);
            const ThreadCounts own = quiet == idle.end() ? counts : counts - quiet->second;
            PerName& n = byName[name];
            n.cpuMs.push_back(own.cpuMs / count);
            n.minorFaults.push_back(double(own.minorFaults) / count);
            n.voluntary.push_back(double(own.voluntary) / count);
            n.involuntary.push_back(double(own.involuntary) / count);
        }
        for (const auto& [name, counts] : idle) {
            idleTotal += counts;
            byName[name].idleMs.push_back(counts.cpuMs);
        }
        perExchange.push_back((busyTotal.cpuMs - idleTotal.cpuMs) / count);
        idleMs.push_back(idleTotal.cpuMs);
        std::printf("# cpu round %d: %d ms windows, %.1f ms of CPU with %d exchanges, %.1f ms idle: "
                    "%.2f ms per exchange\n",
                    round + 1, window, busyTotal.cpuMs, count, idleTotal.cpuMs, perExchange.back());
    }
    std::printf("# cpu per new exchange, median of %d rounds: thread, CPU ms, minor faults, wakeups, "
                "switched out; CPU ms in an idle window\n",
                rounds);
    for (const auto& [name, n] : byName) {
        const double cpu = median(n.cpuMs);
        const double faults = median(n.minorFaults);
        const double voluntary = median(n.voluntary);
        const double involuntary = median(n.involuntary);
        const double idle = median(n.idleMs);
        if (cpu < 0.005 && faults == 0 && voluntary == 0 && involuntary == 0 && idle < 0.05)
            continue;
        std::printf("#   %-18s %7.3f %7.1f %6.2f %6.2f; %7.2f\n", name.c_str(), cpu, faults, voluntary,
                    involuntary, idle);
    }
    const auto [lowest, highest] = std::minmax_element(perExchange.begin(), perExchange.end());
    std::printf("# rounds ranged %.2f to %.2f ms per exchange; idle windows took a median %.1f ms of CPU\n",
                *lowest, *highest, median(idleMs));
    report("live_", "cpu_per_new_exchange_ms", std::max(0.0, median(perExchange)), "ms");
    std::fflush(stdout);
}

std::function<void(long requests)> threadCountsFromNow(const char* what) {
    return [what, start = byThread()](long requests) {
        if (requests <= 0)
            return;
        const double n = double(requests);
        std::printf("# %s per request: thread, wakeups, switched out, CPU ms\n", what);
        for (const auto& [name, counts] : difference(byThread(), start)) {
            if (counts.voluntary == 0 && counts.involuntary == 0)
                continue;
            std::printf("#   %-18s x%-2d %6.2f %6.2f %7.3f\n", name.c_str(), counts.threads,
                        double(counts.voluntary) / n, double(counts.involuntary) / n, counts.cpuMs / n);
        }
        std::fflush(stdout);
    };
}

void liveWakeupsPerNewExchange(const SendPaced& sendPaced, const std::function<void(int)>& pause) {
    // Scheduling alone moves one exchange's wakeups by one either way (which thread runs first decides
    // whether a hand-over sleeps): enough exchanges make the mean steady to a tenth.
    constexpr int count = 30;
    QElapsedTimer clock;
    clock.start();
    const auto start = byThread();
    const auto idsAtStart = threadIds();
    // A thread started and ended within the window is missed by both looks but counted here, as near as the
    // look after each exchange sees it.
    std::set<std::string> seen = idsAtStart;
    sendPaced(count, 600, [&] {
        const auto now = threadIds();
        seen.insert(now.begin(), now.end());
    });
    pause(1600);
    const auto sent = byThread();
    const auto idsAtEnd = threadIds();
    seen.insert(idsAtEnd.begin(), idsAtEnd.end());
    std::size_t ended = 0;
    for (const auto& id : seen)
        ended += idsAtEnd.count(id) ? 0 : 1;
    std::printf("# threads: %zu at the start, %zu started and %zu ended during the exchanges\n",
                idsAtStart.size(), seen.size() - idsAtStart.size(), ended);
    const int window = int(clock.elapsed());
    pause(window);
    const auto idle = difference(byThread(), sent);
    const auto busy = difference(sent, start);

    ThreadCounts total;
    std::printf("# per new exchange, less an idle window of %d ms: thread, wakeups, switched out, CPU ms, "
                "minor faults\n",
                window);
    for (const auto& [name, counts] : busy) {
        const auto quiet = idle.find(name);
        const ThreadCounts own = quiet == idle.end() ? counts : counts - quiet->second;
        total += own;
        if (own.voluntary == 0 && own.involuntary == 0 && own.cpuMs < 0.05 * count)
            continue;
        std::printf("#   %-18s x%-2d %6.1f %6.1f %7.2f %7.1f\n", name.c_str(), counts.threads,
                    double(own.voluntary) / count, double(own.involuntary) / count, own.cpuMs / count,
                    double(own.minorFaults) / count);
    }
    // The mean with one decimal: a whole number would hide a change smaller than the spread between runs.
    std::printf("live_wakeups_per_new_exchange %.1f count\n", double(total.voluntary) / count);
    std::printf("live_switches_per_new_exchange %.1f count\n",
                double(total.voluntary + total.involuntary) / count);
    std::fflush(stdout);
}

} // namespace ostrevo::bench
