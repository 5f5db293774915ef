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
    const std::string big(4096, 'x'), small = "[\"short\"]";
    slot.putCopy(big.data(), qsizetype(big.size()));
    QByteArray decoded = takeBytes(slot);
    const char* storage = decoded.constData();
    slot.recycle(std::move(decoded));
    slot.putCopy(small.data(), qsizetype(small.size()));
    QByteArray next = takeBytes(slot);
    EXPECT_EQ(next, QByteArray("[\"short\"]"));
    EXPECT_EQ(next.constData(), storage) << "the buffer is reused, not allocated anew";

    // A buffer another holder still shares must keep its bytes.
    QByteArray holder = next;
    slot.recycle(next);
    slot.putCopy(big.data(), qsizetype(big.size()));
    EXPECT_EQ(holder, QByteArray("[\"short\"]"));
    EXPECT_EQ(takeBytes(slot), QByteArray::fromStdString(big));
}
