#pragma once

#include "Traffic/TrafficEntryList.h"

#include <cstddef>
#include <vector>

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

// The list's chunks, as the objects they are: two lists that hold the very same chunk hold the same pointer.
inline std::vector<const TrafficEntryList::Chunk*> chunkPointers(const TrafficEntryList& list) {
    std::vector<const TrafficEntryList::Chunk*> out;
    for (const TrafficEntryList::ChunkPtr& held : list.chunks()) {
        out.push_back(held.get());
    }
    return out;
}
