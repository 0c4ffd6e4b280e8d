#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>
#include <string>

namespace vantrel {

#ifdef Q_OS_UNIX
// The path with every symbolic link on it replaced by what it points to, or nothing when a link may
// not be followed: only a link whose owner is the folder's owner, and that owner the user or the
// superuser, is followed.
std::optional<std::string> resolve_own_links(const std::string &path);
#endif

// A file of the user's own: its bytes, or nothing when it is missing, unreadable, not a regular
// file, larger than `max_bytes`, or reached through a link that may not be followed. Never blocks on
// a FIFO put in its place.
std::optional<std::string> read_private_file(const QString &path, qint64 max_bytes);

// Replaces the file whole (QSaveFile, unbuffered, every write checked, the folder synced), mode
// 0600, its folder made 0700 when missing. False when any step fails; the old file then stays.
bool write_private_file(const QString &path, const std::string &bytes);

}  // namespace vantrel
