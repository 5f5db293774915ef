// The whole process's memory per exchange once the app holds a long capture.
#pragma once

namespace ostrevo::bench {

// Prints "live_process_bytes_per_exchange <value> bytes": this process's resident memory (app and engine
// together, bodies in the body file or in memory as the engine placed them) over exchanges, the number the
// app's own code was just filled with. Goal: <= 1024 at 3,000,000. The value printed.
double liveProcessBytesPerExchange(long exchanges);

} // namespace ostrevo::bench
