// A doubly linked list threaded through its members: each member carries its own links (a Link base), so
// adding and taking one out allocate nothing and search nothing. The list owns none of them; a member is in
// one list at most, and the members' type casts a Link back to itself.
#pragma once

namespace ostrevo::core {

class IntrusiveList {
public:
    struct Link {
        Link* prev = nullptr;
        Link* next = nullptr;
    };

    IntrusiveList() = default;
    IntrusiveList(const IntrusiveList&) = delete;
    IntrusiveList& operator=(const IntrusiveList&) = delete;

    Link* front() const { return head_; }
    Link* back() const { return tail_; }
    void pushFront(Link& link);
    void pushBack(Link& link);
    // Takes link out of this list, which holds it; its own links are cleared.
    void unlink(Link& link);

private:
    Link* head_ = nullptr;
    Link* tail_ = nullptr;
};

} // namespace ostrevo::core
