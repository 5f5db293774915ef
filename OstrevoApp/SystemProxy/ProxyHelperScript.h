#pragma once

#include <QString>

#include <optional>

// The shell script the privileged helper runs to set a service's proxy, kept at a fixed path in the
// application folder.
class ProxyHelperScript {
public:
    static std::optional<QString> path();
    // Writes the script unless it is already there; what happened goes to the log.
    static void create();
    static const char* text();
};
