// Linked into every executable of a ThreadSanitizer build (CMakeLists.txt). Qt and the desktop libraries are
// not built with the sanitizer, so it cannot see the locks and atomics with which their thread pools and
// queues hand data between their own threads, and reports those hand-overs as races. Leaving such a library
// out whole (called_from_lib) would also hide our own races on its containers, whose copies and reallocations
// run inside it; instead the runtime's report hook drops a race only where the library made both accesses
// (below says which else). Every other report goes on to the suppressions file (tsan.supp) as before.
// Compiled without instrumentation: the runtime calls the hook while it is making a report.
#include <link.h>

#include <cstdint>
#include <cstring>

namespace __tsan {
struct ReportDesc;
bool OnReport(const ReportDesc* rep, bool suppressed);
} // namespace __tsan

// ThreadSanitizer's debugging interface (compiler-rt's tsan_interface.h, which the compiler does not
// install).
extern "C" int __tsan_get_report_data(void* report, const char** description, int* count, int* stack_count,
                                      int* mop_count, int* loc_count, int* mutex_count, int* thread_count,
                                      int* unique_tid_count, void** sleep_trace, unsigned long trace_size);
extern "C" int __tsan_get_report_mop(void* report, unsigned long idx, int* tid, void** addr, int* size,
                                     int* write, int* atomic, void** trace, unsigned long trace_size);

namespace {

struct Range {
    std::uintptr_t begin;
    std::uintptr_t end;
};

// The code of the libraries that were left out whole before, and of the sanitizer's runtime, found once at
// start-up before any thread runs: finding it while a report is made would take the loader's lock under the
// runtime's. Other libraries (libc, libstdc++, OpenSSL) count as our code, as they did then; code loaded
// later (Qt's plugins, GIO's modules, the script engine's compiled code) as the libraries'.
Range libraryCode[64];
int libraryCodeCount = 0;
Range startupCode[512];
int startupCodeCount = 0;
Range runtimeCode[8];
int runtimeCodeCount = 0;

bool named(const char* path, const char* prefix) {
    const char* name = std::strrchr(path, '/');
    name = name != nullptr ? name + 1 : path;
    return std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

template <int capacity> void addCode(const dl_phdr_info& info, Range (&ranges)[capacity], int& count) {
    for (int i = 0; i < info.dlpi_phnum && count < capacity; ++i) {
        const ElfW(Phdr)& segment = info.dlpi_phdr[i];
        if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X) != 0) {
            const std::uintptr_t begin = info.dlpi_addr + segment.p_vaddr;
            ranges[count++] = {begin, begin + segment.p_memsz};
        }
    }
}

int collectModule(dl_phdr_info* info, size_t, void*) {
    const char* path = info->dlpi_name != nullptr ? info->dlpi_name : "";
    addCode(*info, startupCode, startupCodeCount);
    if (named(path, "libQt6") || named(path, "libglib-2.0") || named(path, "libgio-2.0") ||
        named(path, "libgobject-2.0") || named(path, "libdconfsettings")) {
        addCode(*info, libraryCode, libraryCodeCount);
    } else if (named(path, "libtsan")) {
        addCode(*info, runtimeCode, runtimeCodeCount);
    }
    return 0;
}

__attribute__((constructor)) void findLibraryCode() {
    dl_iterate_phdr(collectModule, nullptr);
}

bool within(const Range* ranges, int count, const void* pc) {
    const auto address = reinterpret_cast<std::uintptr_t>(pc);
    for (int i = 0; i < count; ++i) {
        if (address >= ranges[i].begin && address < ranges[i].end) {
            return true;
        }
    }
    return false;
}

constexpr int traceSize = 256;

// Whether one of those libraries made an access: the first frame past the runtime's interceptor is theirs. A
// stack the runtime lost counts as theirs.
bool madeByLibrary(void* const (&trace)[traceSize]) {
    int first = 0;
    while (first < traceSize - 1 && within(runtimeCode, runtimeCodeCount, trace[first])) {
        ++first;
    }
    return trace[first] == nullptr || within(libraryCode, libraryCodeCount, trace[first]) ||
           !within(startupCode, startupCodeCount, trace[first]);
}

} // namespace

// A data race is the libraries' own when they made both accesses: their pools, queues and lazily made state
// handed between threads, theirs or ours calling them. So is one between an atomic release of ours on Qt's
// shared data (our inlined copy of its reference count) and Qt freeing that data after its own release. A
// race where our code touched the data otherwise, as a read or write of ours against what Qt does inside, is
// reported.
bool __tsan::OnReport(const ReportDesc* rep, bool suppressed) {
    auto* report = const_cast<ReportDesc*>(rep);
    const char* description = nullptr;
    int count = 0, stacks = 0, mops = 0, locations = 0, mutexes = 0, threads = 0, uniqueThreads = 0;
    void* sleepTrace[1];
    if (suppressed || libraryCodeCount == 0 ||
        !__tsan_get_report_data(report, &description, &count, &stacks, &mops, &locations, &mutexes, &threads,
                                &uniqueThreads, sleepTrace, 1) ||
        std::strcmp(description, "data-race") != 0 || mops == 0 || mops > 2) {
        return suppressed;
    }
    int ours = 0, oursAtomic = 0; // our atomics are instrumented, the libraries' unseen
    for (int mop = 0; mop < mops; ++mop) {
        int tid = 0, size = 0, write = 0, atomic = 0;
        void* address = nullptr;
        void* trace[traceSize] = {};
        if (!__tsan_get_report_mop(report, mop, &tid, &address, &size, &write, &atomic, trace, traceSize)) {
            return suppressed;
        }
        if (!madeByLibrary(trace)) {
            ++ours;
            oursAtomic += atomic != 0 ? 1 : 0;
        }
    }
    return ours == 0 || (ours == 1 && oursAtomic == 1 && mops == 2);
}
