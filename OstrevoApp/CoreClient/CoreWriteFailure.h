#pragma once

#include <QString>

#include <cstdint>

// The engine writes some files itself (breakpoint and SSL rules, the API-client workspace). When a call that
// writes one answers OSTREVO_ERR_IO, the user is told which file and why, as for the app's own files.
class CoreWriteFailure {
public:
    // Tells the user when status is OSTREVO_ERR_IO; fallbackFile names the file when the engine named none.
    // Returns status.
    static std::int32_t check(std::int32_t status, const QString& fallbackFile);
    // Tells the user of the engine's last failed write, if there is one (after a failed init: the CA).
    // True when there was one.
    static bool reportIfAny();
};
