#pragma once

// The core's full copy of one exchange, read as a test checks it (on the test's own thread).

#include "Traffic/TrafficEntry.h"
#include "ostrevo_core.h"

#include <QByteArray>
#include <QString>

#include <optional>

inline std::optional<TrafficEntry> coreEntry(const QString& id) {
    const QByteArray key = id.toUtf8();
    char* text = ostrevo_get_entry(key.constData());
    if (!text) {
        return std::nullopt;
    }
    std::optional<TrafficEntry> entry = TrafficEntry::fromJsonText(QByteArray(text));
    ostrevo_free_string(text);
    return entry;
}
