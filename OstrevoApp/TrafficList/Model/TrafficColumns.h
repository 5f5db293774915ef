#pragma once

#include "Traffic/TrafficEntry.h"

#include <QString>

#include <array>

struct TrafficRowTexts;

// The columns of the traffic table, in their order.
enum class TrafficColumn { status, url, client, method, statusText, code, time };

// One column of the traffic table. The table model, its cells, the row comparison and the sort all read
// this one table, so what a row shows and what decides that it changed cannot drift apart.
struct TrafficColumnSpec {
    TrafficColumn id;
    const char* title; // the header; the status dot's column has none
    int width;         // at first
    int minimumWidth;
    // What the cell shows, from the row's computed texts.
    QString (*text)(const TrafficRowTexts& texts);
    // Whether two copies of an exchange draw this cell alike: its text, colour and tooltip.
    bool (*showsSame)(const TrafficHead& a, const TrafficHead& b);
    // The order a click on the header sorts by (-1, 0, +1); null where the column does not sort.
    int (*sortKey)(const TrafficHead& a, const TrafficHead& b);
};

inline constexpr int trafficColumnCount = 7;

const std::array<TrafficColumnSpec, trafficColumnCount>& trafficColumns();
const TrafficColumnSpec& trafficColumn(TrafficColumn column);
// The column at that index of the table, or null outside it.
const TrafficColumnSpec* trafficColumnAt(int index);

constexpr int trafficColumnIndex(TrafficColumn column) {
    return static_cast<int>(column);
}

// Two copies of an exchange that draw the same row: the same exchange, and every column shows the same.
bool trafficRowsLookSame(const TrafficHead& a, const TrafficHead& b);
