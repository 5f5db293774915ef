// The frame snapshot of one connection as the application reads it.
#pragma once

#include "ws/ConnectionRecord.h"

#include <string>
#include <string_view>

namespace ostrevo::core::ws {

std::string serializeSnapshot(std::string_view entryId, const RecordCopy& record);
// A JSON string literal; text must be UTF-8 (invalid bytes are written as U+FFFD).
void appendJsonString(std::string& out, std::string_view text);

} // namespace ostrevo::core::ws
