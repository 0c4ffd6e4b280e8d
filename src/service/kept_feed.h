#pragma once

#include "service/feed.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vantrel {

// The feed files as last downloaded, kept so that the last analysis can be shown without the
// servers: the Fernet token exactly as it came (never the plaintext), with the time it arrived.

// $XDG_DATA_HOME (when it is an absolute path), else ~/.local/share, then the program's folder.
QString kept_folder();
// The two files in that folder.
inline constexpr char KEPT_LATEST_FILE[] = "latest.kept";
inline constexpr char KEPT_HISTORY_FILE[] = "history.kept";

// The bytes of a kept file: one header line with the download time, then the token.
std::string kept_file_bytes(std::string_view token, const QDateTime &downloaded);

// Writes a kept file whole (mode 0600). Its folder is made 0700, or narrowed to 0700 when it is ours
// and open to others. A token larger than a download may be is not kept, and a file there that is not
// the user's own is left alone. Blocks on the disk: not on the GUI thread.
bool write_kept(const QString &path, std::string_view token, const QDateTime &downloaded);

struct KeptFeed
{
    GistResult result;  // opened as a download is (ok with the value, or the reason there is none)
    QDateTime downloaded;  // when ok
};

// Narrows the kept folder to 0700 when it is the user's own and open to others. Blocks.
void narrow_kept_folder(const QString &folder);

// Whether the file is the user's own (or missing): one that another user put there is ignored.
bool kept_is_own(const QString &path);

// Reads and opens a kept file with the stored key. Missing, not the user's own, a link that may not
// be followed, too large, a damaged header, a token the key does not open: not ok, with the reason.
// Blocks.
KeptFeed open_kept(const QString &path, const std::string &key_text);

// The same on Qt's pool; `done` runs on the calling thread unless `context` is gone by then.
void open_kept_async(const QString &path, const QString &key_text, QObject *context,
                     std::function<void(KeptFeed)> done);

// Whether the key opens the kept file's token (its signature only; nothing decrypted). Blocks.
bool kept_opens_with(const QString &path, const std::string &key_text);

// Removes the kept files of both feeds in `folder` (a key that cannot open them).
void forget_kept(const QString &folder);

}  // namespace vantrel
