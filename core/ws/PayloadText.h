// How a frame's payload is shown as text in the frame record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ostrevo::core::ws {

// The opcode's name in the frame record; "unknown" for every opcode without one.
std::string_view opcodeName(std::uint8_t opcode);

// kept is the first bytes of the payload; cut says whether the payload went on past them, so that a character
// split by the cut is dropped rather than shown as broken.
std::string payloadText(std::uint8_t opcode, bool compressed, std::string_view kept, bool cut);
// The same text, seen in kept when it is the bytes themselves (as text usually is), else written to scratch.
std::string_view payloadTextView(std::uint8_t opcode, bool compressed, std::string_view kept, bool cut,
                                 std::string& scratch);

bool isUtf8(std::string_view bytes);
// UTF-8 with every invalid sequence replaced by U+FFFD.
std::string lossyUtf8(std::string_view bytes);

} // namespace ostrevo::core::ws
