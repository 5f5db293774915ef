#include "match/UrlPattern.h"

#include "match/Text.h"

#include <re2/re2.h>

namespace ostrevo::core::match {

namespace {

// Two texts read as one, so host + path needs no joined copy per request.
struct Joined {
    std::string_view a;
    std::string_view b;
    std::size_t size() const { return a.size() + b.size(); }
    char operator[](std::size_t i) const { return i < a.size() ? a[i] : b[i - a.size()]; }
};

// Bytes of the character starting at i: a UTF-8 lead byte takes its continuation bytes with it.
template <class Text> std::size_t charLength(const Text& text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t want = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    std::size_t n = 1;
    while (n < want && i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80)
        ++n;
    return n;
}

template <class Text> bool glob(std::string_view pattern, const Text& text) {
    constexpr auto npos = std::string_view::npos;
    std::size_t p = 0, t = 0, starP = npos, starT = 0;
    const std::size_t n = text.size();
    while (t < n) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starT = t;
        } else if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            t += charLength(text, t);
        } else if (p < pattern.size() && pattern[p] == text::asciiLower(text[t])) {
            ++p;
            ++t;
        } else if (starP != npos) {
            // Let the last star take one more character and retry from there.
            starT += charLength(text, starT);
            t = starT;
            p = starP + 1;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

} // namespace

bool globMatches(std::string_view lowerPattern, std::string_view text) {
    return glob(lowerPattern, text);
}

bool globMatches(std::string_view lowerPattern, std::string_view first, std::string_view second) {
    return glob(lowerPattern, Joined{first, second});
}

UrlPattern::UrlPattern(std::string_view pattern, Mode mode) : mode_(mode) {
    pattern = text::trimBlanks(pattern);
    if (pattern.empty() || pattern == "*") {
        kind_ = Kind::Any;
    } else if (pattern.starts_with("re:")) {
        RE2::Options options;
        options.set_log_errors(false);
        auto re = std::make_shared<const RE2>(pattern.substr(3), options);
        if (re->ok()) {
            kind_ = Kind::Regex;
            re_ = std::move(re);
        } else {
            kind_ = Kind::Never;
        }
    } else {
        lower_ = text::lowered(pattern);
        kind_ = pattern.find_first_of("*?") != std::string_view::npos ? Kind::Glob : Kind::Text;
    }
}

bool UrlPattern::matches(const UrlTarget& target) const {
    const bool hostOnly = mode_ == Mode::Host;
    switch (kind_) {
    case Kind::Any:
        return true;
    case Kind::Never:
        return false;
    case Kind::Regex:
        return RE2::PartialMatch(hostOnly ? target.host : target.url, *re_);
    case Kind::Glob:
        if (hostOnly)
            return globMatches(lower_, target.host);
        return globMatches(lower_, target.url) || globMatches(lower_, target.host, target.path) ||
               globMatches(lower_, target.host);
    case Kind::Text:
        if (hostOnly)
            return text::equalsIgnoringCase(target.host, lower_);
        return text::containsLower(target.url, lower_) || text::equalsIgnoringCase(target.host, lower_);
    }
    return false;
}

} // namespace ostrevo::core::match
