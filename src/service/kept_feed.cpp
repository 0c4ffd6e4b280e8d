/*
 * Keeps a downloaded token on disk behind a one-line header with its arrival time, and turns such
 * a file back into a feed result. Writing checks the owner, narrows the folder, then stores header
 * and token together; reading checks the owner, caps the size, parses the header and hands the
 * rest to open_feed_body. The functions share no state in memory, only the file layout, so a
 * change to the header must be made on both sides.
 */
#include "service/kept_feed.h"

#include "core/async.h"
#include "core/private_file.h"
#include "service/fernet.h"
#include "service/http.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <charconv>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif
#include <exception>
#include <new>
#include <utility>

namespace vantrel {

namespace {

// The closing space belongs to the magic: the digits start right at offset 15.
constexpr std::string_view KEPT_MAGIC = "vantrel-kept 1 ";
// The header: the magic, up to 20 digits of milliseconds since the epoch, a line end.
constexpr std::size_t KEPT_HEADER_MAX = KEPT_MAGIC.size() + 21;
constexpr char KEPT_FOLDER[] = "vantrel-dashboard";

KeptFeed kept_failure(const char *key)
{
    KeptFeed kept;
    kept.result.error = Reason(QString::fromLatin1(key));
    return kept;
}

}  // namespace

// The folder holds what decrypts to the user's analysis: nobody else may list or replace its files.
void narrow_kept_folder(const QString &folder)
{
#ifdef Q_OS_UNIX
    const QByteArray path = QFile::encodeName(folder);
    struct stat info
    {
    };
    // lstat does not follow links, so a symbolic link is not a directory here and is left alone.
    // Mode 0755 & 077 gives 055 and is narrowed; 0700 gives 0 and is not touched.
    if (::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid()
        && (info.st_mode & 077) != 0)
        ::chmod(path.constData(), 0700);
#else
    Q_UNUSED(folder);
#endif
}

bool kept_is_own(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat info
    {
    };
    // A link is judged by its own owner, not its target's. A missing file passes so that a first
    // write can go ahead; any other lstat error counts as not own.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return errno == ENOENT;
    return info.st_uid == ::getuid();
#else
    Q_UNUSED(path);
    return true;
#endif
}

QString kept_folder()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative value is to be ignored, as the base directory rules say.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QLatin1Char('/') + QLatin1String(KEPT_FOLDER);
}

std::string kept_file_bytes(std::string_view token, const QDateTime &downloaded)
{
    std::string bytes(KEPT_MAGIC);
    // Clamped at 0 because open_kept refuses a negative time.
    bytes += std::to_string(std::max<qint64>(0, downloaded.toMSecsSinceEpoch()));
    bytes += '\n';
    bytes += token;
    return bytes;
}

bool write_kept(const QString &path, std::string_view token, const QDateTime &downloaded)
{
    if (token.empty() || token.size() > HTTP_MAX_BODY || !kept_is_own(path))
        return false;
    narrow_kept_folder(QFileInfo(path).absolutePath());
    return write_private_file(path, kept_file_bytes(token, downloaded));
}

KeptFeed open_kept(const QString &path, const std::string &key_text)
{
    if (!kept_is_own(path))
        return kept_failure("vpanel_reason_kept_unreadable");
    const std::optional<std::string> bytes =
        read_private_file(path, static_cast<qint64>(HTTP_MAX_BODY + KEPT_HEADER_MAX));
    if (!bytes)
        return kept_failure("vpanel_reason_kept_unreadable");
    const std::string_view text(*bytes);
    const std::size_t line_end = text.find('\n');
    if (!text.starts_with(KEPT_MAGIC) || line_end == std::string_view::npos || line_end > KEPT_HEADER_MAX)
        return kept_failure("vpanel_reason_kept_damaged");
    // For "vantrel-kept 1 1700000000000" the line end is at 28, so 13 digits are taken from offset
    // 15.
    const std::string_view digits = text.substr(KEPT_MAGIC.size(), line_end - KEPT_MAGIC.size());
    qint64 ms = -1;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), ms);
    // from_chars stops at the first non-digit, so the end check refuses "12x"; no digits or an
    // overflow sets the error, and a minus sign gives ms < 0.
    if (error != std::errc() || end != digits.data() + digits.size() || ms < 0)
        return kept_failure("vpanel_reason_kept_damaged");
    const std::string_view token = text.substr(line_end + 1);
    // The read cap allows for the longest header, so a 29-byte one leaves room for a token 7 bytes
    // over the limit.
    if (token.size() > HTTP_MAX_BODY)
        return kept_failure("vpanel_reason_kept_damaged");
    KeptFeed kept;
    kept.result = open_feed_body(token, key_text);
    if (kept.result.ok && !kept.result.value.isObject()) {
        kept.result.ok = false;
        kept.result.error = Reason(QStringLiteral("vpanel_reason_kept_damaged"));
    }
    if (kept.result.ok)
        kept.downloaded = QDateTime::fromMSecsSinceEpoch(ms);
    return kept;
}

void open_kept_async(const QString &path, const QString &key_text, QObject *context, std::function<void(KeptFeed)> done)
{
    // The task owns copies of the path and key, as the caller's may be gone when it runs.
    run_then(
        context,
        [path, key = key_text.toStdString()]() noexcept -> KeptFeed {
            try {
                return open_kept(path, key);
            } catch (const std::bad_alloc &) {
                return kept_failure("vpanel_reason_no_memory");
            } catch (const std::exception &) {
                return kept_failure("vpanel_reason_unreadable");
            }
        },
        [done = std::move(done)](KeptFeed kept) { done(std::move(kept)); });
}

bool kept_opens_with(const QString &path, const std::string &key_text)
{
    if (!kept_is_own(path))
        return false;
    const std::optional<std::string> bytes =
        read_private_file(path, static_cast<qint64>(HTTP_MAX_BODY + KEPT_HEADER_MAX));
    if (!bytes)
        return false;
    const std::size_t line_end = bytes->find('\n');
    if (line_end == std::string::npos)
        return false;
    // False also covers a file that could not be read, so it does not prove the key wrong.
    return fernet_open(std::string_view(*bytes).substr(line_end + 1), key_text).has_value();
}

void forget_kept(const QString &folder)
{
    QFile::remove(folder + QLatin1Char('/') + QLatin1String(KEPT_LATEST_FILE));
    QFile::remove(folder + QLatin1Char('/') + QLatin1String(KEPT_HISTORY_FILE));
}

}  // namespace vantrel
