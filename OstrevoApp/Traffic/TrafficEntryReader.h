#pragma once

#include "Traffic/TrafficEntry.h"
#include "Traffic/TrafficRow.h"

#include <QByteArray>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

// Reads entries from their JSON text with simdjson's On-Demand parser, by the same strict rules as
// TrafficEntry::fromJson: a missing or mistyped required key, a status code outside 0-65535 or any value
// a document reader refuses, even under a key no one reads, fails the entry. One reader per thread.
class TrafficEntryReader {
public:
    // Full entries, or rows of the traffic list (TrafficRowHeaders: the headers the list reads, no bodies).
    enum class Form { full, row };

    explicit TrafficEntryReader(Form form = Form::full);
    ~TrafficEntryReader();
    TrafficEntryReader(const TrafficEntryReader&) = delete;
    TrafficEntryReader& operator=(const TrafficEntryReader&) = delete;

    // One entry from size bytes at data, of which readable bytes may be read (the text itself and what
    // follows it in the same buffer): with room after the text it is read in place, else copied.
    std::optional<TrafficEntry> read(const char* data, std::size_t size, std::size_t readable);
    std::optional<TrafficEntry> read(const QByteArray& text) {
        return read(text.constData(), static_cast<std::size_t>(text.size()), static_cast<std::size_t>(text.size()));
    }
    // The same as a row of the list. key: the core's key of the version (the text may be its row text, whose
    // key is that of the whole JSON); 0: the key of this text.
    std::optional<TrafficRow> readRow(const char* data, std::size_t size, std::size_t readable,
                                      quint64 key = 0);
    std::optional<TrafficRow> readRow(const QByteArray& text) {
        return readRow(text.constData(), static_cast<std::size_t>(text.size()),
                       static_cast<std::size_t>(text.size()));
    }

    // The parsers and the texts kept for sharing (defined beside the reading).
    struct Parser;

private:
    bool readHead(const char* data, std::size_t size, std::size_t readable, TrafficHead& out);

    std::unique_ptr<Parser> parser_;
    std::string scratch_;
};
