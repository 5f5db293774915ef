#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Where captured media goes so the player can read it: a folder of this user's own (mode 0700, refused when
// it is a symlink or belongs to someone else) holding 0600 files "quenloft_media_<UUID>.<ext>". Bodies are
// other people's traffic, so they never land in the shared temporary folder itself.
namespace MediaTempFiles {

// The folder, created when missing; nothing when it cannot be made safe. The first call in a process
// removes media files an earlier run left behind.
std::optional<QString> folder();
// Writes a new file; nothing when the folder or the file cannot be made.
std::optional<QString> write(const QByteArray& bytes, const QString& extension);
void remove(const QString& path);
// Removes every media file in the folder.
void removeLeftovers();
// Tests point the folder elsewhere; an empty path returns to the default.
void setBaseFolderForTesting(const QString& path);

} // namespace MediaTempFiles
