#include "AppLiveMemory.h"

#include "BenchSupport.h"

#include <algorithm>
#include <cstdio>

namespace ostrevo::bench {

double liveProcessBytesPerExchange(long exchanges) {
    // Whatever the process holds: the app's rows, its views, the engine's entries and Qt's own share.
    const double perExchange = static_cast<double>(rssBytes()) / static_cast<double>(std::max(1L, exchanges));
    std::printf("live_process_bytes_per_exchange %.0f bytes\n", perExchange);
    std::fflush(stdout);
    return perExchange;
}

} // namespace ostrevo::bench
