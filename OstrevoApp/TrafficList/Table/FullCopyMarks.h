#pragma once

#include "Traffic/TrafficEntry.h"
#include "Traffic/TrafficEntryList.h"
#include "TrafficList/Model/TrafficRowIndicators.h"
#include "TrafficList/Model/TrafficTableRow.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>

// The marks of rows judged on their full copies: a row carries no request body, so the rules that look at
// one are matched against the row's full copy, read off the main thread. Kept by entry id while
// the rules that judged them stay.
class FullCopyMarks {
public:
    // The row's bits by the pass, those that look at the request body taken from its full copy once read.
    RowIndicators bits(const TrafficRow& row, const TrafficRowIndicators::Pass& pass,
                       RowIndicators current = {}) const;
    // Forgets every mark when the rules of judge differ from those that gave them.
    void keepJudgedBy(const TrafficRowIndicators::Pass& judge);
    // The ids among the entries from first to last (both counted) whose marks wait on a full copy not yet
    // asked for; each id is given once.
    QStringList idsToRead(const TrafficEntryList& entries, qsizetype first, qsizetype last,
                          const TrafficRowIndicators::Pass& pass);
    // Keeps the marks the copies give.
    void take(const TrafficRowIndicators::Pass& pass, const QList<TrafficEntry>& copies);

private:
    QHash<EntryId, RowIndicators> bits_;
    QSet<EntryId> asked_;
    TrafficRowIndicators::Pass judgedBy_;
};
