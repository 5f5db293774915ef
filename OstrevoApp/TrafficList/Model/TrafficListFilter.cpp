#include "TrafficList/Model/TrafficListFilter.h"

#include "Platform/ParallelSlices.h"
#include "Traffic/TrafficEntryDisplay.h"
#include "Traffic/TrafficFeed.h"
#include "TrafficList/Model/MemoryPrefetch.h"
#include "TrafficList/Model/TrafficSearch.h"

#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

bool passesFilterType(const TrafficHead& entry, FilterManager::FilterType type) {
    switch (type) {
    case FilterManager::FilterType::all:
        return true;
    case FilterManager::FilterType::restAPI:
        return isRestApi(entry);
    case FilterManager::FilterType::graphQL:
        return isGraphQL(entry);
    case FilterManager::FilterType::incomplete:
        return !entry.response;
    case FilterManager::FilterType::errors:
        return !entry.breakpointUserAbort && entry.response && entry.response->statusCode >= 400;
    }
    return true;
}

// The filter with what it reads per entry worked out once.
class EntryTest {
public:
    explicit EntryTest(const TrafficListFilter& filter)
        : filter_(filter), search_(trafficSearchTokens(filter.searchText)),
          sslOnly_(filter.section == TrafficRailSection::sslProxying),
          narrowToGroup_(filter.selectedPinnedGroup && !filter.selectedPinnedGroup->isEmpty() &&
                         !filter.showAllEntries),
          appName_(filter.appGroup ? filter.appGroup->appName.toLower() : QString()) {
        // Local (imported or replayed) entries were never filtered by the core; while only pinned traffic
        // is shown they need one of these hosts.
        if (filter.showAllEntries) {
            return;
        }
        if (filter.selectedPattern) {
            pinnedHosts_.insert(filter.selectedPattern->domain);
        } else if (filter.selectedPinnedGroup && !filter.selectedPinnedGroup->isEmpty()) {
            pinnedHosts_ = *filter.selectedPinnedGroup;
        } else {
            for (const PinnedPattern& pattern : filter.pinnedPatterns) {
                pinnedHosts_.insert(pattern.domain);
            }
        }
    }

    bool searching() const { return !search_.isEmpty(); }

    // The app group's verdict on the app name last read: rows share their app name's text, so a run of rows
    // of one app is judged once. One per thread.
    struct AppNameVerdict {
        const QChar* text = nullptr;
        qsizetype size = -1;
        bool kept = false;
    };

    bool keeps(const TrafficHead& entry) const {
        AppNameVerdict verdict;
        return keepsUnsearched(entry, verdict) && search_.matches(entry);
    }

    // Every stage keeps the order of its input and looks at one entry at a time, so one test does them all.
    bool keepsUnsearched(const TrafficHead& entry, AppNameVerdict& verdict) const {
        if (!passesFilterType(entry, filter_.type)) {
            return false;
        }
        if (sslOnly_ && !(entry.scheme.toLower() == QLatin1String("https") && filter_.isIntercepted &&
                          filter_.isIntercepted(entry.host))) {
            return false;
        }
        if (!filter_.showAllEntries && TrafficFeed::isLocalEntry(entry) &&
            !pinnedHosts_.contains(entry.host)) {
            return false;
        }
        if (filter_.appGroup) {
            if (!inAppGroup(entry, verdict)) {
                return false;
            }
            if (filter_.appGroup->host && entry.host != *filter_.appGroup->host) {
                return false;
            }
        }
        return !narrowToGroup_ || filter_.selectedPinnedGroup->contains(entry.host);
    }

    bool matchesSearch(const TrafficHead& entry) const { return search_.matches(entry); }

private:
    bool inAppGroup(const TrafficHead& entry, AppNameVerdict& verdict) const {
        // The client name follows from a non-empty app name alone; the same text gives the same verdict.
        if (!entry.appName || entry.appName->isEmpty()) {
            return entry.clientName().toLower() == appName_;
        }
        const QString& name = *entry.appName;
        if (name.constData() != verdict.text || name.size() != verdict.size) {
            verdict = {name.constData(), name.size(), entry.clientName().toLower() == appName_};
        }
        return verdict.kept;
    }

    const TrafficListFilter& filter_;
    TrafficSearchQuery search_;
    bool sslOnly_;
    bool narrowToGroup_;
    QString appName_;
    QSet<QString> pinnedHosts_;
};

} // namespace

bool TrafficListFilter::testsAlike(const TrafficListFilter& other) const {
    return section == other.section && type == other.type && showAllEntries == other.showAllEntries &&
           pinnedPatterns == other.pinnedPatterns && selectedPattern == other.selectedPattern &&
           selectedPinnedGroup == other.selectedPinnedGroup && appGroup == other.appGroup &&
           searchText == other.searchText && bool(isIntercepted) == bool(other.isIntercepted);
}

TrafficListFilterCache::Middle TrafficListFilterCache::middleOf(const TrafficEntryList& entries) const {
    // kept_ holds one record per chunk of sources_, in order.
    return {TrafficEntryList::sharedHeadChunks(sources_, entries),
            TrafficEntryList::sharedTailChunks(sources_, entries)};
}

qsizetype TrafficListFilterCache::unknownRows(const TrafficEntryList& entries) const {
    const Middle middle = middleOf(entries);
    std::unordered_set<const TrafficEntryList::Chunk*> known;
    for (std::size_t c = middle.head; c + middle.tail < kept_.size(); ++c) {
        known.insert(kept_[c].source.get());
    }
    const TrafficEntryList::Chunks sources = entries.chunks();
    qsizetype rows = 0;
    auto source = sources.iteratorAt(middle.head);
    for (std::size_t c = middle.head; c + middle.tail < sources.size(); ++c, ++source) {
        if (!known.contains(source->get())) {
            rows += qsizetype((*source)->size());
        }
    }
    return rows;
}

void TrafficListFilterCache::forget() {
    filter_.reset();
    sources_.clear();
    adopt({});
}

void TrafficListFilterCache::adopt(std::vector<Kept> kept) {
    kept_ = std::move(kept);
    droppingChunks_ = 0;
    unsearchedChunks_ = 0;
    for (const Kept& each : kept_) {
        count(each, 1);
    }
}

void TrafficListFilterCache::count(const Kept& kept, int sign) {
    droppingChunks_ += std::size_t(kept.kept != kept.source ? sign : 0);
    unsearchedChunks_ += std::size_t(kept.anyUnsearched ? sign : 0);
}

namespace {

// What the filter keeps of one chunk: the chunk itself when it keeps all.
TrafficListFilterCache::Kept filterChunk(const TrafficEntryList::ChunkPtr& source, const EntryTest& test) {
    const TrafficEntryList::Chunk& chunk = *source;
    const qsizetype n = qsizetype(chunk.size());
    const bool searching = test.searching();
    std::vector<qsizetype> keptAt;
    keptAt.reserve(chunk.size());
    bool anyUnsearched = false;
    EntryTest::AppNameVerdict verdict;
    for (qsizetype i = 0; i < n; ++i) {
        if (searching && i + MemoryPrefetch::distance < n) {
            const TrafficHead& ahead = chunk[std::size_t(i + MemoryPrefetch::distance)];
            MemoryPrefetch::request(ahead.host.constData());
            MemoryPrefetch::request(ahead.request.url.constData());
        }
        const TrafficHead& entry = chunk[std::size_t(i)];
        if (!test.keepsUnsearched(entry, verdict)) {
            continue;
        }
        anyUnsearched = true;
        if (test.matchesSearch(entry)) {
            keptAt.push_back(i);
        }
    }
    TrafficEntryList::ChunkPtr result = source; // all kept: shared, not copied
    if (qsizetype(keptAt.size()) != n) {
        result = TrafficEntryList::newChunk();
        result->reserve(keptAt.size());
        for (qsizetype i : keptAt) {
            result->push_back(chunk[std::size_t(i)]);
        }
    }
    return {source, std::move(result), anyUnsearched};
}

// Chunks below this are tested on the calling thread alone.
constexpr qsizetype parallelFilterChunks = 64;

} // namespace

TrafficEntryList filterTrafficEntries(const TrafficEntryList& entries, const TrafficListFilter& filter,
                                      TrafficListFilterCache* cache, bool* anyUnsearched) {
    if (anyUnsearched) {
        *anyUnsearched = false;
    }
    // The pinned section without any pattern shows nothing.
    if (filter.section == TrafficRailSection::pinned && filter.pinnedPatterns.isEmpty()) {
        if (cache) {
            cache->forget();
        }
        return {};
    }
    const EntryTest test(filter);
    TrafficListFilterCache scratch;
    TrafficListFilterCache& held = cache ? *cache : scratch;
    if (!held.filter_ || !held.filter_->testsAlike(filter)) {
        held.adopt({});
        held.sources_.clear();
    }
    // Only the chunks between the ends both lists share in place are tested, or taken from the cache when the
    // list before held them elsewhere.
    const TrafficListFilterCache::Middle middle = held.middleOf(entries);
    std::unordered_map<const TrafficEntryList::Chunk*, TrafficListFilterCache::Kept*> knownMiddle;
    for (std::size_t c = middle.head; c + middle.tail < held.kept_.size(); ++c) {
        knownMiddle.emplace(held.kept_[c].source.get(), &held.kept_[c]);
        held.count(held.kept_[c], -1);
    }
    const TrafficEntryList::Chunks sources = entries.chunks();
    std::vector<TrafficListFilterCache::Kept> fresh;
    fresh.reserve(sources.size() - middle.head - middle.tail);
    auto source = sources.iteratorAt(middle.head);
    for (std::size_t c = middle.head; c + middle.tail < sources.size(); ++c, ++source) {
        if (const auto known = knownMiddle.find(source->get()); known != knownMiddle.end()) {
            fresh.push_back(std::move(*known->second));
        } else {
            fresh.push_back(filterChunk(*source, test));
        }
        held.count(fresh.back(), 1);
    }
    const auto first = held.kept_.begin() + std::ptrdiff_t(middle.head);
    const auto last = held.kept_.end() - std::ptrdiff_t(middle.tail);
    const auto at = held.kept_.erase(first, last);
    held.kept_.insert(at, std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
    held.filter_ = filter;
    held.sources_ = entries;

    if (anyUnsearched) {
        *anyUnsearched = held.unsearchedChunks_ > 0;
    }
    if (held.droppingChunks_ == 0) {
        return entries; // nothing dropped: the very same list
    }
    std::vector<TrafficEntryList::ChunkPtr> chunks;
    chunks.reserve(held.kept_.size());
    for (const TrafficListFilterCache::Kept& kept : held.kept_) {
        chunks.push_back(kept.kept);
    }
    return TrafficEntryList::fromChunks(std::move(chunks));
}

std::optional<TrafficEntryList>
filterTrafficEntriesInSlices(const TrafficEntryList& entries, const TrafficListFilter& filter,
                             TrafficListFilterCache& cache, bool* anyUnsearched,
                             const std::atomic<bool>& cancelled, QThreadPool& pool) {
    cache.forget();
    if (anyUnsearched) {
        *anyUnsearched = false;
    }
    if (filter.section == TrafficRailSection::pinned && filter.pinnedPatterns.isEmpty()) {
        return TrafficEntryList();
    }
    const EntryTest test(filter);
    const TrafficEntryList::Chunks sources = entries.chunks();
    std::vector<TrafficListFilterCache::Kept> results(sources.size());
    Platform::runInSlices(pool, qsizetype(sources.size()), parallelFilterChunks,
                          [&](qsizetype first, qsizetype last, int) {
                              for (qsizetype c = first; c < last; ++c) {
                                  if (cancelled.load(std::memory_order_relaxed)) {
                                      return;
                                  }
                                  results[std::size_t(c)] = filterChunk(sources[std::size_t(c)], test);
                              }
                          });
    if (cancelled.load()) {
        return std::nullopt;
    }
    std::vector<TrafficEntryList::ChunkPtr> chunks;
    chunks.reserve(results.size());
    bool keptAll = true;
    bool unsearched = false;
    for (const TrafficListFilterCache::Kept& result : results) {
        keptAll = keptAll && result.kept == result.source;
        unsearched = unsearched || result.anyUnsearched;
        chunks.push_back(result.kept);
    }
    cache.adopt(std::move(results));
    cache.filter_ = filter;
    cache.sources_ = entries;
    if (anyUnsearched) {
        *anyUnsearched = unsearched;
    }
    if (keptAll) {
        return entries;
    }
    return TrafficEntryList::fromChunks(std::move(chunks));
}

TrafficEntryList listedTrafficEntries(const TrafficEntryList& entries, const TrafficListFilter& filter,
                                      const TrafficListSortMode& mode,
                                      std::optional<TrafficListSortCacheState>& sortCache,
                                      TrafficListFilterCache* filterCache) {
    return sortedEntries(filterTrafficEntries(entries, filter, filterCache), mode, sortCache);
}
