#include "Traffic/TrafficFeed.h"

#include "CoreClient/CoreString.h"
#include "Platform/AppSupport.h"
#include "Platform/KeptUntilExit.h"
#include "Platform/MainThread.h"
#include "Traffic/TrafficRowsReader.h"
#include "ostrevo_core.h"

#include <QDateTime>
#include <QDebug>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// Thrown on the queue when the feed went during a read of the whole list: the block ends without touching it.
struct FeedGone {};

// A snapshot that fails strict reading is reported once until one reads again, so a stuck core cannot flood
// the log.
std::atomic<bool> g_decodeFailureLogged{false};

} // namespace

TrafficFeed::TrafficFeed(QThreadPool& slicePool, QObject* parent)
    : QObject(parent), store_(new TrafficEntriesStore(this)), slicePool_(&slicePool),
      decoder_(std::make_shared<TrafficRowSnapshotDecoder>(slicePool)), quietTimer_(new QTimer(this)),
      queue_(std::make_unique<Platform::SerialQueue>("com.ostrevo.trafficSnapshot")) {
    quietTimer_->setSingleShot(true);
    quietTimer_->setInterval(quietMs);
    connect(quietTimer_, &QTimer::timeout, this, [this] {
        const qint64 epoch = epoch_.load();
        const bool trim = trimDue();
        if (trim) {
            payloadBytesSinceTrim_.store(0);
            trimmedEpoch_ = epoch;
        } else if (!pendingPayload_.holdsSpare()) {
            return; // nothing to give back: the queue's thread is not woken for it
        }
        onQueue([this, trim] {
            pendingPayload_.dropSpare();
            // Every push freed a superseded list of entries and its texts; the allocator keeps those pages
            // until asked, so a capture that has stopped would otherwise hold its peak for good.
#if defined(__GLIBC__)
            if (trim) {
                malloc_trim(0);
            }
#else
            Q_UNUSED(trim);
#endif
        });
    });
}

TrafficFeed::~TrafficFeed() {
    life_->stopping.store(true);
    {
        // Waits for a block that holds the feed, never for the core's answer to a read of the whole list (it
        // lets the lock go meanwhile).
        std::lock_guard lock(life_->mutex);
        life_->gone = true;
    }
    Platform::SerialQueue::abandon(std::move(queue_));
    // No block runs any more: the queue's list is the main thread's to hand over. At quit the lists are kept,
    // not freed row by row.
    Platform::KeptUntilExit::keep(std::move(captured_), std::move(local_), std::move(localEntries_),
                                  std::move(queueCaptured_));
}

void TrafficFeed::onQueue(std::function<void()> block) {
    queue_->async([this, life = life_, block = std::move(block)] {
        std::unique_lock lock(life->mutex);
        if (life->gone) {
            return;
        }
        queueLock_ = &lock;
        try {
            block();
        } catch (const FeedGone&) {
            return; // this is gone: not even queueLock_ is touched
        }
        queueLock_ = nullptr;
    });
}

bool TrafficFeed::onQueueHere(const std::function<void()>& block) {
    return queue_->tryRunHere([this, &block] {
        std::unique_lock lock(life_->mutex);
        if (life_->gone) {
            return;
        }
        queueLock_ = &lock;
        block();
        queueLock_ = nullptr;
    });
}

void TrafficFeed::decodeSoon(bool changes, qsizetype bytes) {
    if (changes && bytes <= changesAppliedHereMostBytes && onQueueHere([this] { decodePending(); })) {
        return;
    }
    onQueue([this] { decodePending(); });
}

std::optional<TrafficRow> TrafficFeed::storedRow(const QString& id) const {
    for (const auto& entry : store_->entries()) {
        if (entry.id == id) {
            return entry;
        }
    }
    return std::nullopt;
}

std::optional<TrafficEntry> TrafficFeed::localEntry(const QString& id) const {
    const std::optional<LocalEntryCopy> copy = localCopy(id);
    return copy ? copy->read() : std::nullopt;
}

std::optional<LocalEntryCopy> TrafficFeed::localCopy(const QString& id) const {
    const auto found = localEntries_.constFind(id);
    if (found == localEntries_.cend()) {
        return std::nullopt;
    }
    return found.value();
}

// ---- payloads (any thread) ----

void TrafficFeed::handlePayload(QByteArray payload) {
    const bool changes = TrafficPush::holdsChanges(payload);
    const qsizetype size = payload.size();
    PendingPayloadSlot::Payload pending{std::move(payload), epoch_.load()};
    if (changes ? pendingPayload_.append(std::move(pending)) : pendingPayload_.put(std::move(pending))) {
        decodeSoon(changes, size);
    }
}

void TrafficFeed::handleBytes(const char* bytes, qsizetype length) {
    const bool changes = TrafficPush::holdsChanges(QByteArrayView(bytes, length));
    const bool scheduled = changes ? pendingPayload_.appendCopy(bytes, length, epoch_.load())
                                   : pendingPayload_.putCopy(bytes, length, epoch_.load());
    if (scheduled) {
        decodeSoon(changes, length);
    }
}

double TrafficFeed::secondsSinceLastPayload() const {
    const qint64 at = lastPayloadAtMs_.load();
    if (at == 0) {
        return std::numeric_limits<double>::max();
    }
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch() - at) / 1000.0;
}

void TrafficFeed::waitForQueue() {
    queue_->drain();
}

// ---- the queue: decode and merge ----

std::optional<QList<TrafficRow>> TrafficFeed::decode(TrafficRowSnapshotDecoder& decoder,
                                                     const QByteArray& payload) {
    auto entries = decoder.decode(payload);
    if (!entries) {
        if (!g_decodeFailureLogged.exchange(true)) {
            qWarning().noquote() << "[ProxyManager] Dropped a traffic snapshot that could not be read ("
                                 << payload.size() << "bytes)";
        }
        return std::nullopt;
    }
    g_decodeFailureLogged.store(false);
    // The core sends its list ordered; sorting is then only a check.
    const auto byTimestamp = [](const TrafficRow& a, const TrafficRow& b) {
        return a.request.timestamp < b.request.timestamp;
    };
    if (!std::is_sorted(entries->cbegin(), entries->cend(), byTimestamp)) {
        sortByRequestTimestamp(*entries);
    }
    return entries;
}

void TrafficFeed::decodePending() {
    auto batch = pendingPayload_.takeAll();
    // Taken before the reset is looked at: a payload handed in before a clear is then seen as older.
    applyPendingReset();
    bool changed = false;
    qint64 bytes = 0;
    if (batch.whole && batch.whole->generation >= queueEpoch_) {
        bytes += batch.whole->bytes.size();
        changed = applyPush(batch.whole->bytes);
        // Nothing keeps the bytes once read: the buffer takes the next push if one already waits, else is
        // given back.
        pendingPayload_.recycle(std::move(batch.whole->bytes));
    }
    batch.whole.reset();
    int applied = changed ? 1 : 0;
    for (const PendingPayloadSlot::Payload& payload : std::as_const(batch.changes)) {
        if (payload.generation >= queueEpoch_) {
            bytes += payload.bytes.size();
            oneRowChange_.reset();
            if (applyPush(payload.bytes)) {
                changed = true;
                ++applied;
            }
        }
    }
    if (!changed) {
        return;
    }
    payloadBytesSinceTrim_.fetch_add(bytes);
    lastPayloadAtMs_.store(QDateTime::currentMSecsSinceEpoch());
    std::optional<OneRowChange> change;
    if (applied == 1) {
        change = std::move(oneRowChange_);
    }
    oneRowChange_.reset();
    deliver({queueEpoch_, queueCaptured_.list(), {}, std::move(change)});
    if (afterPush_) {
        afterPush_();
    }
}

bool TrafficFeed::applyPush(const QByteArray& payload) {
    const std::optional<TrafficPush> push = TrafficPush::read(payload);
    if (!push) {
        if (!g_decodeFailureLogged.exchange(true)) {
            qWarning().noquote() << "[ProxyManager] Dropped a traffic snapshot that could not be read ("
                                 << payload.size() << "bytes)";
        }
        return false;
    }
    if (push->isChanges()) {
        return applyChanges(*push);
    }
    // One made before the last read of the whole list holds nothing that read did not.
    if (push->seq && lastPushSeq_ && *push->seq <= *lastPushSeq_) {
        return false;
    }
    // A whole list that repeats the list held (it follows a read of the same list, as after a filter change)
    // changes nothing: it is not decoded.
    if (push->seq && !repeatNext_ &&
        TrafficRowsReader::repeatsHeld(push->entries, queueCaptured_.list(), *slicePool_)) {
        lastPushSeq_ = push->seq;
        return false;
    }
    const auto entries = decode(*decoder_, QByteArray::fromRawData(push->entries.data(), push->entries.size()));
    if (!entries) {
        return false;
    }
    lastPushSeq_ = push->seq;
    // The same list as the last one read (a push repeating itself, or repeating a pull) changes nothing.
    if ((decoder_->unchanged() || queueCaptured_.holdsSameVersions(*entries)) && !repeatNext_) {
        return false;
    }
    repeatNext_ = false;
    queueCaptured_.replace(CapturedEntries::mergeSnapshot(*entries, queueCaptured_.list()));
    return true;
}

bool TrafficFeed::applyChanges(const TrafficPush& push) {
    if (lastPushSeq_ && *push.seq <= *lastPushSeq_) {
        return false; // already held: the list was read whole after it was built
    }
    if (lastPushSeq_ && *push.after != *lastPushSeq_) {
        if (!queue_->isCurrent()) {
            recoverOnQueue();
            return false;
        }
        return recoverFromRead();
    }
    const auto slices = TrafficSnapshotDecoder::splitArray(push.entries);
    QList<TrafficRow> entries;
    bool readable = slices.has_value();
    if (readable) {
        entries.reserve(slices->size());
        const char* const end = push.entries.data() + push.entries.size();
        for (const QByteArrayView slice : std::as_const(*slices)) {
            auto entry = changesReader_.readRow(slice.data(), static_cast<std::size_t>(slice.size()),
                                                static_cast<std::size_t>(end - slice.data()));
            if (!entry) {
                readable = false;
                break;
            }
            entries.append(std::move(*entry));
        }
    }
    if (!readable) {
        // Not applied, so the next push is seen as following a missed one and the list is read whole.
        if (!g_decodeFailureLogged.exchange(true)) {
            qWarning().noquote() << "[ProxyManager] Dropped traffic changes that could not be read ("
                                 << push.entries.size() << "bytes)";
        }
        return false;
    }
    g_decodeFailureLogged.store(false);
    lastPushSeq_ = push.seq;
    // The last whole list decoded is no longer what the core would send again; its copy is let go.
    decoder_->reset();
    bool changed = false;
    if (push.cleared && !queueCaptured_.list().isEmpty()) {
        queueCaptured_.clear();
        changed = true;
    }
    changed = queueCaptured_.remove(push.removed) || changed;
    if (changed || entries.size() != 1) {
        return queueCaptured_.upsert(entries, false) || changed;
    }
    // One row, as a trickle of exchanges arrives: where it was and where it is now tell the views what changed.
    const TrafficEntryList before = queueCaptured_.list();
    const qsizetype was = queueCaptured_.indexOf(entries.constFirst().id);
    if (!queueCaptured_.upsert(entries, false)) {
        return false;
    }
    const qsizetype is = queueCaptured_.indexOf(entries.constFirst().id);
    if (is >= 0) {
        TrafficListChanges changes;
        if (was >= 0) {
            changes.removed.push_back(before.at(was));
        }
        changes.added.push_back(queueCaptured_.list().at(is));
        oneRowChange_ = OneRowChange{before, std::move(changes), was >= 0 ? std::min(was, is) : is};
    }
    return true;
}

std::optional<TrafficEntryList> TrafficFeed::readWholeList(qint64& pushNumber) {
    // Held here, not through this: the feed may be gone when the read ends.
    const std::shared_ptr<Life> life = life_;
    const TrafficEntryList held = queueCaptured_.list();
    // The pool outlives any feed; the feed's pointer to it does not.
    QThreadPool& slices = *slicePool_;
    std::unique_lock<std::mutex>& lock = *queueLock_;
    lock.unlock();
    std::optional<TrafficEntryList> rows;
    // The rows form, read where the core wrote it: the core leaves out the text of the rows held, which are
    // taken again as they are, and the rest is read straight into the list's chunks.
    const std::vector<std::uint64_t> keys = TrafficRowsReader::heldKeys(held);
    bool leftOutUnknown = false;
    std::uint64_t number = 0;
    const auto readList = [&](const std::vector<std::uint64_t>& heldKeys) {
        // Numbered: the core then makes no whole list that would repeat this read.
        readCoreBuffer(ostrevo_read_traffic_rows(heldKeys.data(), heldKeys.size(), &number),
                       [&](const QByteArray& payload) {
                           // Read holding the feed: once it has gone (at quit, the process tears down what
                           // reading uses), nothing is read.
                           lock.lock();
                           if (!life->gone) {
                               if (auto read = TrafficRowsReader::read(payload, held, slices, &leftOutUnknown,
                                                                       &life->stopping)) {
                                   rows = std::move(read->rows);
                               }
                           }
                           lock.unlock();
                       });
    };
    readList(keys);
    if (leftOutUnknown) {
        readList({}); // two entries' texts shared a key: read in full
    }
    lock.lock();
    if (life->gone) {
        throw FeedGone{};
    }
    if (!rows) {
        if (!g_decodeFailureLogged.exchange(true)) {
            qWarning().noquote() << "[ProxyManager] Dropped a traffic snapshot that could not be read";
        }
    } else {
        g_decodeFailureLogged.store(false);
    }
    pushNumber = static_cast<qint64>(number);
    return rows;
}

bool TrafficFeed::recoverFromRead() {
    qint64 number = 0;
    auto rows = readWholeList(number);
    if (!rows) {
        return false;
    }
    lastPushSeq_ = number;
    queueCaptured_.replace(std::move(*rows));
    return true;
}

void TrafficFeed::recoverOnQueue() {
    onQueue([this] {
        applyPendingReset();
        if (recoverFromRead()) {
            deliver({queueEpoch_, queueCaptured_.list(), {}});
        }
    });
}

void TrafficFeed::fetch(EntriesCompletion completion) {
    onQueue([this, completion = std::move(completion)]() mutable {
        applyPendingReset();
        Result result{queueEpoch_, std::nullopt, {}};
        if (completion) {
            result.completions.append(std::move(completion));
        }
        qint64 number = 0;
        if (auto rows = readWholeList(number)) {
            lastPushSeq_ = number;
            queueCaptured_.replace(std::move(*rows));
            result.captured = queueCaptured_.list();
        }
        // A failed pull still answers its caller with what is shown, so a filter change is not lost.
        deliver(std::move(result));
    });
}

void TrafficFeed::checkPushNumber() {
    if (checkQueued_.exchange(true)) {
        return; // one already waits behind a busy queue
    }
    onQueue([this] {
        checkQueued_.store(false);
        // Read first: every push it counts was handed in by then, so applying what waits brings the list to
        // it.
        const std::uint64_t delivered = ostrevo_get_last_push_number();
        decodePending();
        if (lastPushSeq_ && static_cast<std::uint64_t>(*lastPushSeq_) >= delivered) {
            return; // the list is the core's: nothing to read
        }
        if (recoverFromRead()) {
            deliver({queueEpoch_, queueCaptured_.list(), {}});
        }
    });
}

void TrafficFeed::forgetLastPayload() {
    onQueue([this] {
        applyPendingReset();
        repeatNext_ = true;
    });
}

void TrafficFeed::applyReadEntries(QList<TrafficEntry> entries) {
    if (entries.isEmpty()) {
        return;
    }
    onQueue([this, entries = std::move(entries)]() mutable {
        applyPendingReset();
        // The list holds rows: what the list shows. Views read the full entries from the core.
        QList<TrafficRow> rows;
        rows.reserve(entries.size());
        for (TrafficEntry& entry : entries) {
            rows.append(TrafficRow(std::move(entry)));
        }
        if (queueCaptured_.upsert(rows, true)) {
            deliver({queueEpoch_, queueCaptured_.list(), {}});
        }
    });
}

void TrafficFeed::deliver(Result result) {
    bool wasEmpty = false;
    {
        // A newer result replaces one the main thread has not taken yet (it holds all that one held): at most
        // one waits. Its callers are still answered.
        std::optional<Result> replaced;
        std::lock_guard lock(readyMutex_);
        wasEmpty = !ready_.has_value();
        if (ready_) {
            result.completions = ready_->completions + result.completions;
            if (!result.captured && ready_->epoch == result.epoch) {
                result.captured = std::move(ready_->captured);
            }
        }
        replaced.swap(ready_);
        ready_ = std::move(result);
    }
    if (wasEmpty) {
        QPointer<TrafficFeed> self(this);
        Platform::postMain([self] {
            if (self) {
                self->applyReady();
            }
        });
    }
}

// ---- the main thread: swap and join ----

void TrafficFeed::applyReady() {
    std::optional<Result> result;
    {
        std::lock_guard lock(readyMutex_);
        result.swap(ready_);
    }
    if (!result) {
        return;
    }
    // Computed before a clear or a replacement: that list is gone.
    if (result->captured && result->epoch == epoch_.load()) {
        // The list shown is the one the push changed: the views are told what changed.
        const bool told = result->change && local_.isEmpty() && captured_.sharesAll(result->change->before);
        captured_ = std::move(*result->captured);
        if (told) {
            rememberTrafficChanges(result->change->before, captured_, std::move(result->change->changes),
                                   result->change->sameLeading);
        }
        publish();
    }
    // Once pushes stop, the buffer kept for the next one is given back and the heap trimmed, when there is
    // either to do: a small push of changes leaves neither, and then nothing wakes for it later.
    if (trimDue() || pendingPayload_.holdsSpare()) {
        quietTimer_->start();
    }
    for (const EntriesCompletion& completion : std::as_const(result->completions)) {
        completion(store_->entries());
    }
}

bool TrafficFeed::trimDue() const {
    return payloadBytesSinceTrim_.load() >= trimAfterPayloadBytes || epoch_.load() != trimmedEpoch_;
}

void TrafficFeed::publish() {
    store_->setEntries(join_.join(captured_, local_));
    emit published();
}

TrafficFeed::LocalBatch TrafficFeed::localBatch() {
    std::lock_guard lock(localFileMutex_);
    if (!localFile_) {
        localFile_ = std::make_shared<LocalEntryFile>(Platform::applicationSupportDirectory());
    }
    return LocalBatch{localFile_, {}, {}};
}

void TrafficFeed::insertLocalEntries(QList<TrafficEntry> entries) {
    if (entries.isEmpty()) {
        return;
    }
    LocalBatch batch = localBatch();
    for (TrafficEntry& entry : entries) {
        batch.add(std::move(entry));
    }
    entries.clear();
    insertLocalEntries(std::move(batch));
}

void TrafficFeed::insertLocalEntries(LocalBatch batch) {
    if (batch.rows.isEmpty()) {
        return;
    }
    // Held by one owner, so the rows move into the list instead of being copied.
    auto held = std::make_shared<LocalBatch>(std::move(batch));
    Platform::onMainWeak(this, [this, held] {
        // A merge the list outran (cleared, other entries added meanwhile): its index still finds each row's
        // copy, beside those of the entries listed then.
        if (held->merged) {
            if (held->merged->adds) {
                held->copiesById = std::move(held->merged->copiesById);
                held->indexHoldsListed = true;
            }
            held->merged.reset();
        }
        const TrafficEntryList& rows = held->rows;
        const bool indexed = held->copies.isEmpty();
        const auto copyAt = [&held, indexed](qsizetype i, const EntryId& id) -> LocalEntryCopy& {
            return indexed ? *held->copiesById.find(id) : held->copies[i];
        };
        // The first file into an empty list, in time order (as files are): its rows become the list as is,
        // and its index, when it was made off the main thread, the feed's.
        if (local_.isEmpty() && localEntries_.isEmpty() && held->inTimeOrder) {
            if (indexed && !held->indexHoldsListed) {
                localEntries_ = std::move(held->copiesById);
            } else {
                localEntries_.reserve(rows.size());
                qsizetype i = 0;
                for (const TrafficRow& row : rows) {
                    localEntries_.insert(row.id, std::move(copyAt(i++, row.id)));
                }
            }
            local_ = std::move(held->rows);
            ++localVersion_;
            held->clear();
            publish();
            return;
        }
        localEntries_.reserve(localEntries_.size() + rows.size());
        QList<TrafficRow> local = local_.toList();
        const qsizetype before = local.size();
        qsizetype i = 0;
        for (const TrafficRow& row : rows) {
            LocalEntryCopy& copy = copyAt(i++, row.id);
            // An entry the list holds already (a file loaded again) is not listed twice.
            if (localEntries_.contains(row.id)) {
                continue;
            }
            localEntries_.insert(row.id, std::move(copy));
            local.append(row);
        }
        held->clear();
        if (local.size() == before) {
            return;
        }
        sortByRequestTimestamp(local);
        local_ = TrafficEntryList(std::move(local));
        ++localVersion_;
        publish();
    });
}

std::optional<TrafficFeed::LocalListed> TrafficFeed::localListedFor(const LocalBatch& batch) const {
    if (local_.isEmpty() && localEntries_.isEmpty() && batch.inTimeOrder) {
        return std::nullopt;
    }
    return LocalListed{local_, localEntries_, localVersion_};
}

bool TrafficFeed::takeMerged(LocalBatch& batch) {
    if (!batch.merged || batch.merged->version != localVersion_) {
        return false;
    }
    if (batch.merged->adds) {
        // Swapped, not dropped: freeing a million rows and copies here would hold the window again.
        std::swap(local_, batch.merged->rows);
        std::swap(localEntries_, batch.merged->copiesById);
        ++localVersion_;
        publish();
    }
    return true;
}

void TrafficFeed::resetQueue(TrafficEntryList captured) {
    {
        std::lock_guard lock(resetMutex_);
        pendingReset_ = Reset{epoch_.load() + 1, std::move(captured)};
        epoch_.store(pendingReset_->epoch);
    }
    pendingPayload_.discard();
    onQueue([this] { applyPendingReset(); });
}

void TrafficFeed::applyPendingReset() {
    std::optional<Reset> reset;
    {
        std::lock_guard lock(resetMutex_);
        reset.swap(pendingReset_);
    }
    if (!reset) {
        return;
    }
    queueEpoch_ = reset->epoch;
    queueCaptured_.replace(std::move(reset->captured));
    decoder_->reset();
    // Pushes handed in before the reset were dropped: the next one is taken whatever it follows.
    lastPushSeq_.reset();
}

void TrafficFeed::clear() {
    if (!Platform::isMainThread()) {
        Platform::postMainWeak(this, [this] { clear(); });
        return;
    }
    // The lists are reset first, so the push that follows the core's clear is already of the new epoch.
    resetQueue({});
    captured_.clear();
    local_.clear();
    localEntries_.clear();
    ++localVersion_;
    forgetLocalFile();
    publish();
    ostrevo_clear_traffic();
}

void TrafficFeed::replaceEntries(QList<TrafficRow> rows) {
    sortByRequestTimestamp(rows);
    captured_ = TrafficEntryList(std::move(rows));
    resetQueue(captured_);
    local_.clear();
    localEntries_.clear();
    ++localVersion_;
    forgetLocalFile();
    publish();
}

void TrafficFeed::forgetLocalFile() {
    std::lock_guard lock(localFileMutex_);
    localFile_.reset();
}

// ---- local entries ----

bool TrafficFeed::isLocalEntry(const TrafficHead& entry) {
    if (entry.id.startsWith(QLatin1String("har-")) || entry.id.startsWith(QLatin1String("replay-"))) {
        return true;
    }
    const QString client = entry.clientName();
    return client == QLatin1String("HAR Import") || client == QLatin1String("HAR Replay");
}
