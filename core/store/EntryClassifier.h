// What kind of call an entry is (gRPC, GraphQL, a REST API), as its request and its response show it: the
// flags of each version built (classifyEntry, in Entry.h, is both steps at once).
#pragma once

#include "store/Entry.h"

#include <cstdint>

namespace ostrevo::core {

// The flags the request alone settles: a later version of the same request adds only what its response says.
std::uint8_t classifyRequest(const EntryRecord& record);
std::uint8_t classifyRequest(const EntryRecordView& record);
// The request's flags with what the response says: a response that says GraphQL makes the entry GraphQL, no
// longer a REST call.
std::uint8_t withResponseFlags(std::uint8_t requestFlags, const EntryRecord& record);
std::uint8_t withResponseFlags(std::uint8_t requestFlags, const EntryRecordView& record);

} // namespace ostrevo::core
