// Where an isolated new exchange wakes the app: each thread's wakeups and CPU time over a few exchanges
// sent one by one, less what as long a window without exchanges took.
#pragma once

#include <functional>

namespace ostrevo::bench {

// Prints "# wakeups ..." per thread name (threads of one name together), how many threads started and ended
// while the exchanges went (a thread per exchange would show there), and
//   live_wakeups_per_new_exchange  the process's voluntary context switches per exchange (mean, one decimal)
//   live_switches_per_new_exchange voluntary and involuntary together (mean, one decimal)
// sendPaced sends count exchanges gapMs apart and runs events until all are shown, calling eachShown as each
// one is; pause runs events for ms.
using SendPaced = std::function<void(int count, int gapMs, const std::function<void()>& eachShown)>;
void liveWakeupsPerNewExchange(const SendPaced& sendPaced, const std::function<void(int)>& pause);

// Looks at each thread's counts now; what it answers prints "# <what> per request: ..." lines, each thread
// name's wakeups, switches and CPU per request since then, given how many requests were made.
std::function<void(long requests)> threadCountsFromNow(const char* what);

// Rounds of a window with a few exchanges sent one by one and an idle window as long, alternated, so a
// moment of the machine's noise spoils one round, not the figure. Each window's CPU time is the sum of the
// app's threads' run time (schedstat). Prints each round, each thread name's median per exchange (CPU,
// minor faults, wakeups, switches), and
//   live_cpu_per_new_exchange_ms   the median over rounds of (CPU with exchanges - CPU idle) / exchanges
// windowEnded is called with "exchanges" or "idle" as each window ends (callgrind's dumps).
void liveCpuPerNewExchange(const SendPaced& sendPaced, const std::function<void(int)>& pause,
                           const std::function<void(const char*)>& windowEnded);

} // namespace ostrevo::bench
