#include "TrafficList/Table/FullCopyMarks.h"

RowIndicators FullCopyMarks::bits(const TrafficRow& row, const TrafficRowIndicators::Pass& pass,
                                  RowIndicators current) const {
    const RowIndicators bits = pass.apply(row, current);
    if (!pass.needsFullEntry() || bits_.isEmpty()) {
        return bits;
    }
    const auto read = bits_.constFind(row.id);
    return read == bits_.constEnd() ? bits : pass.withFullCopyBits(bits, *read);
}

void FullCopyMarks::keepJudgedBy(const TrafficRowIndicators::Pass& judge) {
    if (judge.judgesAlike(judgedBy_)) {
        return;
    }
    judgedBy_ = judge;
    bits_.clear();
    asked_.clear();
}

QStringList FullCopyMarks::idsToRead(const TrafficEntryList& entries, qsizetype first, qsizetype last,
                                     const TrafficRowIndicators::Pass& pass) {
    QStringList ids;
    if (!pass.needsBody()) {
        return ids;
    }
    for (qsizetype i = std::max<qsizetype>(0, first); i <= std::min(last, entries.size() - 1); ++i) {
        const TrafficRow& entry = entries.at(i);
        if (pass.needsFullEntry() && !bits_.contains(entry.id) && !asked_.contains(entry.id)) {
            asked_.insert(entry.id);
            ids.append(entry.id.text());
        }
    }
    return ids;
}

void FullCopyMarks::take(const TrafficRowIndicators::Pass& pass, const QList<TrafficEntry>& copies) {
    for (const TrafficEntry& copy : copies) {
        bits_.insert(copy.id, pass.apply(copy));
    }
}
