// Writing an entry's JSON text (the rest of that job is declared in Entry.h: serializeEntry and friends).
#pragma once

#include "store/Entry.h"

#include <string>
#include <string_view>

namespace ostrevo::core {

// s as a JSON string, quotes included; invalid UTF-8 becomes U+FFFD.
void appendJsonString(std::string& out, std::string_view s);
// The entry into out, which starts empty (offsets count from its start); full: every body byte, else [].
void writeEntry(std::string& out, const EntryRecord& record, bool full, BodyOffsets* offsets);
void writeEntry(std::string& out, const EntryRecordView& record, bool full, BodyOffsets* offsets);
// The snapshot form, its text up to offsets.requestEnd given as known (written for the same id, host, scheme
// and request; offsets then say where that text has its places): only the rest is written.
void writeEntryAfter(std::string& out, const EntryRecordView& record, std::string_view known,
                     BodyOffsets& offsets);

} // namespace ostrevo::core
