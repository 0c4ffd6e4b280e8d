// vantrel-feed: makes and opens feed tokens, prints sample data and runs the local simulator.
#include "cli.h"
#include "sample.h"
#include "serve.h"

#include "core/json.h"
#include "service/fernet.h"

#include <cstdio>
#include <ctime>
#include <span>
#include <string>
#include <string_view>

namespace {

using namespace vantrel::feedtool;

constexpr const char USAGE[] =
    "usage:\n"
    "  vantrel-feed keygen\n"
    "  vantrel-feed seal --key-file FILE [--time SECONDS]   < plaintext > token\n"
    "  vantrel-feed open --key-file FILE [--json]           < token > plaintext\n"
    "  vantrel-feed sample [--days N] [--seed S] [--latest]\n"
    "  vantrel-feed serve [options]   (vantrel-feed serve --help)\n"
    "Keys are read from files only. open exits 1 when the token fails verification,\n"
    "2 on any other failure.\n";

int complain(const std::string &command, const std::string &message)
{
    std::fprintf(stderr, "vantrel-feed %s: %s\n", command.c_str(), message.c_str());
    return EXIT_ERROR;
}

std::optional<ParsedArgs> parse_or_complain(const char *command, std::span<char *const> args,
                                            std::span<const std::string_view> values,
                                            std::span<const std::string_view> flags)
{
    std::string error;
    auto parsed = parse_args(args, values, flags, error);
    if (!parsed)
        complain(command, error);
    return parsed;
}

int cmd_keygen(std::span<char *const> args)
{
    if (!parse_or_complain("keygen", args, {}, {}))
        return EXIT_ERROR;
    return write_stdout(vantrel::fernet_generate_key() + "\n") ? EXIT_OK : complain("keygen", "cannot write the key");
}

int cmd_seal(std::span<char *const> args)
{
    static constexpr std::string_view values[] = {"key-file", "time"};
    const auto opts = parse_or_complain("seal", args, values, {});
    if (!opts)
        return EXIT_ERROR;
    const auto key_path = opts->value("key-file");
    if (!key_path)
        return complain("seal", "--key-file FILE is required");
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
    const auto plaintext = read_stdin(error);
    if (!plaintext)
        return complain("seal", error);
    return write_stdout(vantrel::fernet_seal(*plaintext, *key, timestamp) + "\n") ? EXIT_OK
                                                                                  : complain("seal", "cannot write the token");
}

int cmd_open(std::span<char *const> args)
{
    static constexpr std::string_view values[] = {"key-file"};
    static constexpr std::string_view flags[] = {"json"};
    const auto opts = parse_or_complain("open", args, values, flags);
    if (!opts)
        return EXIT_ERROR;
    const auto key_path = opts->value("key-file");
    if (!key_path)
        return complain("open", "--key-file FILE is required");
    std::string error;
    const auto key = read_key_file(*key_path, error);
    if (!key)
        return complain("open", error);
    const auto input = read_stdin(error);
    if (!input)
        return complain("open", error);

    vantrel::FernetError why = vantrel::FernetError::None;
    auto plaintext = vantrel::fernet_open(trim_ascii(*input), *key, &why);
    if (!plaintext) {
        if (why == vantrel::FernetError::BadKey)
            return complain("open", "the key is not 32 bytes of URL-safe base64");
        std::fprintf(stderr, "vantrel-feed open: invalid token\n");
        return EXIT_BAD_TOKEN;
    }
    if (opts->has("json")) {
        const auto value = vantrel::parse_json(std::move(*plaintext), &error);
        if (!value)
            return complain("open", "the plaintext is not JSON: " + error);
        return write_stdout(vantrel::dump_json(*value) + "\n") ? EXIT_OK : complain("open", "cannot write the output");
    }
    return write_stdout(*plaintext) ? EXIT_OK : complain("open", "cannot write the output");
}

int cmd_sample(std::span<char *const> args)
{
    static constexpr std::string_view values[] = {"days", "seed"};
    static constexpr std::string_view flags[] = {"latest"};
    const auto opts = parse_or_complain("sample", args, values, flags);
    if (!opts)
        return EXIT_ERROR;
    int days = 30;
    if (const auto text = opts->value("days")) {
        const auto value = parse_u64(*text);
        if (!value || *value < 1 || *value > SAMPLE_MAX_DAYS)
            return complain("sample", "--days takes a whole number from 1 to " + std::to_string(SAMPLE_MAX_DAYS));
        days = static_cast<int>(*value);
    }
    std::optional<std::uint64_t> seed;
    if (const auto text = opts->value("seed")) {
        seed = parse_u64(*text);
        if (!seed)
            return complain("sample", "--seed takes a whole number from 0 to 18446744073709551615");
    }
    const Sample sample = make_sample(days, seed);
    const auto &doc = opts->has("latest") ? sample.latest : sample.history;
    return write_stdout(doc.dump(2) + "\n") ? EXIT_OK : complain("sample", "cannot write the output");
}

}  // namespace

int main(int argc, char **argv)
{
    const std::span<char *const> all(argv, static_cast<std::size_t>(argc));
    if (all.size() < 2) {
        std::fputs(USAGE, stderr);
        return EXIT_ERROR;
    }
    const std::string_view command = all[1];
    const auto rest = all.subspan(2);
    if (command == "keygen")
        return cmd_keygen(rest);
    if (command == "seal")
        return cmd_seal(rest);
    if (command == "open")
        return cmd_open(rest);
    if (command == "sample")
        return cmd_sample(rest);
    if (command == "serve")
        return run_serve(rest);
    if (command == "help" || command == "--help" || command == "-h") {
        std::fputs(USAGE, stdout);
        return EXIT_OK;
    }
    std::fprintf(stderr, "vantrel-feed: unknown command '%s'\n", all[1]);
    std::fputs(USAGE, stderr);
    return EXIT_ERROR;
}
