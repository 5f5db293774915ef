#pragma once

// ASCII helpers for HTTP header text: names compare without case, lists are comma-separated with
// optional white space around each item.

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace ostrevo::core::text {

// Not std::tolower: no locale, and no call per character on the hot path.
inline char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), asciiLower);
    return out;
}

inline bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

// Optional white space as HTTP defines it: spaces and tabs only.
inline std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

template <class F> void forEachToken(std::string_view list, F&& f) {
    std::size_t start = 0;
    while (start <= list.size()) {
        const auto comma = list.find(',', start);
        auto item = trim(
            list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (!item.empty())
            f(item);
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
}

inline bool hasToken(std::string_view list, std::string_view token) {
    bool found = false;
    forEachToken(list, [&](std::string_view t) { found = found || iequals(t, token); });
    return found;
}

inline bool isTokenChar(unsigned char c) {
    if (std::isalnum(c))
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// A header name or method: one or more token characters.
inline bool isToken(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return isTokenChar(static_cast<unsigned char>(c)); });
}

} // namespace ostrevo::core::text
