/*
 * Turns a sub-command's argument list into flags and values, prints help and error text, and reads
 * and writes files and the standard streams. parse_command builds a Qt parser from a CommandSpec,
 * feeds it the words and copies the result into a ParsedArgs that holds plain strings. Arguments
 * cross Qt as Latin-1 while help text crosses as UTF-8, so bytes_of and text_of must not be
 * swapped. The file helpers share two loops that retry interrupted calls, and they report failure
 * by an empty optional or false.
 */
#include "cli.h"

#include "service/fernet.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel::feedtool {

namespace {

// Far above the 44 characters that 32 bytes take in padded base64, yet small enough that a path to
// a huge file or an endless device is refused early.
constexpr std::size_t KEY_FILE_LIMIT = 64 * 1024;

std::string errno_text(int code)
{
    return std::strerror(code);
}

// On failure errno is left as write() set it, because write_file_atomic builds its message from
// it.
bool write_fd_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A write may take only part of the data: if 60 of 100 bytes go out, the next round offers
        // the other 40.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Reads to the end of input and never returns part of it: an error or too much data gives nullopt
// and sets `error`, which is otherwise left alone.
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
        // Checked before appending, so `out` never outgrows the limit; input of exactly max_bytes
        // is still accepted.
        if (out.size() + static_cast<std::size_t>(n) > max_bytes) {
            error = "input too large";
            return std::nullopt;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
}

// Arguments travel through Qt as Latin-1, one character per byte, so a file name that is not
// valid UTF-8 comes back out byte for byte.
std::string bytes_of(const QString &text)
{
    const QByteArray bytes = text.toLatin1();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString text_of(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

struct CommandParser
{
    // Held by reference, so the spec must outlive this object.
    const CommandSpec &command;
    QCommandLineParser parser;
    QCommandLineOption help_option{{QStringLiteral("h"), QStringLiteral("help")},
                                   QStringLiteral("Show this help and exit.")};
    QCommandLineOption version_option{QStringLiteral("version"), QStringLiteral("Print the version and exit.")};

    explicit CommandParser(const CommandSpec &spec)
        : command(spec)
    {
        parser.setApplicationDescription(text_of(wrap_text(spec.summary)));
        for (const auto &option : spec.options) {
            parser.addOption(QCommandLineOption(QString::fromStdString(option.name), text_of(option.description),
                                                QString::fromStdString(option.value_name)));
        }
        parser.addOption(help_option);
        parser.addOption(version_option);
    }

    std::string help() const
    {
        std::string text = help_text(
            parser, "Usage: vantrel-feed " + command.name + (command.synopsis.empty() ? "" : " ") + command.synopsis);
        if (!command.notes.empty())
            text += "\n" + command.notes;
        return text;
    }
};

// Returns nullopt_t so that parse_command can report and leave in one statement; the status is
// already set by then.
std::nullopt_t usage_error(const CommandSpec &command, const std::string &message)
{
    complain(command.name, message);
    std::fprintf(stderr, "(vantrel-feed %s --help lists its options)\n", command.name.c_str());
    return std::nullopt;
}

}  // namespace

// parse_command files an option that was given under either flags or values, so both are searched.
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

std::string version_line()
{
    return std::string("vantrel-feed ") + VANTREL_FEED_VERSION;
}

std::string help_text(const QCommandLineParser &parser, const std::string &usage_line)
{
    const QByteArray qt_text = parser.helpText().toUtf8();
    // If Qt's text had no line break, indexOf would give -1 and mid(0) would keep all of it.
    return usage_line + "\n" + qt_text.mid(qt_text.indexOf('\n') + 1).toStdString();
}

// Runs of blanks shrink to one, and a word longer than the width stands unbroken on a line of its
// own.
std::string wrap_text(std::string_view text, std::size_t width)
{
    std::string out;
    std::size_t line = 0;
    while (!text.empty()) {
        const auto blank = text.find(' ');
        const std::string_view word = text.substr(0, blank);
        text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
        if (word.empty())
            continue;
        // The 1 is the blank before the word. With width 10, "alpha beta gamma" puts beta on the
        // first line, since 5 + 1 + 4 is not above 10, and gamma on the next, since 10 + 1 + 5 is.
        if (line > 0 && line + 1 + word.size() > width) {
            out += '\n';
            line = 0;
        } else if (line > 0) {
            out += ' ';
            ++line;
        }
        out += word;
        line += word.size();
    }
    return out;
}

std::optional<ParsedArgs> parse_command(const CommandSpec &command, std::span<char *const> args, int &status)
{
    CommandParser cp(command);
    // Qt takes the first word for the program name and skips it, so one is put in front of the
    // real arguments.
    QStringList words{QStringLiteral("vantrel-feed")};
    for (const char *arg : args)
        words.append(QString::fromLatin1(arg));
    // Set before parsing so that each usage_error below leaves with the right status.
    status = EXIT_ERROR;
    if (!cp.parser.parse(words))
        return usage_error(command, parser_error(cp.parser, words));
    // Help and version are looked at before stray words, so "--help extra" still prints the help.
    // A failed write to stdout turns the status into an error.
    if (cp.parser.isSet(cp.help_option)) {
        status = write_stdout(cp.help()) ? EXIT_OK : EXIT_ERROR;
        return std::nullopt;
    }
    if (cp.parser.isSet(cp.version_option)) {
        status = write_stdout(version_line() + "\n") ? EXIT_OK : EXIT_ERROR;
        return std::nullopt;
    }
    if (const QStringList stray = cp.parser.positionalArguments(); !stray.isEmpty())
        return usage_error(command, "unexpected argument '" + bytes_of(stray.constFirst()) + "'");

    ParsedArgs parsed;
    for (const auto &option : command.options) {
        const QString name = QString::fromStdString(option.name);
        if (!cp.parser.isSet(name))
            continue;
        if (option.value_name.empty()) {
            parsed.flags.insert(option.name);
            continue;
        }
        // A repeated option keeps its values in the order given; value() then picks the last and
        // all() returns the whole list.
        auto &values = parsed.values[option.name];
        for (const auto &value : cp.parser.values(name))
            values.push_back(bytes_of(value));
    }
    status = EXIT_OK;
    return parsed;
}

// Call it only after parse() has failed on the same words, since it reads the parser's state and
// searches the words for the original spelling.
std::string parser_error(const QCommandLineParser &parser, const QStringList &words)
{
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
        const QString &name = unknown.constFirst();
        // As typed: "--name", "--name=value" or "-n"; a single letter may come from a cluster.
        QString typed = (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
        for (const QString &word : words.mid(1)) {
            // Cuts at the first '=', so "--bogus=3" is reported as "--bogus" without its value.
            const QString option = word.section(QLatin1Char('='), 0, 0);
            if (option == QLatin1String("--") + name || option == QLatin1String("-") + name) {
                typed = option;
                break;
            }
        }
        return "unknown option '" + bytes_of(typed) + "'";
    }
    // Qt's other errors already name the option with its dashes ("Missing value after '--key-file'.").
    QString text = parser.errorText().trimmed();
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    if (!text.isEmpty())
        text[0] = text.at(0).toLower();
    return bytes_of(text);
}

// The views need not end in a null byte, hence the explicit lengths. Returning the status lets a
// caller print and exit in one statement.
int complain(std::string_view command, std::string_view message)
{
    std::fprintf(stderr, "vantrel-feed %.*s: %.*s\n", static_cast<int>(command.size()), command.data(),
                 static_cast<int>(message.size()), message.data());
    return EXIT_ERROR;
}

void hint_if_terminal(std::string_view command, std::string_view what)
{
    if (::isatty(STDIN_FILENO) == 1)
        std::fprintf(stderr, "vantrel-feed %.*s: reading %.*s from standard input (end with Ctrl-D)\n",
                     static_cast<int>(command.size()), command.data(), static_cast<int>(what.size()), what.data());
}

std::optional<std::uint64_t> parse_u64(std::string_view text)
{
    // The largest 64-bit value has 20 digits, so longer text is refused at once, even when leading
    // zeros make it long.
    if (text.empty() || text.size() > 20)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, as the product itself could wrap. For 18446744073709551615 the
        // last step compares 1844674407370955161 with (max - 5) / 10, which is equal and passes; a
        // final 6 lowers the bound by one and is refused.
        if (value > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<std::string> read_file(const std::string &path, std::size_t max_bytes, std::string &error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + path + ": " + errno_text(errno);
        return std::nullopt;
    }
    struct stat st
    {
    };
    // Opening a folder for reading succeeds and only read() would fail, so it is caught here for a
    // clearer message. A failed fstat is not fatal: the read decides.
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
    // The limit is 1 GiB, all of which would be held in memory.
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
    // Trimmed before the check, so the line break an editor adds does not spoil the key, and the
    // caller gets the bare text.
    std::string key(trim_ascii(*text));
    if (!fernet_key_bytes(key)) {
        error = "key file " + path + " does not hold a Fernet key (32 bytes of URL-safe base64)";
        return std::nullopt;
    }
    return key;
}

// On failure the temporary file is removed and a file already at `path` keeps its old content,
// because only the final rename touches that name.
bool write_file_atomic(const std::string &path, std::string_view bytes, unsigned mode, std::string &error)
{
    std::string tmp = path + ".XXXXXX";
    // mkstemp replaces the X's inside `tmp`, so from here on it holds the real name that rename
    // and unlink need.
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        error = "cannot create " + path + ": " + errno_text(errno);
        return false;
    }
    // mkstemp creates the file for its owner only, so the mode is set explicitly, and fchmod
    // ignores the umask. fsync comes before the rename so that the new name does not point to data
    // still missing from the disk after a crash.
    bool ok = ::fchmod(fd, static_cast<mode_t>(mode)) == 0 && write_fd_all(fd, bytes) && ::fsync(fd) == 0;
    // close() may overwrite errno, so the value from the steps above is kept first.
    const int saved = errno;
    // close() stands on the left so that it runs even when an earlier step failed; the other way
    // round the descriptor would leak.
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(tmp.c_str(), path.c_str()) == 0)
        return true;
    error = "cannot write " + path + ": " + errno_text(ok ? errno : saved);
    ::unlink(tmp.c_str());
    return false;
}

}  // namespace vantrel::feedtool
