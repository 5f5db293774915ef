#pragma once

#include "Traffic/EntryId.h"

#include <QHash>

#include <optional>
#include <vector>

// Request times by entry id, for finding a row's place in a list ordered by time. The core's ids ("e" and a
// number counting up) are kept in a plain array by their number, 8 bytes an entry instead of a hash node;
// any other id goes to a hash.
class RowTimestampIndex {
public:
    void clear();
    void reserve(qsizetype count);
    void insert(const EntryId& id, quint64 timestamp);
    void remove(const EntryId& id);
    std::optional<quint64> find(const EntryId& id) const;

private:
    // The number of a core id, or none.
    static std::optional<quint64> numberOf(const EntryId& id);
    // The array's slot of a core id's number; null when the number falls outside what the array covers (grow:
    // made to cover it, unless that would leave most of it empty).
    quint64* slot(quint64 number, bool grow);

    static constexpr quint64 absent = ~quint64(0);
    std::vector<quint64> byNumber_; // from first_ on; absent where no id is held
    quint64 first_ = 0;
    QHash<EntryId, quint64> others_;
};
