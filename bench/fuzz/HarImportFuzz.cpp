// libFuzzer target over the HAR reader: whatever the bytes, reading ends without a crash, and what it reads
// survives a round trip through the HAR writer (written again and read back, every exchange comes back alike).
#include "TrafficFiles/HarExport.h"
#include "TrafficFiles/HarImport.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr quint64 kLatestHarMilliseconds = 253402300799999ULL; // the last instant a HAR date can hold

#define require(condition)                                                                                   \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            std::fprintf(stderr, "round trip differs: %s\n", #condition);                                    \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (false)

void sameExchange(const TrafficEntry& a, const TrafficEntry& b) {
    require(b.id.startsWith(QLatin1String("har-")) && b.appName == QStringLiteral("HAR Import"));
    require(a.host == b.host);
    require(a.scheme == b.scheme);
    const HttpRequest& ra = a.request;
    const HttpRequest& rb = b.request;
    // An empty URL is written as scheme, host and path; any other comes back as it was.
    if (!ra.url.isEmpty())
        require(ra.url == rb.url && ra.path == rb.path);
    require(ra.method == rb.method);
    require(ra.version == rb.version);
    require(ra.headers == rb.headers);
    require(ra.body == rb.body);
    if (ra.timestamp <= kLatestHarMilliseconds)
        require(ra.timestamp == rb.timestamp);
    require(a.durationMs == b.durationMs);
    require(a.response.has_value() == b.response.has_value());
    if (a.response) {
        const HttpResponse& sa = *a.response;
        const HttpResponse& sb = *b.response;
        require(sa.statusCode == sb.statusCode);
        require(sa.statusText == sb.statusText);
        require(sa.version == sb.version);
        require(sa.headers == sb.headers);
        require(sa.body == sb.body);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QList<TrafficEntry> first = trafficEntriesFromHar(bytes);
    if (first.isEmpty())
        return 0;
    const auto written = buildHarExport(first, false);
    require(written.has_value());
    const QList<TrafficEntry> again = trafficEntriesFromHar(*written);
    require(again.size() == first.size());
    for (qsizetype i = 0; i < first.size(); ++i)
        sameExchange(first[i], again[i]);
    return 0;
}
