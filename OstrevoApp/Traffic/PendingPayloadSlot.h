#pragma once

#include <QByteArray>
#include <QList>

#include <mutex>
#include <optional>

// One pending snapshot payload, newest wins: a payload put while another still waits replaces it, so a
// burst of pushes during a slow decode holds one payload, never a queue of copies. Payloads of changes are
// different: each one counts, so they wait in order after the whole list that waits, until a newer whole list
// makes them moot.
class PendingPayloadSlot {
public:
    struct Payload {
        QByteArray bytes;
        qint64 generation = 0;
    };

    // What waits, taken at once: the newest whole list, then the changes handed in after it, in order.
    struct Batch {
        std::optional<Payload> whole;
        QList<Payload> changes;
    };

    // True when the slot was empty: the caller schedules one take() for it. Changes waiting go with what
    // waited: this payload holds them all.
    bool put(Payload payload);
    // A payload of changes, after whatever waits; true when the slot was empty.
    bool append(Payload payload);
    bool appendCopy(const char* data, qsizetype size, qint64 generation = 0);
    Batch takeAll();
    // put() of a copy of the bytes, made in a buffer handed back by recycle() or replaced unread, so a
    // push of many megabytes does not fault in fresh memory each time.
    bool putCopy(const char* data, qsizetype size, qint64 generation = 0);
    // Keeps bytes for the next putCopy() when nothing else shares them and another payload already waits
    // (pushes outrun decodes: large payloads, where a fresh buffer faults in every page); at most one buffer
    // is kept. When nothing waits the reader has caught up, and this and any kept buffer are given back:
    // smaller payloads come from memory the allocator reuses anyway.
    void recycle(QByteArray bytes);
    // Whether a buffer is kept for the next copy.
    bool holdsSpare();
    // The newest payload, leaving the slot empty; none when a later take() already had it.
    std::optional<Payload> take();
    // Drops what waits (the payload is stale, e.g. after a clear).
    void discard();
    // Gives back the buffer kept for the next copy (pushes have stopped).
    void dropSpare();

private:
    std::mutex mutex_;
    std::optional<Payload> pending_;
    QList<Payload> changes_;
    QByteArray spare_;
};
