#pragma once

#include "Traffic/TrafficEntry.h"

#include <QByteArray>
#include <QList>

#include <functional>
#include <optional>

// The one HAR reader: a strict subset of HAR 1.2 (any missing or mistyped required member rejects the whole
// file). One entry per HAR entry in file order, ids "har-<ms>-<8 hex>", appName "HAR Import"; bytes that do
// not read give an empty list.
// The file is read entry by entry: no more than one entry's JSON is held besides the entries made.
// cancelled, when given, is asked at every parseSlice bytes of the text and every entrySlice entries made;
// once it says so the list is empty. progress, when given, gets (entries read, entries in the file) at every
// entrySlice entries and once at the end.
QList<TrafficEntry> trafficEntriesFromHar(const QByteArray& data, const std::function<bool()>& cancelled = {},
                                          const std::function<void(qsizetype, qsizetype)>& progress = {});
// The same, each entry handed to made as it is read instead of being listed; restarted drops those handed on
// so far (the file names its entries again). False, those handed on to be dropped, when the file does not
// read or the reading was cancelled.
bool readHarEntries(const QByteArray& data, const std::function<void(TrafficEntry&&)>& made,
                    const std::function<void()>& restarted, const std::function<bool()>& cancelled = {},
                    const std::function<void(qsizetype, qsizetype)>& progress = {});
constexpr qsizetype harParseSlice = qsizetype(1) << 20;
constexpr qsizetype harEntrySlice = 256;

// Milliseconds since 1970 of an internet date-time (with or without fraction, Z or an offset); nullopt when
// it does not read or lies before 1970.
std::optional<quint64> harStartedDateTimeMs(const QString& text);

// Body bytes of a HAR text with its optional encoding: strict Base64 for "base64" (any case), else UTF-8.
QByteArray harBodyBytes(const std::optional<QString>& text, const std::optional<QString>& encoding);
