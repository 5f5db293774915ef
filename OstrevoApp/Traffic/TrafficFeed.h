#pragma once

#include "Platform/SerialQueue.h"
#include "Traffic/CapturedEntries.h"
#include "Traffic/LocalEntryCopy.h"
#include "Traffic/LocalEntryFile.h"
#include "Traffic/PendingPayloadSlot.h"
#include "Traffic/TrafficEntriesStore.h"
#include "Traffic/TrafficEntry.h"
#include "Traffic/TrafficEntryList.h"
#include "Traffic/TrafficListChanges.h"
#include "Traffic/TrafficListJoin.h"
#include "Traffic/TrafficPush.h"
#include "Traffic/TrafficRow.h"
#include "Traffic/TrafficSnapshotDecoder.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

class QThreadPool;
class QTimer;

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// The path from the core's pushes to the list the views observe. The list holds rows (TrafficRow): the
// fields the list shows, filters and groups on; the full entry stays in the core. Each step runs on one known
// thread: payloads are handed in on any thread and wait in one slot (a whole list: newest wins; changes: each
// in order after it); the queue "com.ostrevo.trafficSnapshot" decodes them and applies them to the captured
// list, of which it is the one writer, following the pushes' numbers (a missed push: the list is read
// whole from the core); a push of a few changed rows that finds the queue idle takes the queue's turn on the
// thread that handed it in; the main thread swaps the result in and joins it with the rows of the entries made
// here (HAR import, replay), whose full copies it alone holds. The views filter and compare on the main
// thread from the store's signal.
class TrafficFeed : public QObject {
    Q_OBJECT

public:
    using EntriesCompletion = std::function<void(const TrafficEntryList&)>;

    // slicePool: where a long list is read in slices beside the queue.
    explicit TrafficFeed(QThreadPool& slicePool, QObject* parent = nullptr);
    ~TrafficFeed() override;

    // The joined list (main thread).
    TrafficEntriesStore& store() { return *store_; }
    const TrafficEntryList& entries() const { return store_->entries(); }
    std::optional<TrafficRow> storedRow(const QString& id) const;
    // The full copy of an entry made here (main thread); the core holds none of those. localEntry reads it
    // now, localCopy hands out where it is for a read off the main thread.
    std::optional<TrafficEntry> localEntry(const QString& id) const;
    std::optional<LocalEntryCopy> localCopy(const QString& id) const;
    bool holdsLocalEntry(const QString& id) const { return localEntries_.contains(id); }

    // The local list and its index as the main thread holds them at one moment, shared, not copied: what a
    // batch read off the main thread is merged with off it too (LocalBatch::merge).
    struct LocalListed {
        TrafficEntryList rows;
        QHash<EntryId, LocalEntryCopy> copiesById;
        // Of the local list then; a merge is taken only while the list is still that one.
        quint64 version = 0;
    };

    // Entries made here on their way into the list: each one's full copy kept at once (in the feed's file of
    // such copies where it takes it), its row beside it. Built on any thread, one at a time.
    struct LocalBatch {
        std::shared_ptr<LocalEntryFile> file;
        TrafficEntryList rows;
        QList<LocalEntryCopy> copies;
        // The copies by id, once index() has moved them here: a file's million entries are indexed where it
        // was read, and the main thread takes that index whole instead of filling its own.
        QHash<EntryId, LocalEntryCopy> copiesById;
        // Whether the rows came in request time order (as files are), so the main thread need not check.
        bool inTimeOrder = true;
        // The headers rows keep, by their names and values: entries of one file mostly repeat a few sets,
        // which their rows then share.
        QHash<QString, HeaderMap> keptHeaderSets;
        // The list and index the batch makes with those listed (merge()); once taken (takeMerged), what the
        // list held before, let go where the caller likes.
        struct Merged {
            TrafficEntryList rows;
            QHash<EntryId, LocalEntryCopy> copiesById;
            quint64 version = 0;
            // False when every row was listed already (a file opened again): nothing to take.
            bool adds = false;
        };
        std::optional<Merged> merged;
        // copiesById holds copies of listed entries beside the batch's own (a merge the list outran).
        bool indexHoldsListed = false;

        void add(TrafficEntry&& entry);
        // Once, after the last add, on the thread that built the batch. Filled in one go: a table grown entry
        // by entry during the read slowed every allocation of the read.
        void index();
        // On the thread that built the batch, after index(): the batch joined with what was listed as the
        // main thread would (rows listed already left out, the rest placed by time after listed ones of equal
        // time), so the main thread only swaps the result in. The batch's rows stay, for a list that changed
        // meanwhile.
        void merge(LocalListed listed);
        void clear() {
            rows.clear();
            copies.clear();
            copiesById.clear();
            merged.reset();
            indexHoldsListed = false;
            inTimeOrder = true;
        }

    private:
        HeaderMap shared(const HeaderMap& headers);
    };
    // A batch keeping its copies in the feed's current file (any thread).
    LocalBatch localBatch();

    // A push (any thread): a whole list waits in the slot, where a newer one replaces it, for one decode;
    // changes wait after it in order.
    void handlePayload(QByteArray payload);
    // The same for bytes the core owns: copied into a reused buffer.
    void handleBytes(const char* bytes, qsizetype length);
    // Reads the core's list now and applies it after every payload handed in before; completion (main
    // thread) gets the list shown then, also when the read failed.
    void fetch(EntriesCompletion completion = {});
    // The cheap check of a quiet moment (any thread): once the payloads handed in so far are applied, the
    // core's number of its last push is compared with the one held; the list is read whole only when they
    // differ (a push was missed or could not be read) or none is held yet.
    void checkPushNumber();
    // The next payload is applied even when byte-equal to the last one.
    void forgetLastPayload();
    // Entries read one by one from the core (pending exchanges re-read): their rows merged into the
    // captured list. Any thread.
    void applyReadEntries(QList<TrafficEntry> entries);
    // Adds entries made here; any thread, applied on the main thread.
    void insertLocalEntries(QList<TrafficEntry> entries);
    void insertLocalEntries(LocalBatch batch);
    // Main thread. What a batch read off the main thread is to be merged with, or none when it goes in as it
    // is (the first file into an empty list, in time order).
    std::optional<LocalListed> localListedFor(const LocalBatch& batch) const;
    // Main thread: the batch's merge becomes the local list when that list is still the one it was merged
    // with; the batch is left holding what the list held before. False when the list changed meanwhile (the
    // batch is then inserted as any other).
    bool takeMerged(LocalBatch& batch);
    // Empties the core's store and both lists (main thread or any: applied on the main thread).
    void clear();
    // Main thread: the captured list becomes exactly these rows and the local list empty, at once.
    void replaceEntries(QList<TrafficRow> rows);

    // Runs on the queue after each push that changed the list: what the core says beside its pushes is
    // asked on the same turn. Set before the first push.
    void setAfterPush(std::function<void()> hook) { afterPush_ = std::move(hook); }

    // Seconds since the last payload was decoded; very large before the first.
    double secondsSinceLastPayload() const;
    // Waits until the queue has run everything handed to it so far (not on the queue itself).
    void waitForQueue();
    // Going away never waits for the core's answer to a read of the whole list: one under way is let run on
    // and its answer dropped unread. A reading of the answer under way ends at its next row and is waited for,
    // so that nothing reads after the feed (quitting: after the process) has gone.

    // An entry made by this app rather than captured by the core (the core never filtered it).
    static bool isLocalEntry(const TrafficHead& entry);

signals:
    // The store was given a new list.
    void published();

private:
    // A push that changed one row: the list it changed and what it changed, so the views following the list
    // on the main thread are told instead of each finding it in the copied chunk.
    struct OneRowChange {
        TrafficEntryList before;
        TrafficListChanges changes;
        qsizetype sameLeading = 0;
    };
    // The captured list as the queue left it, for the main thread.
    struct Result {
        qint64 epoch = 0;
        std::optional<TrafficEntryList> captured;
        QList<EntriesCompletion> completions;
        std::optional<OneRowChange> change;
    };

    // Posts a block to the queue; it runs only while the feed lives, holding the lock its destructor takes.
    void onQueue(std::function<void()> block);
    // The same, run on the calling thread when the queue is idle; false when it was not (nothing run).
    bool onQueueHere(const std::function<void()>& block);
    // Has the payloads waiting decoded: a small push of changes on the thread that handed it in, when the
    // queue is idle (waking the queue's thread would cost more than one exchange's row), else on the queue.
    void decodeSoon(bool changes, qsizetype bytes);
    // A payload of changes up to this size is applied where it was handed in (one exchange's row is about
    // a kilobyte).
    static constexpr qsizetype changesAppliedHereMostBytes = qsizetype{16} << 10;

    // Queue.
    void decodePending();
    static std::optional<QList<TrafficRow>> decode(TrafficRowSnapshotDecoder& decoder,
                                                   const QByteArray& payload);
    // Reads the core's whole list, merged with the captured one, with the feed's lock let go while the core
    // answers: the feed may go meanwhile (quit), and then the block ends here, the answer dropped unread,
    // touching nothing of the feed.
    // pushNumber: the last push the list read holds.
    std::optional<TrafficEntryList> readWholeList(qint64& pushNumber);
    // Applies one push to the captured list; true when the list changed.
    bool applyPush(const QByteArray& payload);
    bool applyChanges(const TrafficPush& push);
    // A push was missed while applying one where it was handed in (the core's own thread, in the middle of
    // its push): the whole list is read on the queue instead.
    void recoverOnQueue();
    // A push was missed: the core's whole list is read, and holds every push up to the number it answers.
    bool recoverFromRead();
    void deliver(Result result);
    // Main thread.
    void applyReady();
    // Whether the quiet moment gives the allocator's free pages back.
    bool trimDue() const;
    void publish();
    void resetQueue(TrafficEntryList captured);
    // Queue: takes a reset the main thread left; every block starts with it.
    void applyPendingReset();
    // The copies of entries made here start a new file with the next one.
    void forgetLocalFile();

    TrafficEntriesStore* store_ = nullptr;

    // Main thread: the captured list as last applied, the local list and its entries in full by id.
    TrafficEntryList captured_;
    TrafficEntryList local_;
    // The list shown: the two joined.
    TrafficListJoin join_;
    QHash<EntryId, LocalEntryCopy> localEntries_;
    // Raised by every change of the local list or its index.
    quint64 localVersion_ = 0;
    // Where the full copies of entries made here go; a new one after each clear or replacement, the old one
    // kept while a copy handed out still names it.
    std::mutex localFileMutex_;
    std::shared_ptr<LocalEntryFile> localFile_;
    // Raised by a clear or a replacement (main thread): payloads handed in and results computed before it
    // are dropped.
    std::atomic<qint64> epoch_{0};
    struct Reset {
        qint64 epoch = 0;
        TrafficEntryList captured;
    };
    std::mutex resetMutex_;
    std::optional<Reset> pendingReset_;

    // Whether the feed still lives, for the blocks on its queue (which may outlive it), and the lock that
    // keeps it alive while one of them runs.
    struct Life {
        std::mutex mutex;
        bool gone = false;
        // Raised as the feed starts going: the reading of a whole list under way ends at its next row.
        std::atomic<bool> stopping{false};
    };
    std::shared_ptr<Life> life_ = std::make_shared<Life>();
    // The lock of the block running on the queue.
    std::unique_lock<std::mutex>* queueLock_ = nullptr;
    std::atomic<bool> checkQueued_{false};

    QThreadPool* slicePool_;
    // Owned by queue_.
    std::shared_ptr<TrafficRowSnapshotDecoder> decoder_;
    TrafficEntryReader changesReader_{TrafficEntryReader::Form::row};
    CapturedEntries queueCaptured_;
    // The number of the last push applied; none: the next one is taken whatever it follows (at the start,
    // after a reset, after a whole list without a number).
    std::optional<qint64> lastPushSeq_;
    // The next payload is applied even when it repeats the last one read.
    bool repeatNext_ = false;
    // Set by the last push applied when it changed one row.
    std::optional<OneRowChange> oneRowChange_;
    qint64 queueEpoch_ = 0;

    std::function<void()> afterPush_;
    PendingPayloadSlot pendingPayload_;
    std::atomic<qint64> lastPayloadAtMs_{0};
    // The newest result waiting for the main thread; one at most.
    std::mutex readyMutex_;
    std::optional<Result> ready_;

    // Restarted by every applied result that leaves a kept buffer or a trim due; when it fires, pushes (at
    // most one per 100 ms) have stopped.
    static constexpr int quietMs = 500;
    QTimer* quietTimer_ = nullptr;
    // Trimming walks the whole heap (tens of milliseconds at a million entries): only after pushes of this
    // many bytes (what they replaced is what was freed), or a clear or replacement, is it worth it. Counting
    // results instead made a lone exchange now and then pay for a whole trim.
    static constexpr qint64 trimAfterPayloadBytes = qint64{16} << 20;
    std::atomic<qint64> payloadBytesSinceTrim_{0};
    qint64 trimmedEpoch_ = 0;

    // Let go, not joined, when the feed goes.
    std::unique_ptr<Platform::SerialQueue> queue_;
};
