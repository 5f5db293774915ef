#pragma once

#include "Traffic/TrafficEntry.h"
#include "TrafficFiles/HarModel.h"

#include <QByteArray>
#include <QList>

#include <functional>
#include <optional>

// Lower-case names whose values the redacted export hides.
extern const QStringList redactedHeaderNames;

// One HAR 1.2 document (pretty-printed, keys sorted, slashes unescaped) with one entry per exchange in the
// given order; nullopt when the document cannot be encoded, or when cancelled, asked between entries while
// they are encoded, says so.
std::optional<QByteArray> buildHarExport(const QList<TrafficEntry>& entries, bool redact,
                                         const std::function<bool()>& cancelled = {});
// The same document handed to sink piece by piece, each entry as it is encoded, so the whole is never held:
// entryAt gives the i-th of count entries. False when the sink takes no more (it answered false), when
// cancelled says so, or when an entry cannot be encoded; what was handed on by then is no document.
bool writeHarExport(qsizetype count, const std::function<TrafficEntry(qsizetype)>& entryAt, bool redact,
                    const std::function<bool(const char* data, qsizetype size)>& sink,
                    const std::function<bool()>& cancelled = {});

HAREntry buildHarEntry(const TrafficEntry& entry, bool redact);
QList<HARHeader> harHeaderList(const HeaderMap& headers, bool redact);
QList<HARQuery> harQueryList(const QString& url);
// ISO 8601 UTC with milliseconds, e.g. "1970-01-01T00:00:00.000Z".
QString harTimestampText(quint64 millisecondsSince1970);
