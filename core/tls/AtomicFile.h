#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ostrevo::core {

// Writes data to path through a temporary file in the same folder (created with `mode`, written, fsynced,
// renamed over the target), so readers see either the old or the new content, never a torn file.
// The final file has exactly `mode`, whatever the umask. False and *error set on failure; the target is
// then untouched.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view data, unsigned mode,
                         std::string* error = nullptr);

// A rules file: written atomically as above with mode 0600, its folder made 0700 first (created when
// missing), whatever modes either had before; rules carry hosts, headers and bodies of the user's traffic.
bool writeOwnerOnlyFile(const std::filesystem::path& path, std::string_view data, std::string* error = nullptr);

// The last write above that failed, for the app to tell the user: the file and the system's reason ("No
// space left on device"). Taking it clears it.
struct WriteFailure {
    std::string path;
    std::string reason;
};
std::optional<WriteFailure> takeLastWriteFailure();

// Tests only: every atomic write after the first `skip` fails at step with error (an errno) until cleared
// with nullopt. A failure at write comes after half the bytes are written.
enum class WriteStep { open, write, sync, rename };
struct WriteFault {
    WriteStep step;
    int error;
    int skip = 0;
};
void setWriteFaultForTesting(std::optional<WriteFault> fault);

// Moves a file that cannot be read or parsed out of the way as "<name>.corrupt-<unix seconds>" so it is
// never silently overwritten. Does nothing when the file does not exist; logs when the rename fails.
void renameAsideCorrupt(const std::filesystem::path& path);

// Whole file content. std::nullopt when it cannot be read; *missing tells whether that was because
// nothing exists at path (as opposed to an unreadable or non-regular file).
std::optional<std::string> readWholeFile(const std::filesystem::path& path, bool* missing = nullptr);

// Creates dir and missing parents with mode 0700 (folders that already exist keep their mode).
bool createDataDirectory(const std::filesystem::path& dir, std::string* error = nullptr);

} // namespace ostrevo::core
