#pragma once

#include "Traffic/TrafficEntryList.h"

// The captured and the local list joined by request time; on equal times captured entries come first. Each
// chunk of either list whose rows all fall between two rows of the other is kept whole, shared with the list
// it came from; only where the two lists' rows alternate within a chunk are rows copied. A push that changed
// a few captured rows beside a large local list then joins in about the number of chunks, and the views find
// what changed by the chunks both joins share, as they do without local rows.
TrafficEntryList joinedByRequestTime(const TrafficEntryList& captured, const TrafficEntryList& local);
