#include "rulematch/UrlPattern.h"

#include "rulematch/Text.h"

#include <re2/filtered_re2.h>
#include <re2/re2.h>

#include <vector>

namespace ostrevo::rulematch {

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

// The longest stretch of a glob between wildcards.
std::string longestLiteral(std::string_view lowerPattern) {
    std::string_view best;
    std::size_t start = 0;
    while (start <= lowerPattern.size()) {
        auto end = lowerPattern.find_first_of("*?", start);
        if (end == std::string_view::npos)
            end = lowerPattern.size();
        if (end - start > best.size())
            best = lowerPattern.substr(start, end - start);
        start = end + 1;
    }
    return std::string(best);
}

// The url without its scheme when its authority names a port ("127.0.0.1:8080/s?x"): a pattern written
// with the port is matched with it; host + path has none.
bool globMatchesAuthorityPath(std::string_view lowerPattern, std::string_view url) {
    const auto scheme = url.find("://");
    if (scheme == std::string_view::npos)
        return false;
    const std::string_view rest = url.substr(scheme + 3);
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // An IPv6 literal holds colons of its own; its port follows the bracket.
    const auto close = authority.rfind(']');
    if (authority.find(':', close == std::string_view::npos ? 0 : close) == std::string_view::npos)
        return false;
    return glob(lowerPattern, rest);
}

} // namespace

// Most patterns miss most requests. RE2's prefilter names literals (lower-cased) that a match must
// contain, some all of them, some one of a few; a text lacking them is refused without running the
// expression, which takes a lock that every thread shares.
struct UrlPattern::Expression {
    re2::FilteredRE2 filter{3};
    std::vector<std::string> required; // every match contains each of these
    std::vector<std::string> anyOf;    // and, when there is nothing required, one of these
    bool unfiltered = false;           // the prefilter cannot rule anything out

    void prepare() {
        std::vector<std::string> atoms;
        filter.Compile(&atoms);
        std::vector<int> passed;
        filter.AllPotentials({}, &passed);
        unfiltered = !passed.empty() || atoms.empty();
        // Non-ASCII atoms would need Unicode folding to be found.
        for (const auto& atom : atoms)
            unfiltered = unfiltered || text::hasNonAscii(atom);
        if (unfiltered)
            return;
        // An atom is required when the filter refuses every text that has all the others but not it.
        for (std::size_t i = 0; i < atoms.size(); ++i) {
            std::vector<int> others;
            for (std::size_t k = 0; k < atoms.size(); ++k)
                if (k != i)
                    others.push_back(static_cast<int>(k));
            filter.AllPotentials(others, &passed);
            if (passed.empty())
                required.push_back(atoms[i]);
        }
        anyOf = std::move(atoms);
    }

    bool matches(std::string_view text) const {
        if (!unfiltered && !mayMatch(text) && !text::hasNonAscii(text))
            return false;
        return RE2::PartialMatch(text, filter.GetRE2(0));
    }

private:
    bool mayMatch(std::string_view text) const {
        for (const auto& atom : required)
            if (!text::containsLower(text, atom))
                return false;
        if (!required.empty())
            return true;
        for (const auto& atom : anyOf)
            if (text::containsLower(text, atom))
                return true;
        return false;
    }
};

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
        auto re = std::make_shared<Expression>();
        int id = 0;
        if (re->filter.Add(pattern.substr(3), options, &id) == RE2::NoError) {
            re->prepare();
            kind_ = Kind::Regex;
            re_ = std::move(re);
        } else {
            kind_ = Kind::Never;
        }
    } else {
        lower_ = text::lowered(pattern);
        kind_ = pattern.find_first_of("*?") != std::string_view::npos ? Kind::Glob : Kind::Text;
        if (kind_ == Kind::Glob)
            required_ = longestLiteral(lower_);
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
        return re_->matches(hostOnly ? target.host : target.url);
    case Kind::Glob:
        if (hostOnly)
            return text::containsLower(target.host, required_) && globMatches(lower_, target.host);
        // The host alone is part of host + path, so the literal is in the url or in host + path.
        if (!text::containsLower(target.url, required_) &&
            !text::containsLower(target.host, target.path, required_))
            return false;
        return globMatches(lower_, target.url) || globMatches(lower_, target.host, target.path) ||
               globMatches(lower_, target.host) || globMatchesAuthorityPath(lower_, target.url);
    case Kind::Text:
        if (hostOnly)
            return text::equalsIgnoringCase(target.host, lower_);
        return text::containsLower(target.url, lower_) || text::equalsIgnoringCase(target.host, lower_);
    }
    return false;
}

} // namespace ostrevo::rulematch
