#include "Traffic/RowTimestampIndex.h"

void RowTimestampIndex::clear() {
    byNumber_ = {};
    first_ = 0;
    others_.clear();
}

void RowTimestampIndex::reserve(qsizetype count) {
    byNumber_.reserve(std::size_t(count));
}

std::optional<quint64> RowTimestampIndex::numberOf(const EntryId& id) {
    // "e1" up, no leading zero, at most 15 digits.
    const quint64 number = id.coreNumber();
    if (number == 0 || number >= 1000000000000000ULL) {
        return std::nullopt;
    }
    return number;
}

quint64* RowTimestampIndex::slot(quint64 number, bool grow) {
    if (byNumber_.empty()) {
        if (!grow) {
            return nullptr;
        }
        first_ = number;
    }
    if (number < first_) {
        return nullptr;
    }
    const quint64 at = number - first_;
    if (at >= byNumber_.size()) {
        // Numbers count up with few gaps; one far ahead (ids of another run) goes to the hash.
        if (!grow || at > 2 * byNumber_.size() + 4096) {
            return nullptr;
        }
        byNumber_.resize(std::size_t(at) + 1, absent);
    }
    return &byNumber_[std::size_t(at)];
}

void RowTimestampIndex::insert(const EntryId& id, quint64 timestamp) {
    if (const auto number = numberOf(id); number && timestamp != absent) {
        if (quint64* at = slot(*number, true)) {
            *at = timestamp;
            return;
        }
    }
    others_.insert(id, timestamp);
}

void RowTimestampIndex::remove(const EntryId& id) {
    if (const auto number = numberOf(id)) {
        if (quint64* at = slot(*number, false)) {
            *at = absent;
        }
    }
    others_.remove(id);
}

std::optional<quint64> RowTimestampIndex::find(const EntryId& id) const {
    if (const auto number = numberOf(id);
        number && !byNumber_.empty() && *number >= first_ && *number - first_ < byNumber_.size()) {
        const quint64 timestamp = byNumber_[std::size_t(*number - first_)];
        if (timestamp != absent) {
            return timestamp;
        }
    }
    const auto known = others_.constFind(id);
    if (known == others_.cend()) {
        return std::nullopt;
    }
    return known.value();
}
