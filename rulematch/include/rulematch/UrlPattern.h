// URL patterns of block, rewrite and breakpoint rules, compiled once per rule set; shared by the engine and
// the application.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace ostrevo::rulematch {

// Whole-text glob with ASCII letters folded: "*" any run (empty included), "?" one character (a UTF-8
// sequence counts as one). lowerPattern must already be lower-cased. Iterative: back-tracks to the last "*".
bool globMatches(std::string_view lowerPattern, std::string_view text);
// The same over first + second, without joining them.
bool globMatches(std::string_view lowerPattern, std::string_view first, std::string_view second);

// What a pattern is tried against. For a CONNECT: url "https://host[:port]/", path "/". A glob is tried
// against the url, host + path, the host, and, when the url names a port, the url without its scheme
// (host:port + path).
struct UrlTarget {
    std::string_view url;  // absolute URL
    std::string_view host; // port-less
    std::string_view path; // origin form with query; host + path is the host-path text
};

class UrlPattern {
public:
    enum class Mode { Url, Host };

    UrlPattern() = default; // matches everything
    explicit UrlPattern(std::string_view pattern, Mode mode = Mode::Url);

    bool matches(const UrlTarget& target) const;
    // False for a "re:" expression RE2 refused; such a pattern never matches.
    bool valid() const { return kind_ != Kind::Never; }

private:
    enum class Kind { Any, Regex, Glob, Text, Never };
    struct Expression; // an RE2 with the literals every match contains
    Kind kind_ = Kind::Any;
    Mode mode_ = Mode::Url;
    std::string lower_;
    // Glob: its longest run of literal text, which every matching text contains.
    std::string required_;
    std::shared_ptr<const Expression> re_;
};

} // namespace ostrevo::rulematch
