#include "cli.h"

#include "service/fernet.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel::feedtool {

namespace {

constexpr std::size_t KEY_FILE_LIMIT = 64 * 1024;

bool contains(std::span<const std::string_view> list, std::string_view name)
{
    for (const auto &item : list) {
        if (item == name)
            return true;
    }
    return false;
}

std::string errno_text(int code)
{
    return std::strerror(code);
}

bool write_fd_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::optional<std::string> read_fd_all(int fd, std::size_t max_bytes, std::string &error)
{
    std::string out;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno_text(errno);
            return std::nullopt;
        }
        if (n == 0)
            return out;
        if (out.size() + static_cast<std::size_t>(n) > max_bytes) {
            error = "input too large";
            return std::nullopt;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
}

}  // namespace

bool ParsedArgs::has(std::string_view name) const
{
    return flags.contains(name) || values.find(name) != values.end();
}

std::optional<std::string> ParsedArgs::value(std::string_view name) const
{
    const auto it = values.find(name);
    if (it == values.end() || it->second.empty())
        return std::nullopt;
    return it->second.back();
}

std::vector<std::string> ParsedArgs::all(std::string_view name) const
{
    const auto it = values.find(name);
    return it == values.end() ? std::vector<std::string>{} : it->second;
}

std::optional<ParsedArgs> parse_args(std::span<char *const> args, std::span<const std::string_view> value_options,
                                     std::span<const std::string_view> flag_options, std::string &error)
{
    ParsedArgs parsed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (!arg.starts_with("--")) {
            error = "unexpected argument '" + std::string(arg) + "'";
            return std::nullopt;
        }
        const auto eq = arg.find('=');
        const std::string_view name = arg.substr(2, eq == std::string_view::npos ? std::string_view::npos : eq - 2);
        if (contains(value_options, name)) {
            std::string value;
            if (eq != std::string_view::npos) {
                value = std::string(arg.substr(eq + 1));
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                error = "option --" + std::string(name) + " needs a value";
                return std::nullopt;
            }
            parsed.values[std::string(name)].push_back(std::move(value));
        } else if (contains(flag_options, name)) {
            if (eq != std::string_view::npos) {
                error = "option --" + std::string(name) + " takes no value";
                return std::nullopt;
            }
            parsed.flags.insert(std::string(name));
        } else {
            error = "unknown option --" + std::string(name);
            return std::nullopt;
        }
    }
    return parsed;
}

std::optional<std::uint64_t> parse_u64(std::string_view text)
{
    if (text.empty() || text.size() > 20)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::string_view trim_ascii(std::string_view text)
{
    constexpr std::string_view blanks = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

std::optional<std::string> read_file(const std::string &path, std::size_t max_bytes, std::string &error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + path + ": " + errno_text(errno);
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        error = path + " is a folder";
        return std::nullopt;
    }
    std::string read_error;
    auto data = read_fd_all(fd, max_bytes, read_error);
    ::close(fd);
    if (!data)
        error = "cannot read " + path + ": " + read_error;
    return data;
}

std::optional<std::string> read_stdin(std::string &error)
{
    auto data = read_fd_all(STDIN_FILENO, std::size_t{1} << 30, error);
    if (!data)
        error = "cannot read standard input: " + error;
    return data;
}

bool write_stdout(std::string_view bytes)
{
    return write_fd_all(STDOUT_FILENO, bytes);
}

std::optional<std::string> read_key_file(const std::string &path, std::string &error)
{
    auto text = read_file(path, KEY_FILE_LIMIT, error);
    if (!text)
        return std::nullopt;
    std::string key(trim_ascii(*text));
    if (!fernet_key_bytes(key)) {
        error = "key file " + path + " does not hold a Fernet key (32 bytes of URL-safe base64)";
        return std::nullopt;
    }
    return key;
}

bool write_file_atomic(const std::string &path, std::string_view bytes, unsigned mode, std::string &error)
{
    std::string tmp = path + ".XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        error = "cannot create " + path + ": " + errno_text(errno);
        return false;
    }
    bool ok = ::fchmod(fd, static_cast<mode_t>(mode)) == 0 && write_fd_all(fd, bytes) && ::fsync(fd) == 0;
    const int saved = errno;
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(tmp.c_str(), path.c_str()) == 0)
        return true;
    error = "cannot write " + path + ": " + errno_text(ok ? errno : saved);
    ::unlink(tmp.c_str());
    return false;
}

}  // namespace vantrel::feedtool
