#pragma once

#include "Traffic/TrafficEntry.h"

#include <QByteArrayView>
#include <QMetaType>

// A row of the captured list: an exchange's head with only the headers the list reads (TrafficRowHeaders)
// and never a body. The full exchange stays with the core, or with the feed for one made here; EntryReader
// reads it.
struct TrafficRow : TrafficHead {
    TrafficRow() = default;
    // An entry as the list holds it: kept headers only, no bodies.
    TrafficRow(const TrafficEntry& entry); // NOLINT: an entry is listed as its row
    TrafficRow(TrafficEntry&& entry);      // NOLINT
    // A head already holding a row's headers only (a reader that kept no other); its bodies are dropped.
    static TrafficRow ofKeptHead(TrafficHead&& head);

    // incoming, keeping what this copy has more of: the response, a status text and the marks.
    TrafficRow merged(const TrafficRow& incoming) const;
    // Whether merged() keeps anything of this copy, i.e. gives more than incoming.
    bool mergeKeeps(const TrafficRow& incoming) const;
    // Every field equal.
    bool identical(const TrafficRow& other) const { return sameFields(other); }

    // The core's key (ostrevo_row_key) of the JSON text this row was read from: an entry version's text never
    // changes, so the same key and id mean the same row. 0 for a row not read from the core's text. merged()
    // takes incoming's.
    quint64 versionKey = 0;
    static quint64 versionKeyOf(QByteArrayView json);
};

Q_DECLARE_METATYPE(TrafficRow)
