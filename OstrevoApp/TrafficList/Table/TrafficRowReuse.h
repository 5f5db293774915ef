#pragma once

#include "Traffic/TrafficEntryList.h"

#include <vector>

// For each row of next from first on, the row of shown (its first shownCount rows) that holds the same
// exchange looking the same, so its record can be kept; -1 for a row whose record is made anew. The rows
// before first hold the same exchanges in both lists. shownInTimeOrder: shown is in capture order, so
// ascending by request time. Reads the two lists alone, so it may run off the main thread.
std::vector<qsizetype> reusableTrafficRows(const TrafficEntryList& shown, qsizetype shownCount,
                                           const TrafficEntryList& next, qsizetype first,
                                           bool shownInTimeOrder);
