#include "base/IntrusiveList.h"

namespace ostrevo::core {

void IntrusiveList::pushFront(Link& link) {
    link.prev = nullptr;
    link.next = head_;
    if (head_)
        head_->prev = &link;
    else
        tail_ = &link;
    head_ = &link;
}

void IntrusiveList::pushBack(Link& link) {
    link.prev = tail_;
    link.next = nullptr;
    if (tail_)
        tail_->next = &link;
    else
        head_ = &link;
    tail_ = &link;
}

void IntrusiveList::unlink(Link& link) {
    if (link.prev)
        link.prev->next = link.next;
    else
        head_ = link.next;
    if (link.next)
        link.next->prev = link.prev;
    else
        tail_ = link.prev;
    link.prev = link.next = nullptr;
}

} // namespace ostrevo::core
