#pragma once

#include <QString>

#include <optional>

// Why the proxy is not listening, in the words the window shows: a short line where the proxy's address
// would be, and a sentence on what it means and what to do.
struct ProxyStartFailure {
    QString headline;
    QString explanation;

    // From the proxy's published error message (the engine's start error or the app's own start failure);
    // none when there is no error.
    static std::optional<ProxyStartFailure> fromErrorMessage(const std::optional<QString>& message);
};
