#pragma once

#include "core/text.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <QStringList>

class QCommandLineParser;

namespace vantrel::feedtool {

// Exit statuses: 1 is kept for a token that fails verification, so scripts can tell it apart.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_BAD_TOKEN = 1;
inline constexpr int EXIT_ERROR = 2;

// One option of a sub-command; an empty value name makes it a flag.
struct OptionSpec
{
    std::string name;
    std::string value_name;
    std::string description;
};

// What a sub-command accepts and how its --help describes it.
struct CommandSpec
{
    std::string name;  // the word after "vantrel-feed"
    std::string synopsis;  // the rest of the usage line
    std::string summary;  // a sentence or two under the usage line
    std::vector<OptionSpec> options;
    std::string notes;  // after the option list: exit statuses, fault modes
};

struct ParsedArgs
{
    std::map<std::string, std::vector<std::string>, std::less<>> values;
    std::set<std::string, std::less<>> flags;

    bool has(std::string_view name) const;
    // The last value given for an option, if any.
    std::optional<std::string> value(std::string_view name) const;
    std::vector<std::string> all(std::string_view name) const;
};

// "vantrel-feed <version>", the build's project version.
std::string version_line();

// Qt's help text with `usage_line` in place of its first line, which names the executable only.
std::string help_text(const QCommandLineParser &parser, const std::string &usage_line);

// Breaks a paragraph into lines of at most `width` characters at blanks (Qt wraps only the option
// descriptions of a help text).
std::string wrap_text(std::string_view text, std::size_t width = 79);

// Parses a sub-command's arguments ("--name value", "--name=value", flags, -h). Every command also
// takes --help and --version. Nullopt when the command must end at once with `status`: help or
// version printed on stdout (EXIT_OK), or a message on stderr (EXIT_ERROR) for an unknown option,
// a missing value, a value given to a flag or a stray word.
std::optional<ParsedArgs> parse_command(const CommandSpec &command, std::span<char *const> args, int &status);

// Qt's parser error in the tool's own form: lower case, no full stop, an option named as it was
// typed ("unknown option '--bogus'", not "Unknown option 'bogus'.").
std::string parser_error(const QCommandLineParser &parser, const QStringList &words);

// Prints "vantrel-feed <command>: <message>" on stderr and gives EXIT_ERROR.
int complain(std::string_view command, std::string_view message);

// One line on stderr when standard input is a terminal: a person who typed the command would
// otherwise face a silent wait. Nothing for a pipe or a file.
void hint_if_terminal(std::string_view command, std::string_view what);

// Decimal digits only, no sign, no blanks, no overflow.
std::optional<std::uint64_t> parse_u64(std::string_view text);

using vantrel::trim_ascii;

std::optional<std::string> read_file(const std::string &path, std::size_t max_bytes, std::string &error);
std::optional<std::string> read_stdin(std::string &error);
bool write_stdout(std::string_view bytes);

// Reads a Fernet key text from a file (surrounding white space ignored) and checks its form.
// The key itself never appears in `error`.
std::optional<std::string> read_key_file(const std::string &path, std::string &error);

// Writes through a temporary file in the same folder and renames it into place, so a reader
// polling for the file never sees it half written.
bool write_file_atomic(const std::string &path, std::string_view bytes, unsigned mode, std::string &error);

}  // namespace vantrel::feedtool
