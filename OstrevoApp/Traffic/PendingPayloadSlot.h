#pragma once

#include <QByteArray>

#include <mutex>
#include <optional>

// One pending snapshot payload, newest wins: a payload put while another still waits replaces it, so a
// burst of pushes during a slow decode holds one payload, never a queue of copies.
class PendingPayloadSlot {
public:
    struct Payload {
        QByteArray bytes;
        qint64 generation = 0;
    };

    // True when the slot was empty: the caller schedules one take() for it.
    bool put(Payload payload);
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
    QByteArray spare_;
};
