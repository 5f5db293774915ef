// Told a connection's client name once its search ends: the search holds the sink itself, so queueing a
// connection for a name allocates nothing and frees nothing on the searching thread.
#pragma once

#include <optional>
#include <string>

namespace ostrevo::core {

class NameSink {
public:
    // On the searching thread; nullopt when no name could be proven.
    virtual void named(std::optional<std::string> name) = 0;

protected:
    virtual ~NameSink() = default;
};

} // namespace ostrevo::core
