#include "Traffic/PendingPayloadSlot.h"

#include <gtest/gtest.h>

#include <string>

namespace {

QByteArray takeBytes(PendingPayloadSlot& slot) {
    auto payload = slot.take();
    return payload ? payload->bytes : QByteArray("<none>");
}

} // namespace

TEST(PendingPayloadSlot, CopiesLatestWinsAndOnlyTheFirstPutSchedulesATake) {
    PendingPayloadSlot slot;
    const std::string first = "[1]", second = "[1,2]", third = "[3]";
    EXPECT_TRUE(slot.putCopy(first.data(), qsizetype(first.size())));
    EXPECT_FALSE(slot.putCopy(second.data(), qsizetype(second.size())));
    EXPECT_FALSE(slot.putCopy(third.data(), qsizetype(third.size())));
    EXPECT_EQ(takeBytes(slot), QByteArray("[3]"));
    EXPECT_FALSE(slot.take().has_value()) << "stale payloads are dropped, not queued";
}

TEST(PendingPayloadSlot, ARecycledBufferTakesTheNextCopyUnlessSomeoneStillReadsIt) {
    PendingPayloadSlot slot;
    const std::string big(4096, 'x'), small = "[\"short\"]", waiting = "[\"waiting\"]";
    slot.putCopy(big.data(), qsizetype(big.size()));
    QByteArray decoded = takeBytes(slot);
    const char* storage = decoded.constData();
    slot.putCopy(waiting.data(), qsizetype(waiting.size())); // pushed while the first one was read
    slot.recycle(std::move(decoded));
    slot.putCopy(small.data(), qsizetype(small.size()));
    QByteArray next = takeBytes(slot);
    EXPECT_EQ(next, QByteArray("[\"short\"]"));
    EXPECT_EQ(next.constData(), storage) << "the buffer is reused, not allocated anew";

    // A buffer another holder still shares must keep its bytes.
    QByteArray holder = next;
    slot.putCopy(waiting.data(), qsizetype(waiting.size()));
    slot.recycle(next);
    slot.putCopy(big.data(), qsizetype(big.size()));
    EXPECT_EQ(holder, QByteArray("[\"short\"]"));
    EXPECT_EQ(takeBytes(slot), QByteArray::fromStdString(big));
}

TEST(PendingPayloadSlot, NoBufferIsKeptOnceTheReaderHasCaughtUp) {
    PendingPayloadSlot slot;
    const std::string big(4096, 'x'), newer(4096, 'y');
    // A push replacing one that waits leaves its buffer for the next copy.
    slot.putCopy(big.data(), qsizetype(big.size()));
    slot.putCopy(newer.data(), qsizetype(newer.size()));
    ASSERT_TRUE(slot.holdsSpare());
    // The last read finds nothing waiting: neither its bytes nor the kept buffer stay.
    QByteArray decoded = takeBytes(slot);
    EXPECT_EQ(decoded, QByteArray::fromStdString(newer));
    slot.recycle(std::move(decoded));
    EXPECT_FALSE(slot.holdsSpare());
    slot.putCopy(big.data(), qsizetype(big.size()));
    EXPECT_EQ(takeBytes(slot), QByteArray::fromStdString(big));
}
