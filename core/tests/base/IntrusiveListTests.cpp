// The list the per-thread timers walk: whatever order members are added and taken out in, a walk from the
// front meets exactly the members still in, in order, each linked back to the one before it.
#include "base/IntrusiveList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

namespace {

using ostrevo::core::IntrusiveList;

struct Member : IntrusiveList::Link {
    int id = 0;
};

enum class Op { front, back, out };

struct Step {
    Op op;
    int id;
};

std::vector<int> walk(const IntrusiveList& list) {
    std::vector<int> ids;
    const IntrusiveList::Link* before = nullptr;
    for (const auto* link = list.front(); link; link = link->next) {
        EXPECT_EQ(link->prev, before) << "after " << ids.size() << " members";
        ids.push_back(static_cast<const Member*>(link)->id);
        before = link;
    }
    return ids;
}

TEST(IntrusiveList, AWalkMeetsTheMembersStillInInOrder) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<int> walked;
    };
    const Case cases[] = {
        {"added at the back", {{Op::back, 1}, {Op::back, 2}, {Op::back, 3}}, {1, 2, 3}},
        {"added at the front", {{Op::front, 1}, {Op::front, 2}, {Op::front, 3}}, {3, 2, 1}},
        {"at either end", {{Op::front, 1}, {Op::back, 2}, {Op::front, 3}, {Op::back, 4}}, {3, 1, 2, 4}},
        {"the first taken out", {{Op::back, 1}, {Op::back, 2}, {Op::back, 3}, {Op::out, 1}}, {2, 3}},
        {"the middle one taken out", {{Op::back, 1}, {Op::back, 2}, {Op::back, 3}, {Op::out, 2}}, {1, 3}},
        {"the last taken out, then one added behind",
         {{Op::back, 1}, {Op::back, 2}, {Op::back, 3}, {Op::out, 3}, {Op::back, 4}},
         {1, 2, 4}},
        {"the first taken out, then one added in front",
         {{Op::back, 1}, {Op::back, 2}, {Op::out, 1}, {Op::front, 3}},
         {3, 2}},
        {"emptied, then used again from the back",
         {{Op::front, 1}, {Op::front, 2}, {Op::out, 1}, {Op::out, 2}, {Op::back, 3}, {Op::back, 4}},
         {3, 4}},
        {"emptied, then used again from the front",
         {{Op::back, 1}, {Op::out, 1}, {Op::front, 2}, {Op::back, 3}},
         {2, 3}},
        {"taken out and added again", {{Op::back, 1}, {Op::back, 2}, {Op::out, 1}, {Op::back, 1}}, {2, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::map<int, Member> members;
        IntrusiveList list;
        for (const auto& step : c.steps) {
            Member& m = members[step.id];
            m.id = step.id;
            if (step.op == Op::front)
                list.pushFront(m);
            else if (step.op == Op::back)
                list.pushBack(m);
            else
                list.unlink(m);
        }
        EXPECT_EQ(walk(list), c.walked);
        for (const auto& [id, m] : members)
            if (std::find(c.walked.begin(), c.walked.end(), id) == c.walked.end())
                EXPECT_TRUE(!m.prev && !m.next) << id << " taken out but still linked";
    }
}

} // namespace
