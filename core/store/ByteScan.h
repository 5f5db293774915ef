// Whether any byte of a text is one a test picks out, many bytes at a time: each version the recorder builds
// runs its texts through such tests, most of them short.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace ostrevo::core {

// word(w) is non-zero when any byte of the 4- or 8-byte word w is picked (exact whatever the byte order) and
// byte(c) says it of one byte. Where the target has SSE2, sixteen(p) says whether any of the sixteen bytes at p
// is picked; a text that long is read sixteen bytes a step, else eight. The last step reaches back over bytes
// already read rather than go byte by byte; a shorter text is two words that may overlap.
template <class Word, class Byte, class Sixteen = std::nullptr_t>
inline bool anyBytePicked(std::string_view s, Word word, Byte byte, Sixteen sixteen = nullptr) {
    const char* const p = s.data();
    const std::size_t n = s.size();
    const auto load = [p](auto w, std::size_t at) {
        std::memcpy(&w, p + at, sizeof w);
        return w;
    };
    if (n >= 16) {
        if constexpr (!std::is_null_pointer_v<Sixteen>) {
            std::size_t i = 0;
            for (; i + 16 <= n; i += 16)
                if (sixteen(p + i))
                    return true;
            return i < n && sixteen(p + n - 16);
        } else {
            for (std::size_t i = 0;; i += 8) {
                const std::size_t at = std::min(i, n - 8);
                if (word(load(std::uint64_t{}, at)))
                    return true;
                if (at + 8 >= n)
                    return false;
            }
        }
    }
    if (n >= 8)
        return word(load(std::uint64_t{}, 0)) || word(load(std::uint64_t{}, n - 8));
    if (n >= 4)
        return word(load(std::uint32_t{}, 0)) || word(load(std::uint32_t{}, n - 4));
    for (std::size_t i = 0; i < n; ++i)
        if (byte(static_cast<unsigned char>(p[i])))
            return true;
    return false;
}

} // namespace ostrevo::core
