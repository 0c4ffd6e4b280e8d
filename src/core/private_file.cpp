#include "core/private_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <climits>
#include <vector>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vantrel {

#ifdef Q_OS_UNIX
// The path with every symbolic link on it replaced by what it points to, or nothing when a link may
// not be followed. A link is followed only when it and the folder holding it have the same owner,
// and that owner is the user the program runs as or the superuser (system links such as /home):
// someone else's link, or one planted in a folder others may write to, must not decide which file
// a save replaces (a program run as root with a user's home would overwrite any file), nor what a
// read takes for the settings. The rest of the path after the first missing part stays as given.
std::optional<std::string> resolve_own_links(const std::string &path)
{
    constexpr int MAX_LINKS = 40;  // as the kernel allows
    std::vector<std::string> pending;  // components still to walk, the next one last
    const auto push_components = [&pending](const std::string &text) {
        std::vector<std::string> parts;
        std::size_t start = 0;
        while (start <= text.size()) {
            const std::size_t end = std::min(text.find('/', start), text.size());
            if (end > start)
                parts.emplace_back(text, start, end - start);
            start = end + 1;
        }
        pending.insert(pending.end(), parts.rbegin(), parts.rend());
    };
    if (path.empty() || path.front() != '/')
        return std::nullopt;
    push_components(path);
    const uid_t self = ::geteuid();
    std::string current;  // no links on it; "" is the root folder
    int links = 0;
    while (!pending.empty()) {
        std::string part = std::move(pending.back());
        pending.pop_back();
        if (part == ".")
            continue;
        if (part == "..") {
            current.erase(std::min(current.size(), current.rfind('/')));
            continue;
        }
        std::string next = current + '/' + part;
        struct stat link
        {
        };
        if (::lstat(next.c_str(), &link) != 0) {
            if (errno != ENOENT)
                return std::nullopt;
            // Nothing more to follow: what is left will be made as given.
            while (!pending.empty()) {
                next += '/' + pending.back();
                pending.pop_back();
            }
            return next;
        }
        if (!S_ISLNK(link.st_mode)) {
            current = std::move(next);
            continue;
        }
        struct stat folder
        {
        };
        const std::string holder = current.empty() ? std::string("/") : current;
        if (++links > MAX_LINKS || ::lstat(holder.c_str(), &folder) != 0 || link.st_uid != folder.st_uid
            || (link.st_uid != self && link.st_uid != 0))
            return std::nullopt;
        std::string target(static_cast<std::size_t>(PATH_MAX), '\0');
        const ssize_t length = ::readlink(next.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= target.size())
            return std::nullopt;
        target.resize(static_cast<std::size_t>(length));
        if (target.front() == '/')
            current.clear();
        push_components(target);
    }
    return current.empty() ? std::string("/") : current;
}
#endif

// The file's bytes, or nothing when it is missing, unreadable, not a regular file or too large, or
// reached through a link that may not be followed. Opened without blocking: a FIFO in its place must
// not hold start-up up.
std::optional<std::string> read_private_file(const QString &path, qint64 max_bytes)
{
#ifdef Q_OS_UNIX
    const auto resolved = resolve_own_links(QFile::encodeName(QFileInfo(path).absoluteFilePath()).toStdString());
    if (!resolved)
        return std::nullopt;
    // No link is left on the path; one put in its place since is not followed either.
    const int fd = ::open(resolved->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    struct stat info
    {
    };
    std::optional<std::string> result;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= max_bytes) {
        // As large as the file says it is, and one more byte to tell a file that grew.
        std::string bytes(static_cast<std::size_t>(info.st_size) + 1, '\0');
        std::size_t used = 0;
        bool failed = false;
        while (used < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                failed = true;
                break;
            }
            if (n == 0)
                break;
            used += static_cast<std::size_t>(n);
        }
        // A file that grew past the limit while being read counts as too large.
        if (!failed && used <= static_cast<std::size_t>(info.st_size)) {
            bytes.resize(used);
            result = std::move(bytes);
        }
    }
    ::close(fd);
    return result;
#else
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > max_bytes)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.read(max_bytes + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > max_bytes)
        return std::nullopt;
    return bytes.toStdString();
#endif
}

// Makes the rename that QSaveFile's commit did survive a crash; the file itself is synced already.
namespace {

void sync_folder(const QString &folder)
{
#ifdef Q_OS_UNIX
    const QByteArray path = QFile::encodeName(folder);
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(folder);
#endif
}

// The settings folder is private to its owner; folders above it are made as usual.
bool make_folder(const QString &folder)
{
    if (QFileInfo(folder).isDir())
        return true;
    const QString parent = QFileInfo(folder).absolutePath();
    if (!QDir().mkpath(parent))
        return false;
    return QDir().mkdir(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)
        || QFileInfo(folder).isDir();
}

}  // namespace

bool write_private_file(const QString &given, const std::string &text)
{
#ifdef Q_OS_UNIX
    // The file a save replaces is found through links that may be followed only, and is a regular
    // file or none: a device node or a FIFO there is left alone.
    const auto resolved = resolve_own_links(QFile::encodeName(QFileInfo(given).absoluteFilePath()).toStdString());
    if (!resolved)
        return false;
    struct stat reached
    {
    };
    if (::lstat(resolved->c_str(), &reached) == 0 && !S_ISREG(reached.st_mode))
        return false;
    const QString file = QFile::decodeName(QByteArray::fromStdString(*resolved));
#else
    const QString &file = given;
#endif
    const QFileInfo info(file);
    if (!make_folder(info.absolutePath()))
        return false;
    QSaveFile out(file);
    // A folder we may not write into must fail, not fall back to overwriting the file in place.
    out.setDirectWriteFallback(false);
    // Unbuffered, so a short write (disk full, size limit) shows here: through the buffer Qt lets
    // commit() succeed with a truncated file.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    if (!out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        out.cancelWriting();
        return false;
    }
    const auto size = static_cast<qint64>(text.size());
    if (out.write(text.data(), size) != size) {
        out.cancelWriting();
        return false;
    }
    if (!out.commit())
        return false;
    sync_folder(info.absolutePath());
    return true;
}

}  // namespace vantrel
