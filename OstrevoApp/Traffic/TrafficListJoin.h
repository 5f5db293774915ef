#pragma once

#include "Traffic/TrafficEntryList.h"

#include <vector>

// The captured and the local list joined by request time; on equal times captured entries come first. Each
// chunk of either list whose rows all fall between two rows of the other is kept whole, shared with the list
// it came from; only where the two lists' rows alternate within a chunk are rows copied, and of those, the
// chunks the last join made from rows both lists still hold in place are kept too. A push that changed a few
// captured rows beside a large local list then joins in about the number of chunks, and the views find what
// changed by the chunks both joins share, as they do without local rows. Main thread.
class TrafficListJoin {
public:
    TrafficEntryList join(const TrafficEntryList& captured, const TrafficEntryList& local);

private:
    // How many rows of each list the joined list's rows up to the end of a chunk of its own came from.
    struct Taken {
        qsizetype captured = 0;
        qsizetype local = 0;
    };

    TrafficEntryList captured_;
    TrafficEntryList local_;
    TrafficEntryList joined_;
    std::vector<Taken> taken_; // for each chunk of joined_
};
