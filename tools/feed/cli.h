#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::feedtool {

// Exit statuses: 1 is kept for a token that fails verification, so scripts can tell it apart.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_BAD_TOKEN = 1;
inline constexpr int EXIT_ERROR = 2;

struct ParsedArgs
{
    std::map<std::string, std::vector<std::string>, std::less<>> values;
    std::set<std::string, std::less<>> flags;

    bool has(std::string_view name) const;
    // The last value given for an option, if any.
    std::optional<std::string> value(std::string_view name) const;
    std::vector<std::string> all(std::string_view name) const;
};

// Accepts "--name value" and "--name=value" for value options, "--name" for flags.
// Anything else (positional words, unknown options, a flag with a value) is an error.
std::optional<ParsedArgs> parse_args(std::span<char *const> args, std::span<const std::string_view> value_options,
                                     std::span<const std::string_view> flag_options, std::string &error);

// Decimal digits only, no sign, no blanks, no overflow.
std::optional<std::uint64_t> parse_u64(std::string_view text);

std::string_view trim_ascii(std::string_view text);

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
