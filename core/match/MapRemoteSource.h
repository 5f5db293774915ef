// Which requests a Map Remote rule takes: its source pattern, parsed once per rule set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrevo::core::match {

// "[http://|https://]host-glob[:port][/anything]": the scheme and port, when given, restrict the rule;
// the host glob ("*" any run, "?" one character, letters folded) must cover the whole port-less host.
class MapRemoteSource {
public:
    MapRemoteSource() = default; // matches nothing
    explicit MapRemoteSource(std::string_view sourcePattern);

    // scheme "http" or "https"; host port-less; port the effective one (80/443 when the URL had none).
    bool matches(std::string_view scheme, std::string_view host, std::uint16_t port) const;

private:
    enum class Scheme { Any, Http, Https };
    Scheme scheme_ = Scheme::Any;
    std::optional<std::uint16_t> port_;
    std::string hostGlob_; // lower-cased; empty: never matches
};

} // namespace ostrevo::core::match
