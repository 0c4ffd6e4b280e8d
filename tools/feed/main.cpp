// vantrel-feed: makes and opens feed tokens, prints sample data and runs the local simulator.
#include "cli.h"
#include "sample.h"
#include "serve.h"
#include "token_check.h"

#include "core/json.h"
#include "service/fernet.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

#include <cstdio>
#include <ctime>
#include <span>
#include <string>
#include <string_view>

namespace {

using namespace vantrel::feedtool;

// Shared by SEAL and OPEN. It has to stay above both, because their initialisers use it and
// objects in one file are initialised from top to bottom.
const OptionSpec KEY_FILE_OPTION{"key-file", "FILE",
                                 "Read the Fernet key from FILE (surrounding white space ignored). Keys are never "
                                 "taken from the command line, where other users could read them."};

const CommandSpec KEYGEN{
    "keygen", "", "Prints a new random Fernet key (44 characters of URL-safe base64) and a line end.", {}, ""};

const CommandSpec SEAL{
    "seal",
    "--key-file FILE [--time SECONDS]  < plaintext > token",
    "Seals standard input, byte for byte, into a Fernet token and prints the token and a line end.",
    {KEY_FILE_OPTION, {"time", "SECONDS", "The token's timestamp, 0 to 18446744073709551615 (default: now)."}},
    "Exit status: 0 sealed, 2 on any failure.\n"};

// Scripts can tell a refused token (1) from a bad setup (2) by the exit status, so this text and
// the returns in cmd_open have to change together.
const CommandSpec OPEN{"open",
                       "--key-file FILE [--json]  < token > plaintext",
                       "Verifies and decrypts a Fernet token from standard input (surrounding white space ignored) "
                       "and prints the plaintext exactly. The token's timestamp is not checked.",
                       {KEY_FILE_OPTION,
                        {"json", "",
                         "The plaintext must be JSON as the dashboard reads it (NaN, Infinity and -Infinity "
                         "allowed); print it indented, as it was read."}},
                       "Exit status: 0 opened; 1 the input is not a Fernet token, or the token does not\n"
                       "verify or decrypt with this key; 2 any other failure (no usable key in the key\n"
                       "file, or --json and a plaintext that is not JSON).\n"};

// The maximum comes from SAMPLE_MAX_DAYS, but the default of 30 is written out here and again in
// cmd_sample, so those two have to change together.
const CommandSpec SAMPLE{"sample",
                         "[--days N] [--seed S] [--end YYYY-MM-DD] [--latest]",
                         "Prints a realistic synthetic history document as JSON, one record per day, the newest "
                         "dated today (the local date) unless --end names another day.",
                         {{"days", "N", "Number of days, 1 to " + std::to_string(SAMPLE_MAX_DAYS) + " (default 30)."},
                          {"seed", "S",
                           "Seed of the random data, 0 to 18446744073709551615 (default: a new one each run). The "
                           "same seed, --days and --end give the same output."},
                          {"end", "YYYY-MM-DD", "Date of the newest record (default: today)."},
                          {"latest", "", "Print only the newest record."}},
                         "Exit status: 0 printed, 2 on a bad option.\n"};

int cmd_keygen(std::span<char *const> args)
{
    int status = EXIT_OK;
    // When parse_command yields no options, the handler ends with whatever exit status it left
    // behind. The other cmd_ functions start the same way.
    if (!parse_command(KEYGEN, args, status))
        return status;
    return write_stdout(vantrel::fernet_generate_key() + "\n") ? EXIT_OK : complain("keygen", "cannot write the key");
}

// Checks the options, then reads the key, and only then standard input, so a wrong option or an
// unusable key is reported without waiting for the plaintext.
int cmd_seal(std::span<char *const> args)
{
    int status = EXIT_OK;
    const auto opts = parse_command(SEAL, args, status);
    if (!opts)
        return status;
    const auto key_path = opts->value("key-file");
    if (!key_path)
        return complain("seal", "--key-file FILE is required");
    // The clock is only the default. --time accepts the whole unsigned 64-bit range, so 0 is a
    // real timestamp and does not mean "now".
    auto timestamp = static_cast<std::uint64_t>(std::time(nullptr));
    if (const auto text = opts->value("time")) {
        const auto parsed = parse_u64(*text);
        if (!parsed)
            return complain("seal", "--time takes a whole number of seconds from 0 to 18446744073709551615");
        timestamp = *parsed;
    }
    std::string error;
    const auto key = read_key_file(*key_path, error);
    if (!key)
        return complain("seal", error);
    hint_if_terminal("seal", "the plaintext");
    const auto plaintext = read_stdin(error);
    if (!plaintext)
        return complain("seal", error);
    // The line end is not part of the token. cmd_open trims white space around its input, so the
    // output of seal can be piped straight into open.
    return write_stdout(vantrel::fernet_seal(*plaintext, *key, timestamp) + "\n")
        ? EXIT_OK
        : complain("seal", "cannot write the token");
}

// Failures leave in two ways: trouble with the options, key, input or output returns through
// complain, while a token refused under a usable key returns EXIT_BAD_TOKEN.
int cmd_open(std::span<char *const> args)
{
    int status = EXIT_OK;
    const auto opts = parse_command(OPEN, args, status);
    if (!opts)
        return status;
    const auto key_path = opts->value("key-file");
    if (!key_path)
        return complain("open", "--key-file FILE is required");
    std::string error;
    const auto key = read_key_file(*key_path, error);
    if (!key)
        return complain("open", error);
    hint_if_terminal("open", "the token");
    const auto input = read_stdin(error);
    if (!input)
        return complain("open", error);

    vantrel::FernetError why = vantrel::FernetError::None;
    // A view into *input, not a copy, so input has to stay alive and unchanged until
    // diagnose_refused_token has looked at the token.
    const std::string_view token = trim_ascii(*input);
    auto plaintext = vantrel::fernet_open(token, *key, &why);
    if (!plaintext) {
        // A malformed key and a bad token both give an empty result; only why separates them, and
        // a bad key must not be reported with the token's exit status.
        if (why == vantrel::FernetError::BadKey)
            return complain("open", "the key is not 32 bytes of URL-safe base64");
        // Called for its message only. The return value is dropped because a refused token has an
        // exit status of its own.
        complain("open", refusal_text(diagnose_refused_token(token, *key)));
        return EXIT_BAD_TOKEN;
    }
    if (opts->has("json")) {
        // This moves the plaintext away, so every path through the block has to return before the
        // plain output below.
        const auto value = vantrel::parse_json(std::move(*plaintext), &error);
        if (!value)
            return complain("open", "the plaintext is not JSON: " + error);
        return write_stdout(vantrel::dump_json(*value) + "\n") ? EXIT_OK : complain("open", "cannot write the output");
    }
    // No line end is added here, unlike in the other outputs, so the bytes match what was sealed:
    // a sealed "abc" comes back as exactly three bytes.
    return write_stdout(*plaintext) ? EXIT_OK : complain("open", "cannot write the output");
}

int cmd_sample(std::span<char *const> args)
{
    int status = EXIT_OK;
    const auto opts = parse_command(SAMPLE, args, status);
    if (!opts)
        return status;
    int days = 30;
    if (const auto text = opts->value("days")) {
        const auto value = parse_u64(*text);
        // The range is tested on the unsigned 64-bit value, before the cast to int, so a huge
        // number is refused instead of wrapping into the valid range.
        if (!value || *value < 1 || *value > SAMPLE_MAX_DAYS)
            return complain("sample", "--days takes a whole number from 1 to " + std::to_string(SAMPLE_MAX_DAYS));
        days = static_cast<int>(*value);
    }
    std::optional<std::uint64_t> seed;
    if (const auto text = opts->value("seed")) {
        // An empty result means bad text here, but to Sample an empty seed means that none was
        // given. The check has to follow at once, or a mistyped seed would pass for a missing one.
        seed = parse_u64(*text);
        if (!seed)
            return complain("sample", "--seed takes a whole number from 0 to 18446744073709551615");
    }
    auto end = local_today();
    if (const auto text = opts->value("end")) {
        const auto date = parse_date(*text);
        if (!date)
            return complain("sample", "--end takes a date as YYYY-MM-DD, from 1000-01-01 to 9999-12-31");
        end = *date;
    }
    const Sample sample(days, seed, end);
    const std::string doc = opts->has("latest") ? sample.latest_indented() : sample.history_indented();
    return write_stdout(doc + "\n") ? EXIT_OK : complain("sample", "cannot write the output");
}

// One row of the command table. run gets only the arguments after the command word and returns the
// exit status of the process.
struct Command
{
    const char *name;
    const char *summary;
    int (*run)(std::span<char *const>);
};

// find_command and program_help both walk this table, so one new row makes a command callable and
// lists it in the help, in this order.
const Command COMMANDS[] = {
    {"keygen", "print a new random Fernet key", cmd_keygen},
    {"seal", "seal standard input into a token, with a key from a file", cmd_seal},
    {"open", "verify and decrypt a token from standard input", cmd_open},
    {"sample", "print synthetic history data as JSON", cmd_sample},
    {"serve", "run the local service simulator (raw-file host and sign-in server)", run_serve},
};

// Compares the whole name and its case, so "Seal" is unknown. The pointer leads into the static
// table and stays valid; null means there is no such command.
const Command *find_command(const QString &name)
{
    for (const auto &command : COMMANDS) {
        if (name == QLatin1String(command.name))
            return &command;
    }
    return nullptr;
}

std::string program_help(const QCommandLineParser &parser)
{
    std::string text = help_text(parser, "Usage: vantrel-feed <command> [options]");
    text += "\nCommands:\n";
    for (const auto &command : COMMANDS) {
        std::string name = command.name;
        // Pads the name so that the summaries line up: "seal" gets four blanks, "keygen" two.
        // resize would cut a name longer than eight characters, so such a name needs a larger
        // width.
        name.resize(8, ' ');
        text += "  " + name + command.summary + "\n";
    }
    return text;
}

}  // namespace

int main(int argc, char **argv)
{
    const std::span<char *const> all(argv, static_cast<std::size_t>(argc));
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromStdString(
        wrap_text("Makes and opens Fernet tokens of the dashboard's feed, prints sample data and runs the local "
                  "service simulator. Keys are read from files only.")));
    const QCommandLineOption help_option({QStringLiteral("h"), QStringLiteral("help")},
                                         QStringLiteral("Show this help and exit."));
    const QCommandLineOption version_option(QStringLiteral("version"), QStringLiteral("Print the version and exit."));
    parser.addOption(help_option);
    parser.addOption(version_option);
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("One of the commands below; \"vantrel-feed <command> --help\" "
                                                "describes its options."));
    // Everything after the command word belongs to the command.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);

    // Latin-1 maps each byte to one character and back, so arguments in any encoding survive, and
    // toLatin1 in the message below prints the bytes as they were typed.
    QStringList words;
    for (const char *arg : all)
        words.append(QString::fromLatin1(arg));
    // parse only reports a failure, whereas QCommandLineParser::process would print its own
    // message and end the program, so the wording and the exit status stay under control here.
    if (!parser.parse(words)) {
        std::fprintf(stderr, "vantrel-feed: %s\n(vantrel-feed --help lists the commands)\n",
                     parser_error(parser, words).c_str());
        return EXIT_ERROR;
    }
    if (parser.isSet(help_option))
        return write_stdout(program_help(parser)) ? EXIT_OK : EXIT_ERROR;
    if (parser.isSet(version_option))
        return write_stdout(version_line() + "\n") ? EXIT_OK : EXIT_ERROR;

    // For "vantrel-feed seal --key-file k", all holds 4 words and this list 3, so the last line
    // skips 4 - 3 + 1 = 2 words and passes on "--key-file" and "k".
    const QStringList positional = parser.positionalArguments();
    // A missing command is an error, so the help goes to stderr here; help that was asked for goes
    // to stdout.
    if (positional.isEmpty()) {
        std::fputs(program_help(parser).c_str(), stderr);
        return EXIT_ERROR;
    }
    // "help" alone is --help; "help COMMAND" is "COMMAND --help".
    const bool asking = positional.constFirst() == QLatin1String("help");
    if (asking && positional.size() == 1)
        return write_stdout(program_help(parser)) ? EXIT_OK : EXIT_ERROR;
    // Index 1 exists whenever asking is true, because "help" by itself has already returned.
    const QString &name = positional.at(asking ? 1 : 0);
    const Command *command = find_command(name);
    if (!command) {
        std::fprintf(stderr, "vantrel-feed: unknown command '%s'\n(vantrel-feed --help lists the commands)\n",
                     name.toLatin1().constData());
        return EXIT_ERROR;
    }
    if (asking) {
        // The span holds pointers to non-const char, so the word needs a writable array; a string
        // literal would not convert.
        char help_word[] = "--help";
        char *const help_args[] = {help_word};
        return command->run(std::span<char *const>(help_args));
    }
    // In that parsing mode the command word and everything after it are the positional arguments.
    return command->run(all.subspan(all.size() - static_cast<std::size_t>(positional.size()) + 1));
}
