#pragma once

#include "Traffic/TrafficEntryList.h"

#include <cstddef>

#include <gtest/gtest.h>

// Each chunk of the list starts where the ones before it end, and the last ends at the list's end: the index
// each row is found at, however the list was changed or copied.
inline void expectChunkStarts(const TrafficEntryList& list) {
    qsizetype at = 0;
    std::size_t c = 0;
    for (const TrafficEntryList::ChunkPtr& held : list.chunks()) {
        EXPECT_EQ(list.chunkStart(c++), at);
        at += qsizetype(held->size());
    }
    EXPECT_EQ(at, list.size());
}
