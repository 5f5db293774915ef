#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace Platform {

// Whether a program that runs as root could have been changed by anyone but root: it and every folder above
// it must belong to root and be writable by root alone. A folder open to all with the sticky bit (/tmp) is
// allowed: others cannot rename or remove what root owns in it. Symbolic links are not followed: the caller
// checks the resolved path and runs that very path.
class RootOnlyFile {
public:
    // What lstat() says of a path: its owner and its whole st_mode (type and permission bits).
    struct Status {
        unsigned owner = 0;
        unsigned mode = 0;
    };
    using StatFunction = std::function<std::optional<Status>(const QString& path)>;

    struct Verdict {
        enum class Kind { rootOnly, missing, changeable };
        Kind kind = Kind::missing;
        // The first path, from the file upwards, that someone but root could change.
        QString path;
    };

    explicit RootOnlyFile(StatFunction stat = systemStat);

    static std::optional<Status> systemStat(const QString& path);

    // path is absolute.
    Verdict check(const QString& path) const;

private:
    StatFunction stat_;
};

} // namespace Platform
