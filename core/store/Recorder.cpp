#include "store/Recorder.h"

#include "store/BodySpill.h"
#include "store/RecordRing.h"
#include "store/SnapshotMemory.h"
#include "store/TrafficStore.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <pthread.h>
#include <unordered_map>
#include <utility>

namespace ostrevo::core {

// The fixed part of a record; its text follows it in the ring, or sits in a heap block when too large.
struct Recorder::RecordHead {
    std::uint32_t size = 0; // bytes this record takes in the ring, a multiple of 8
    std::uint32_t flags = 0;
    std::uint64_t seq = 0;
    std::uint64_t requestAt = 0;
    std::uint64_t responseAt = 0;
    std::uint64_t durationMs = 0;
    std::uint64_t requestCutBodySize = 0;
    std::uint64_t responseCutBodySize = 0;
    std::int32_t status = 0;
    std::uint32_t textBytes = 0;
    Body requestBody;
    Body responseBody;
    std::shared_ptr<ClientName> name;
    char* heapText = nullptr;

    const char* text() const { return heapText ? heapText : reinterpret_cast<const char*>(this + 1); }
};

namespace {

// How long the recorder lets records gather once traffic flows, so an exchange's first and last change
// usually make one version: with a millisecond, a local origin's answers still came in the next batch for
// one exchange in six, whose first version was built and stored only to be replaced.
constexpr timespec kBatchWindow{0, 4'000'000};
// Exchanges under way whose request part is kept for their next version: more than run at once but for the
// busiest loads, which only work it out again. A larger request is worked out again as well.
constexpr std::size_t kKnownRequests = 256;
constexpr std::size_t kKnownRequestBytes = std::size_t{4} << 10;

constexpr std::uint32_t kFirst = 1;
constexpr std::uint32_t kResponse = 2;
constexpr std::uint32_t kDuration = 4;
constexpr std::uint32_t kMapLocal = 8;
constexpr std::uint32_t kWebSocket = 16;
constexpr std::uint32_t kUserAbort = 32;
constexpr std::uint32_t kAppName = 64;
constexpr std::uint32_t kRequestBodyInText = 128;
constexpr std::uint32_t kResponseBodyInText = 256;
constexpr std::uint32_t kReceiving = 512;
// Kept out of the ring for a window: built next batch unless a later record of its exchange supersedes it.
constexpr std::uint32_t kCarried = 1024;

// A small body is handed over as bytes after the record's text: the I/O thread keeps its own block (freed
// by itself, into its own heap) and no reference count is shared between threads; the recorder stores a
// copy of its own. Larger bodies are handed over by reference.
constexpr std::size_t kBodyInTextBytes = std::size_t{16} << 10;

bool bodyInText(const Body& body) {
    return body && !body->empty() && body->size() <= kBodyInTextBytes;
}

using RecordHead = Recorder::RecordHead;
static_assert(alignof(RecordHead) <= 8 && sizeof(RecordHead) % 8 == 0);

std::size_t align8(std::size_t n) {
    return (n + 7) & ~std::size_t{7};
}

std::size_t headersSize(const HeaderMap& headers) {
    std::size_t n = 4;
    for (const auto& [name, value] : headers)
        n += 8 + name.size() + value.size();
    return n;
}

std::size_t textSize(const EntryRecord& rec) {
    std::size_t n = 6 * 4 + rec.host.size() + rec.scheme.size() + rec.request.method.size() +
                    rec.request.url.size() + rec.request.path.size() + rec.request.version.size() +
                    headersSize(rec.request.headers);
    if (rec.appName)
        n += 4 + rec.appName->size();
    if (bodyInText(rec.request.body))
        n += 4 + rec.request.body->size();
    if (rec.response) {
        n += 2 * 4 + rec.response->statusText.size() + rec.response->version.size() +
             headersSize(rec.response->headers);
        if (bodyInText(rec.response->body))
            n += 4 + rec.response->body->size();
    }
    return n;
}

struct TextWriter {
    char* p;
    void u32(std::size_t v) {
        const auto w = static_cast<std::uint32_t>(v);
        std::memcpy(p, &w, 4);
        p += 4;
    }
    void str(std::string_view s) {
        u32(s.size());
        std::memcpy(p, s.data(), s.size());
        p += s.size();
    }
    void headers(const HeaderMap& h) {
        u32(h.size());
        for (const auto& [name, value] : h) {
            u32(name.size());
            u32(value.size());
            std::memcpy(p, name.data(), name.size());
            p += name.size();
            std::memcpy(p, value.data(), value.size());
            p += value.size();
        }
    }
};

struct TextReader {
    const char* p;
    std::uint32_t u32() {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        p += 4;
        return v;
    }
    // Assigned into the recorder's reused record: strings keep their capacity from record to record.
    void str(std::string& out) {
        const auto n = u32();
        out.assign(p, n);
        p += n;
    }
    std::string_view bytes() {
        const auto n = u32();
        const std::string_view b(p, n);
        p += n;
        return b;
    }
    // Read where they lie into out, which keeps its room from record to record.
    HeaderViews headers(std::vector<std::pair<std::string_view, std::string_view>>& out) {
        const auto count = u32();
        out.resize(count);
        for (auto& [name, value] : out) {
            const auto n = u32();
            const auto v = u32();
            name = {p, n};
            p += n;
            value = {p, v};
            p += v;
        }
        return out;
    }
};

void writeText(const EntryRecord& rec, char* out) {
    TextWriter w{out};
    w.str(rec.host);
    w.str(rec.scheme);
    w.str(rec.request.method);
    w.str(rec.request.url);
    w.str(rec.request.path);
    w.str(rec.request.version);
    w.headers(rec.request.headers);
    if (bodyInText(rec.request.body))
        w.str(*rec.request.body);
    if (rec.appName)
        w.str(*rec.appName);
    if (rec.response) {
        w.str(rec.response->statusText);
        w.str(rec.response->version);
        w.headers(rec.response->headers);
        if (bodyInText(rec.response->body))
            w.str(*rec.response->body);
    }
}

BodyBytes byReference(const Body& body) {
    return body ? BodyBytes{*body, body} : BodyBytes{};
}

// The record's text is read where it is, as the version copies it; the bodies come back apart: bytes in the
// ring are read where they are too. The record keeps its hold on a larger body until it is released, so it
// can be read again.
void readRecord(const RecordHead& head, RecordViews& views, BodyBytes& requestBody, BodyBytes& responseBody) {
    EntryRecordView& rec = views.record;
    rec.seq = head.seq;
    TextReader r{head.text()};
    rec.host = r.bytes();
    rec.scheme = r.bytes();
    rec.request.method = r.bytes();
    rec.request.url = r.bytes();
    rec.request.path = r.bytes();
    rec.request.version = r.bytes();
    rec.request.headers = r.headers(views.requestHeaders);
    views.requestText = {head.text(), static_cast<std::size_t>(r.p - head.text())};
    requestBody =
        (head.flags & kRequestBodyInText) ? BodyBytes{r.bytes(), nullptr} : byReference(head.requestBody);
    rec.request.timestamp = head.requestAt;
    rec.request.cutBodySize = head.requestCutBodySize;
    if (head.flags & kAppName)
        rec.appName = r.bytes();
    else
        rec.appName.reset();
    if (head.flags & kResponse) {
        auto& res = rec.response.emplace();
        res.statusCode = head.status;
        res.statusText = r.bytes();
        res.version = r.bytes();
        res.headers = r.headers(views.responseHeaders);
        responseBody = (head.flags & kResponseBodyInText) ? BodyBytes{r.bytes(), nullptr}
                                                          : byReference(head.responseBody);
        res.timestamp = head.responseAt;
        res.cutBodySize = head.responseCutBodySize;
    } else {
        rec.response.reset();
        responseBody = {};
    }
    rec.durationMs = (head.flags & kDuration) ? std::optional<std::uint64_t>(head.durationMs) : std::nullopt;
    rec.mapLocal = head.flags & kMapLocal;
    rec.isWebSocket = head.flags & kWebSocket;
    rec.breakpointUserAbort = head.flags & kUserAbort;
    rec.receiving = head.flags & kReceiving;
}

// glibc grows a thread's heap a page at a time, each step an mprotect under the process's memory-map lock,
// which every page fault of the I/O threads takes too. A block asked for and given back once the versions
// built since the last one fill kHeapStep makes the heap grow that much at once; the pages are touched only
// when versions are written into them.
constexpr std::size_t kHeapStep = std::size_t{96} << 10; // under malloc's smallest threshold for mmap

std::size_t builtBytes(const EntryVersion& v) {
    // Larger bodies are mapped blocks of their own, outside the heap.
    const auto small = [](std::size_t b) { return b <= kHeapStep ? b : 0; };
    if (v.anyBodyInFile())
        return sizeof(EntryVersion) + v.snapshotSize();
    return sizeof(EntryVersion) + v.snapshotSize() + small(v.requestBodySize()) + small(v.responseBodySize());
}

// The block's pages are mapped in the same step, so versions are written into mapped memory instead of taking
// a fault per page.
void growHeapAhead() {
    if (void* block = std::malloc(kHeapStep)) {
        prefaultPages(static_cast<char*>(block), kHeapStep);
        std::free(block);
    }
}

std::atomic<std::uint64_t> lastRecorderId{0};

} // namespace

Recorder::Recorder(TrafficStore& store, BodySpill* spill, AfterBatch afterBatch)
    : store_(store), spill_(spill), id_(++lastRecorderId),
      names_(store, [this](std::uint64_t seq) { revisit(seq); }), afterBatch_(std::move(afterBatch)) {
    // A ring for each I/O thread (at most four) and two for other threads; threads beyond that share one (the
    // ring's flag keeps them apart).
    const std::size_t rings = std::clamp(std::thread::hardware_concurrency(), 1u, 4u) + 2;
    for (std::size_t i = 0; i < rings; ++i)
        rings_.push_back(std::make_unique<RecordRing>());
    known_.resize(kKnownRequests);
    thread_ = std::thread([this] { run(); });
}

Recorder::~Recorder() {
    stop();
    flush();
}

RecordRing& Recorder::ringOfThisThread() {
    thread_local struct {
        std::uint64_t owner = 0;
        RecordRing* ring = nullptr;
    } mine;
    if (mine.owner != id_) {
        mine.owner = id_;
        mine.ring = rings_[nextRing_.fetch_add(1) % rings_.size()].get();
    }
    return *mine.ring;
}

void Recorder::record(const EntryRecord& rec, bool first, const std::shared_ptr<ClientName>& name) {
    const std::size_t text = textSize(rec);
    const bool onHeap = sizeof(RecordHead) + text > RecordRing::kBytes / 8;
    const std::size_t need = align8(sizeof(RecordHead) + (onHeap ? 0 : text));
    RecordRing& ring = ringOfThisThread();
    while (ring.busy.test_and_set(std::memory_order_acquire))
        std::this_thread::yield();
    std::uint64_t pos = ring.head.load(std::memory_order_relaxed);
    const std::size_t offset = pos % RecordRing::kBytes;
    const std::size_t skip = offset + need > RecordRing::kBytes ? RecordRing::kBytes - offset : 0;
    while (pos + skip + need - ring.tail.load(std::memory_order_acquire) > RecordRing::kBytes) {
        // Full: the recorder is behind (or gone, and this thread stores it all itself).
        if (stopped_.load())
            flush();
        else
            hurry();
        std::this_thread::yield();
    }
    if (skip) {
        std::memcpy(ring.data + offset, &RecordRing::kWrap, 4);
        pos += skip;
    }
    auto* head = new (ring.data + pos % RecordRing::kBytes) RecordHead;
    head->size = static_cast<std::uint32_t>(need);
    head->flags = (first ? kFirst : 0) | (rec.response ? kResponse : 0) | (rec.durationMs ? kDuration : 0) |
                  (rec.mapLocal ? kMapLocal : 0) | (rec.isWebSocket ? kWebSocket : 0) |
                  (rec.breakpointUserAbort ? kUserAbort : 0) | (rec.appName ? kAppName : 0) |
                  (rec.receiving ? kReceiving : 0);
    head->seq = rec.seq;
    head->requestAt = rec.request.timestamp;
    head->requestCutBodySize = rec.request.cutBodySize;
    // Empty bodies are not handed over at all: every entry's version reads them as none.
    if (bodyInText(rec.request.body))
        head->flags |= kRequestBodyInText;
    else if (rec.request.body && !rec.request.body->empty())
        head->requestBody = rec.request.body;
    if (rec.response) {
        head->status = rec.response->statusCode;
        head->responseAt = rec.response->timestamp;
        head->responseCutBodySize = rec.response->cutBodySize;
        if (bodyInText(rec.response->body))
            head->flags |= kResponseBodyInText;
        else if (rec.response->body && !rec.response->body->empty())
            head->responseBody = rec.response->body;
    }
    head->durationMs = rec.durationMs.value_or(0);
    head->textBytes = static_cast<std::uint32_t>(text);
    head->name = name;
    if (onHeap)
        head->heapText = static_cast<char*>(std::malloc(text));
    writeText(rec, head->heapText ? head->heapText : reinterpret_cast<char*>(head + 1));
    ring.head.store(pos + need, std::memory_order_seq_cst);
    ring.busy.clear(std::memory_order_release);
    if (stopped_.load())
        flush();
    else if (idle_.load())
        wake();
}

void Recorder::wake() {
    // Only the thread that ends the idle spell wakes the recorder: the others' records go in the same batch.
    if (!idle_.exchange(false))
        return;
    bell::ring(bell_);
}

void Recorder::hurry() {
    if (idle_.load()) {
        wake();
        return;
    }
    // Gathering a batch: a full ring does not wait out the window.
    if (hurry_.exchange(true))
        return;
    bell::ring(bell_);
}

bool Recorder::anyPending() const {
    for (const auto& ring : rings_)
        if (ring->head.load() != ring->tail.load(std::memory_order_relaxed))
            return true;
    return false;
}

std::uint64_t Recorder::nextSeq() {
    return store_.nextSeq();
}

void Recorder::flush() {
    std::lock_guard lock(consumeMutex_);
    drainLocked(false);
}

namespace {

using RingEnds = std::vector<std::pair<RecordRing*, std::uint64_t>>;

// The records carried over from the last batch, then every record the rings hold, in each ring's order, and
// where each ring's tail goes once they are stored. Carried records come first: a later record of the same
// exchange sorts after them.
std::vector<RecordHead*> collectRecords(const std::vector<std::unique_ptr<RecordRing>>& rings,
                                        const std::vector<RecordHead*>& carried, RingEnds& ends) {
    std::vector<RecordHead*> batch(carried);
    for (auto& ring : rings) {
        std::uint64_t t = ring->tail.load(std::memory_order_relaxed);
        const std::uint64_t h = ring->head.load(std::memory_order_acquire);
        if (t == h)
            continue;
        while (t < h) {
            const std::size_t offset = t % RecordRing::kBytes;
            std::uint32_t size;
            std::memcpy(&size, ring->data + offset, 4);
            if (size == RecordRing::kWrap) {
                t += RecordRing::kBytes - offset;
                continue;
            }
            batch.push_back(reinterpret_cast<RecordHead*>(ring->data + offset));
            t += size;
        }
        ends.emplace_back(ring.get(), t);
    }
    return batch;
}

// Only an entry's newest record is stored; it is stored anew when any record of the batch was its first.
// Sorted (sequence, position) pairs find them without a node per record: the batch's positions in sequence
// order, each older record of an entry marked stale.
std::vector<std::pair<std::uint64_t, std::size_t>> newestInSeqOrder(const std::vector<RecordHead*>& batch,
                                                                    std::vector<bool>& stale) {
    std::vector<std::pair<std::uint64_t, std::size_t>> bySeq;
    bySeq.reserve(batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i)
        bySeq.emplace_back(batch[i]->seq, i);
    std::sort(bySeq.begin(), bySeq.end());
    stale.assign(batch.size(), false);
    for (std::size_t k = 1; k < bySeq.size(); ++k) {
        if (bySeq[k].first != bySeq[k - 1].first)
            continue;
        const std::size_t older = bySeq[k - 1].second;
        if (batch[older]->flags & kFirst)
            batch[bySeq[k].second]->flags |= kFirst;
        stale[older] = true;
    }
    return bySeq;
}

// A record kept past its batch, on the heap with its text, so its room in the ring is given back.
RecordHead* carriedCopy(const RecordHead& head) {
    auto* copy = new RecordHead(head);
    copy->flags |= kCarried;
    copy->heapText = static_cast<char*>(std::malloc(head.textBytes));
    std::memcpy(copy->heapText, head.text(), head.textBytes);
    return copy;
}

// The stored records give their room in the rings back.
void releaseRecords(const std::vector<RecordHead*>& batch, const RingEnds& ends) {
    for (auto* head : batch) {
        std::free(head->heapText);
        if (head->flags & kCarried)
            delete head;
        else
            head->~RecordHead();
    }
    for (auto& [ring, end] : ends)
        ring->tail.store(end, std::memory_order_release);
}

} // namespace

bool Recorder::drainLocked(bool mayHoldNotice) {
    RingEnds ends;
    const std::vector<RecordHead*> batch = collectRecords(rings_, carried_, ends);
    carried_.clear();
    batchStarted_ = std::any_of(batch.begin(), batch.end(),
                                [](const RecordHead* h) { return (h->flags & (kFirst | kCarried)) == kFirst; });
    if (batch.empty()) {
        batchUnfinished_ = false;
        const bool named = names_.nameWaitingEntries(true);
        if (std::exchange(untold_, false))
            store_.announce();
        return named;
    }
    std::vector<bool> stale;
    const auto bySeq = newestInSeqOrder(batch, stale);
    batchUnfinished_ = false;
    bool heldUnfinished = false;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        RecordHead& head = *batch[i];
        if (stale[i] || (head.flags & kDuration))
            continue;
        batchUnfinished_ = true;
        // A new exchange under way is built next batch, a window later, by when its answer has nearly always
        // come: then one version is built for the two records instead of one for each. Once only.
        if (mayHoldNotice && (head.flags & kFirst) && !(head.flags & kCarried)) {
            carried_.push_back(carriedCopy(head));
            stale[i] = true;
        } else if (head.flags & kCarried) {
            heldUnfinished = true;
        }
    }
    // Exchanges under way are stored now but told with the next batch, a window later: a quick exchange then
    // wakes the notifier once, with its response, instead of once for each half. Never two batches running,
    // so a steady stream of new exchanges is still told every other window. One carried over has waited its
    // window already.
    const bool hold = mayHoldNotice && batchUnfinished_ && !untold_ && !heldUnfinished;
    const bool tell = !hold;
    // What goes to the files is written once for the whole batch; should a file not take it whole, the
    // versions are made again writing entry by entry, so the files keep what they would have kept so.
    if (spill_)
        spill_->beginBatch();
    buildAll(batch, bySeq, stale);
    if (spill_ && !spill_->commitBatch())
        buildAll(batch, bySeq, stale);
    for (Built& b : built_) {
        RecordHead& head = *batch[b.index];
        const bool first = head.flags & kFirst;
        if (!head.name) {
            first ? store_.insert(std::move(b.version), false, tell)
                  : void(store_.update(std::move(b.version), false, tell));
            continue;
        }
        // Under the slot's lock, so a name arriving now either is in this version or patches it afterwards.
        ClientName& slot = *head.name;
        std::lock_guard lock(slot.mutex);
        if (!b.named && slot.name) {
            // Found since the version was made.
            b.version = withAppName(*b.version, *slot.name);
            revisit(head.seq);
        }
        // A name still looked up patches this version soon: a push may wait for it.
        const bool nameDue = !slot.done;
        if (first) {
            store_.insert(std::move(b.version), nameDue, tell);
        } else {
            store_.update(std::move(b.version), nameDue, tell);
        }
        names_.stored(head.name, head.seq, first);
    }
    names_.nameWaitingEntries(tell);
    built_.clear();
    if (hold)
        untold_ = true;
    else if (std::exchange(untold_, false))
        store_.announce();
    releaseRecords(batch, ends);
    moveBodiesOut();
    moveTextsOut();
    return true;
}

void Recorder::buildAll(const std::vector<RecordHead*>& batch,
                        const std::vector<std::pair<std::uint64_t, std::size_t>>& bySeq,
                        const std::vector<bool>& stale) {
    built_.clear();
    EntryRecordView& rec = scratch_.record;
    // In sequence order, close to the order of request times: each entry then lands at the end of the list.
    for (const auto& [seq, i] : bySeq) {
        RecordHead& head = *batch[i];
        if (stale[i])
            continue;
        BodyBytes requestBody;
        BodyBytes responseBody;
        readRecord(head, scratch_, requestBody, responseBody);
        const bool first = head.flags & kFirst;
        if (builtBytes_ >= kHeapStep) {
            growHeapAhead();
            builtBytes_ = 0;
        }
        if (!first)
            revisit(head.seq);
        if (head.name && !rec.appName) {
            // Copied under the slot's lock: the version reads it after.
            std::lock_guard lock(head.name->mutex);
            if (head.name->name)
                rec.appName = scratch_.appName.assign(*head.name->name);
        }
        auto v = build(rec, requestBody, responseBody, first);
        builtBytes_ += builtBytes(*v);
        built_.push_back({std::move(v), i, rec.appName.has_value()});
    }
}

void Recorder::moveBodiesOut() {
    // In a long capture the entries' own text grows past the budget, which new bodies already stay out of:
    // the bodies still in memory move to the file, oldest first, so what the entries hold stays near the
    // budget.
    if (!spill_)
        return;
    const std::uint64_t last = store_.lastStoredSeq();
    while (nextToMove_ <= last && spill_->overBudget(0)) {
        const EntryPtr stored = store_.find(nextToMove_++);
        if (!stored || (stored->requestBodySize() == 0 && stored->responseBodySize() == 0))
            continue;
        if (const auto spilled = spill_->moveOut(*stored))
            store_.replaceUnchanged(stored, withSpilledBodies(*stored, *spilled));
    }
}

void Recorder::revisit(std::uint64_t seq) {
    if (seq >= nextToSettle_.load())
        return;
    std::lock_guard lock(revisitMutex_);
    revisit_.push_back(seq);
}

void Recorder::moveTextsOut() {
    // Still past the budget with every body out: the text of finished entries goes to the entry file, oldest
    // first, and each keeps only what filters and rules read in memory. An unfinished entry waits among those
    // to look at again until its last change finishes it.
    if (!spill_ || !spill_->overBudget(0))
        return;
    std::vector<std::uint64_t> again;
    {
        std::lock_guard lock(revisitMutex_);
        again.swap(revisit_);
    }
    std::sort(again.begin(), again.end());
    again.erase(std::unique(again.begin(), again.end()), again.end());
    std::vector<std::uint64_t> unfinished;
    const auto settle = [&](std::uint64_t seq) {
        const EntryPtr stored = store_.find(seq);
        if (!stored || stored->textInFile())
            return;
        if (!stored->finished) {
            unfinished.push_back(seq);
            return;
        }
        if (auto moved = spill_->moveTextOut(*stored))
            store_.replaceUnchanged(stored, std::move(moved));
    };
    std::size_t i = 0;
    for (; i < again.size() && spill_->overBudget(0); ++i)
        settle(again[i]);
    unfinished.insert(unfinished.end(), again.begin() + static_cast<std::ptrdiff_t>(i), again.end());
    const std::uint64_t last = store_.lastStoredSeq();
    while (nextToSettle_.load() <= last && spill_->overBudget(0))
        settle(nextToSettle_.fetch_add(1));
    if (!unfinished.empty()) {
        std::lock_guard lock(revisitMutex_);
        revisit_.insert(revisit_.end(), unfinished.begin(), unfinished.end());
    }
}

EntryPtr Recorder::build(const EntryRecordView& view, BodyBytes& requestBody, BodyBytes& responseBody,
                         bool first) {
    const std::size_t bodyBytes = requestBody.bytes.size() + (view.response ? responseBody.bytes.size() : 0);
    if (!spill_ || !spill_->overBudget(bodyBytes)) {
        KnownRequest& known = known_[view.seq % kKnownRequests];
        const std::string_view text = scratch_.requestText;
        const bool same = known.seq == view.seq && known.at == view.request.timestamp && known.text == text;
        const bool finished = view.durationMs.has_value();
        known.part.reuse = same;
        known.part.keep = !same && !finished && text.size() <= kKnownRequestBytes;
        auto v = makeVersion(view, requestBody, responseBody, &known.part);
        if (finished) {
            if (known.seq == view.seq)
                known.seq = 0;
        } else if (known.part.keep) {
            known.seq = view.seq;
            known.at = view.request.timestamp;
            known.text.assign(text);
        }
        return v;
    }
    // Past the budget the bodies' places are marked on a record of its own.
    EntryRecord rec = view.copy();
    SpilledBodies spilled;
    if (bodyBytes) {
        const EntryPtr previous = first ? nullptr : store_.find(rec.seq);
        spilled = spill_->place(rec, requestBody, responseBody, previous.get());
    }
    // Finished past the budget with no body left in memory: its text goes straight to the entry file, as the
    // pass over older entries would send it there next.
    if (rec.durationMs && requestBody.bytes.empty() && (!rec.response || responseBody.bytes.empty()))
        return makeVersion(rec, requestBody, responseBody, spilled,
                           [this](std::string_view json) { return spill_->placeText(json); });
    return makeVersion(rec, requestBody, responseBody, spilled);
}

void Recorder::nameFound(ClientName& slot, std::optional<std::string> name) {
    if (!names_.found(slot, std::move(name)))
        return;
    if (stopped_.load())
        flush();
    else
        wake();
}

namespace {
thread_local bool recorderThread = false;
} // namespace

bool Recorder::onRecorderThread() {
    return recorderThread;
}

void Recorder::run() {
    ::pthread_setname_np(::pthread_self(), "ostrevo-record");
    recorderThread = true;
    // This turn ends a window spent gathering, rather than an idle spell.
    bool gathered = false;
    // When afterBatch asked to run again, stored or not (a push not due yet that this thread makes then).
    std::optional<std::chrono::steady_clock::time_point> comeBack;
    for (;;) {
        hurry_.store(false);
        // Read before the turn: a wake or hurry that comes during it ends the wait after it at once.
        const std::uint32_t seen = bell_.load();
        bool gather;
        bool stored;
        {
            std::lock_guard lock(consumeMutex_);
            // A batch held untold is told by this turn even when it takes no record.
            const bool untold = untold_;
            stored = drainLocked(true);
            // Only while an exchange of the batch is under way is its next change likely within the window;
            // an isolated exchange that has ended then costs no further look. New exchanges that kept coming
            // for a whole window likely go on coming: the recorder gathers on, rather than go idle and have
            // the next one's I/O thread wake it on the exchange's path.
            gather = stored && (batchUnfinished_ || (gathered && batchStarted_));
            stored = stored || untold;
        }
        const bool cameBack = comeBack && std::chrono::steady_clock::now() >= *comeBack;
        if ((stored || cameBack) && afterBatch_)
            comeBack = afterBatch_(!gather, true);
        if (stopping_.load())
            break;
        if (gather) {
            if (!hurry_.load()) {
                timespec most = kBatchWindow;
                if (comeBack && bell::sooner(bell::until(*comeBack), most))
                    most = bell::until(*comeBack);
                bell::sleepOn(bell_, seen, &most);
            }
            gathered = true;
            continue;
        }
        gathered = false;
        // Read before the flag is raised: a record's wake comes after it, and ends the wait.
        std::uint32_t now = bell_.load();
        idle_.store(true);
        if (anyPending() || names_.anyFound()) {
            idle_.store(false);
            continue;
        }
        while (idle_.load() && !stopping_.load()) {
            if (!comeBack) {
                bell::sleepOn(bell_, now, nullptr);
            } else if (std::chrono::steady_clock::now() >= *comeBack) {
                // Awake by itself: a record handed over from now on need not wake it.
                idle_.store(false);
                break;
            } else {
                const timespec most = bell::until(*comeBack);
                bell::sleepOn(bell_, now, &most);
            }
            now = bell_.load();
        }
        if (stopping_.load())
            break;
    }
    // What it was to come back for is left to afterBatch's other means.
    if (comeBack && afterBatch_)
        afterBatch_(false, false);
}

void Recorder::stop() {
    if (stopping_.exchange(true) && !thread_.joinable())
        return;
    bell::ring(bell_);
    if (thread_.joinable())
        thread_.join();
    // From now on a thread that hands a record over stores it itself.
    stopped_.store(true);
    flush();
}

} // namespace ostrevo::core
