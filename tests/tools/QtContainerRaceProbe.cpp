// A race of our own on a Qt container: a worker touches the container's bytes while the main thread has Qt's
// own code copy or move them, with nothing ordering the two. The flag the main thread waits on is relaxed,
// which orders nothing for ThreadSanitizer, so the worker's access always comes first and the report does not
// hang on timing. Run under ThreadSanitizer with the project's suppressions, each case must still be
// reported.
#include <QByteArray>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

namespace {

void afterWorker(const std::function<void()>& worker, const std::function<void()>& main) {
    std::atomic<bool> done{false};
    std::thread thread([&] {
        worker();
        done.store(true, std::memory_order_relaxed);
    });
    while (!done.load(std::memory_order_relaxed)) {
        std::this_thread::yield();
    }
    main();
    thread.join();
}

volatile char seenChar = 0;

struct Case {
    const char* name;
    std::function<void()> run;
};

const Case cases[] = {
    // Qt moves the bytes with realloc, freeing the block the worker read.
    {"bytearray-reserve",
     [] {
         QByteArray data(16, 'a');
         afterWorker([&] { seenChar = data.constData()[0]; }, [&] { data.reserve(4096); });
     }},
    // Qt copies the bytes the worker wrote with memcpy.
    {"bytearray-copy",
     [] {
         QByteArray data(16, 'a');
         char* bytes = data.data();
         afterWorker([&] { bytes[0] = 'b'; }, [&] { seenChar = QByteArray(bytes, 16).at(0); });
     }},
};

} // namespace

int main(int argc, char** argv) {
    for (const Case& probe : cases) {
        if (argc > 1 && std::strcmp(argv[1], probe.name) == 0) {
            probe.run();
            return 0;
        }
    }
    std::fprintf(stderr, "usage: %s CASE\n", argv[0]);
    return 2;
}
