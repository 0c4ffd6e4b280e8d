/*
 * Runs a local simulator of two services: a raw-file host with an address file and two sealed feed
 * files, and a sign-in server that hands out the key to open them. run_serve checks the options,
 * builds a Routes table, starts both servers on it and then waits for a stop signal, publishing a
 * new generated day at intervals if asked. Requests go through route, which picks a prepared
 * sign-in reply or asks a HostedFile for its answer. Faults are table entries whose functions
 * alter a normal reply. The Routes table is complete before the servers start and isn't changed
 * afterwards; later content changes go through the HostedFile objects in it.
 */
#include "serve.h"

#include "cli.h"
#include "publish.h"
#include "sample.h"

#include "loopback/server.h"
#include "loopback/tls.h"

#include "service/fernet.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include <poll.h>
#include <unistd.h>

#ifndef VANTREL_FEED_ACCOUNT
#error "VANTREL_FEED_ACCOUNT must come from the build"
#endif

namespace vantrel::feedtool {

namespace {

constexpr std::uint16_t DEFAULT_FILE_PORT = 8443;
constexpr std::uint16_t DEFAULT_AUTH_PORT = 8080;
constexpr std::uint64_t PUBLISH_EVERY_MAX = 86400;
// Pieces times pause gives the length of a slow reply: 50 times 100 ms is 5 s.
constexpr std::size_t SLOW_PIECES = 50;
constexpr int SLOW_PAUSE_MS = 100;
constexpr const char AUTH_PATH[] = "/api/vantrel/auth";

constexpr const char HTML_PAGE[] =
    "<!DOCTYPE html>\n<html><head><title>Service notice</title></head>\n"
    "<body><h1>Temporarily unavailable</h1><p>Please try again later.</p></body></html>\n";

using loopback::Request;
using Reply = loopback::Response;

// Starts from a default Reply, so the delivery mode stays the default until hang or slow changes
// it.
Reply make_reply(int status, const std::string &content_type, std::string body)
{
    Reply reply;
    reply.status = status;
    reply.headers = {"Server: vantrel-feed-simulator", "Content-Type: " + content_type};
    reply.body = std::move(body);
    return reply;
}

Reply text_error(int status)
{
    return make_reply(status, "text/plain; charset=utf-8",
                      std::to_string(status) + ": " + loopback::status_text(status));
}

// `json` is a fixed text, or one around a Fernet key, whose characters need no escaping.
Reply json_reply(int status, std::string json)
{
    return make_reply(status, "application/json", std::move(json));
}

Reply key_reply(const std::string &key)
{
    return json_reply(200, R"({"decrypt_key":")" + key + R"("})");
}

// The status is 200, so a client can tell the page from real content by the body or the content
// type, not by the status.
Reply html_reply()
{
    return make_reply(200, "text/html; charset=utf-8", HTML_PAGE);
}

// Accept the connection and never answer.
void hang(Reply &reply)
{
    reply.mode = Reply::Mode::Silent;
}

// Headers at once, then the body in pieces over about 5 s.
void slow(Reply &reply)
{
    reply.mode = Reply::Mode::Drip;
    // Both sizes come from the body, so it must be final before slow is called. Rounding up keeps
    // a piece at 1 byte or more for any body that isn't empty: 5000 bytes give pieces of 100.
    reply.drip_bytes = reply.body.size();
    reply.drip_piece = (reply.body.size() + SLOW_PIECES - 1) / SLOW_PIECES;
    reply.drip_interval_ms = SLOW_PAUSE_MS;
}

// What the request handlers read. They hold a reference to it and take no lock, so it must outlive
// both servers, and the map must not change once they run.
struct Routes
{
    std::map<std::string, std::unique_ptr<HostedFile>, std::less<>> files;  // by path on the raw-file host
    Reply auth_granted;
    Reply auth_denied;
    std::string api_key;
    bool quiet = false;
};

// Lines come from request handlers as well as the main thread; the lock is held for one whole
// line.
std::mutex g_log_mutex;

void log_line(const std::string &line)
{
    const std::lock_guard lock(g_log_mutex);
    std::fprintf(stderr, "%s\n", line.c_str());
}

// Accepts what can stand as one piece of a URL path. A slash would add a segment, and "." and ".."
// have a meaning of their own in paths.
bool plain_segment(std::string_view text)
{
    if (text.empty())
        return false;
    for (const char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
            || c == '.' || c == '-';
        if (!ok)
            return false;
    }
    return text != "." && text != "..";
}

// The range leaves out the space, control characters and everything beyond ASCII. Where char is
// signed, bytes from 0x80 up are negative and fail the lower bound; where it is unsigned they fail
// the upper one.
bool printable_token(std::string_view text)
{
    if (text.empty() || text.size() > 1024)
        return false;
    for (const char c : text) {
        if (c < 0x21 || c > 0x7e)
            return false;
    }
    return true;
}

// An absent option gives the fallback, a bad one nullopt, so the caller can tell the two apart. 0
// is accepted and leaves the choice of port to the system.
std::optional<std::uint16_t> parse_port(const std::optional<std::string> &text, std::uint16_t fallback)
{
    if (!text)
        return fallback;
    const auto value = parse_u64(*text);
    if (!value || *value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

// A Fernet token records when it was made, so the current time goes in with each seal. The line
// end makes the body a text file of one line.
std::string seal_now(std::string_view plaintext, const std::string &key)
{
    return fernet_seal(plaintext, key, static_cast<std::uint64_t>(std::time(nullptr))) + "\n";
}

// The injectable faults. Each table is the one list of its modes: --help, the check of a given
// mode and the reply it makes all come from it.
template <typename Apply>
struct Fault
{
    std::string_view name;
    std::string_view effect;  // for --help
    Apply apply;
};

// A feed file's reply starts as the plaintext sealed with the key, delivered at once.
using FeedApply = void (*)(Reply &reply, const std::string &plaintext, const std::string &key);
// The address file's reply starts as the address and a line end.
using AddressApply = void (*)(Reply &reply);
// The sign-in replies start as the key for a known API key and 401 for any other.
using SignInApply = void (*)(Reply &granted, Reply &denied, const std::string &key);

// Each function gets a finished normal reply. Some replace it whole, some reseal other plaintext,
// and hang and slow change the delivery alone. The lambdas capture nothing, which lets them become
// plain function pointers in a constant table.
constexpr Fault<FeedApply> FEED_FAULTS[] = {
    {"404", "404 Not Found", [](Reply &r, const std::string &, const std::string &) { r = text_error(404); }},
    {"500", "500 Internal Server Error",
     [](Reply &r, const std::string &, const std::string &) { r = text_error(500); }},
    {"hang", "accept the connection and never answer",
     [](Reply &r, const std::string &, const std::string &) { hang(r); }},
    {"slow", "the token in 50 pieces over about 5 s",
     [](Reply &r, const std::string &, const std::string &) { slow(r); }},
    {"wrongkey", "a token sealed with another key",
     [](Reply &r, const std::string &plaintext, const std::string &) {
         // The new key is kept nowhere, so the token is well formed but the key from the sign-in
         // can't open it.
         r.body = seal_now(plaintext, fernet_generate_key());
     }},
    {"nonobject", "a token whose plaintext is a JSON array",
     [](Reply &r, const std::string &plaintext, const std::string &key) {
         // Brackets around the record make valid JSON of the wrong kind: {"a":1} becomes
         // [{"a":1}]. The right key is used, so decryption succeeds and the failure comes at the
         // next step.
         r.body = seal_now("[" + plaintext + "]", key);
     }},
    {"notjson", "a token whose plaintext is not JSON",
     [](Reply &r, const std::string &, const std::string &key) { r.body = seal_now("this is not JSON", key); }},
    {"html", "an HTML notice page with status 200",
     [](Reply &r, const std::string &, const std::string &) { r = html_reply(); }},
};

// These work on the plain address text, which isn't sealed, so no key is passed. The last entry
// still ends with a line end; its 64 letters are what remains once that is trimmed.
constexpr Fault<AddressApply> ADDRESS_FAULTS[] = {
    {"404", "404 Not Found", [](Reply &r) { r = text_error(404); }},
    {"500", "500 Internal Server Error", [](Reply &r) { r = text_error(500); }},
    {"hang", "accept the connection and never answer", [](Reply &r) { hang(r); }},
    {"slow", "the address in pieces over about 5 s", [](Reply &r) { slow(r); }},
    {"empty", "an empty file", [](Reply &r) { r.body.clear(); }},
    {"long", "64 letters, one more than an address may have", [](Reply &r) { r.body = std::string(64, 'a') + "\n"; }},
};

// Both replies are changed, because which of the two goes out is decided for each request by its
// API key. The 401 entry copies the refusal over the grant, so even the right key is refused.
constexpr Fault<SignInApply> SIGN_IN_FAULTS[] = {
    {"401", "refuse every API key", [](Reply &granted, Reply &denied, const std::string &) { granted = denied; }},
    {"500", "500 with a JSON error",
     [](Reply &granted, Reply &denied, const std::string &) {
         granted = denied = json_reply(500, R"({"error":"internal server error"})");
     }},
    {"hang", "accept the connection and never answer",
     [](Reply &granted, Reply &denied, const std::string &) {
         hang(granted);
         hang(denied);
     }},
    {"slow", "the usual answers in pieces over about 5 s",
     [](Reply &granted, Reply &denied, const std::string &) {
         slow(granted);
         slow(denied);
     }},
    {"html", "an HTML notice page with status 200",
     [](Reply &granted, Reply &denied, const std::string &) { granted = denied = html_reply(); }},
    {"empty-json", "200 with {}",
     [](Reply &granted, Reply &denied, const std::string &) { granted = denied = json_reply(200, "{}"); }},
    {"nokey", "200 with JSON that holds no decryption key",
     [](Reply &granted, Reply &denied, const std::string &) {
         granted = denied = json_reply(200, R"({"status":"ok"})");
     }},
    {"wrongkey", "200 with a key that opens nothing served",
     [](Reply &granted, Reply &denied, const std::string &) { granted = denied = key_reply(fernet_generate_key()); }},
    {"nonobject", "200 with a JSON array",
     [](Reply &granted, Reply &denied, const std::string &) { granted = denied = json_reply(200, "[]"); }},
};

// The values index FEED_FILES, the `touches` flags and the arrays in run_serve, so all of them
// keep this order. FEED_COUNT must stay last to be their size.
enum Feed : std::size_t { LATEST, HISTORY, FEED_COUNT };

// Each feed's file on the raw-file host, and its name in log lines.
struct FeedFile
{
    const char *name;
    const char *label;
};

// The name is the last segment of the feed's URL path.
constexpr FeedFile FEED_FILES[FEED_COUNT] = {
    {"vantrel_latest.json.enc", "latest record"},
    {"vantrel_history.json.enc", "history"},
};

// Which feed files --fault FEED=MODE touches.
struct FeedTarget
{
    std::string_view name;
    bool touches[FEED_COUNT];
};

// The last entry lets one option reach both files at once.
constexpr FeedTarget FEED_TARGETS[] = {
    {"latest", {true, false}},
    {"history", {false, true}},
    {"feeds", {true, true}},
};

// Works for any table whose items have a `name`. The pointer leads into the table itself, so it
// stays valid as long as the table does; no match gives nullptr.
template <typename Item, std::size_t N>
const Item *find_named(const Item (&table)[N], std::string_view name)
{
    for (const auto &item : table) {
        if (item.name == name)
            return &item;
    }
    return nullptr;
}

// Joins the names for messages and help, as in latest|history|feeds.
template <typename Item, std::size_t N>
std::string names_of(const Item (&table)[N])
{
    std::string names;
    for (const auto &item : table) {
        if (!names.empty())
            names += '|';
        names += item.name;
    }
    return names;
}

// The fault a mode names: nullptr for an empty mode, which scripts pass for "none"; false with a
// message naming every mode of the table for a mode it does not have.
template <typename Apply, std::size_t N>
bool choose_fault(const Fault<Apply> (&table)[N], const std::string &mode, std::string_view option,
                  const Fault<Apply> *&chosen, std::string &error)
{
    // A null `chosen` with a true result means no fault was asked for. The result, not the
    // pointer, tells whether the mode was valid.
    chosen = mode.empty() ? nullptr : find_named(table, mode);
    if (mode.empty() || chosen)
        return true;
    error = "unknown " + std::string(option) + " '" + mode + "' (" + names_of(table) + ")";
    return false;
}

template <typename Apply, std::size_t N>
std::string describe_faults(const std::string &heading, const Fault<Apply> (&table)[N])
{
    std::string text = heading + ":\n";
    for (const auto &fault : table) {
        std::string name(fault.name);
        // Pads the name to a column of 12. resize would also cut a longer name; the longest in the
        // tables, empty-json, has 10 characters.
        name.resize(12, ' ');
        text += "  " + name + std::string(fault.effect) + "\n";
    }
    return text;
}

// Takes the scheme in any letter case and ignores blanks around the key, so "bearer  abc " matches
// the key abc. An absent or short header fails the length test before any character is read.
bool bearer_matches(const std::string &header, const std::string &api_key)
{
    constexpr std::string_view scheme = "bearer ";
    if (header.size() < scheme.size())
        return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(header[i])) != scheme[i])
            return false;
    }
    const std::string_view given = trim_ascii(std::string_view(header).substr(scheme.size()));
    // The lengths are compared first because CRYPTO_memcmp reads the same number of bytes from
    // both sides. It takes the same time wherever the first difference lies, so timing doesn't
    // show how much of a key was right.
    return given.size() == api_key.size() && CRYPTO_memcmp(given.data(), api_key.data(), api_key.size()) == 0;
}

// Answers one request for either server. On both, a known path with the wrong method gives 405;
// the sign-in server looks at the path first, the file host at the method first, so a POST to an
// unknown file is 405, not 404.
Reply route(const Routes &routes, bool auth_server, const Request &request)
{
    const std::string path = request.path();
    if (auth_server) {
        if (path != AUTH_PATH)
            return json_reply(404, R"({"error":"not found"})");
        if (request.method != "POST")
            return json_reply(405, R"({"error":"method not allowed"})");
        // The prepared replies are copied, so a request can't alter what the next one gets.
        return bearer_matches(request.header("authorization"), routes.api_key) ? routes.auth_granted
                                                                               : routes.auth_denied;
    }
    if (request.method != "GET" && request.method != "HEAD")
        return text_error(405);
    const auto it = routes.files.find(path);
    if (it == routes.files.end())
        return text_error(404);
    return it->second->answer(request);
}

// One line per request: what was asked and how it is answered.
void log_request(bool tls, const Request &request, const Reply &reply)
{
    // Gives lines such as "https GET /x -> 200", with "hang" in place of a status when no answer
    // is sent. Headers are left out, and with them the API key a sign-in carries.
    std::string line = (tls ? "https " : "http  ") + request.method + " " + request.path() + " -> ";
    line += reply.mode == Reply::Mode::Silent ? std::string("hang") : std::to_string(reply.status);
    if (reply.mode == Reply::Mode::Drip)
        line += " (slow)";
    log_line(line);
}

// A null `tls` means plain HTTP. The handler keeps a reference to `routes`, which must therefore
// outlive the returned server. Failures come back as nullptr with `error` set.
std::unique_ptr<loopback::Server> start_server(const Routes &routes, std::uint16_t port,
                                               const loopback::TlsIdentity *tls, bool auth_server, std::string &error)
{
    try {
        return loopback::Server::start(
            port, tls,
            [&routes, tls, auth_server](const Request &request) {
                Reply reply = route(routes, auth_server, request);
                if (!routes.quiet)
                    log_request(tls != nullptr, request, reply);
                return reply;
            },
            loopback::Server::Limits{}, error);
    } catch (const std::exception &e) {
        // An exception is turned into the same nullptr and message, so the caller has a single
        // failure path.
        error = std::string("cannot start serving: ") + e.what();
        return nullptr;
    }
}

// SIGINT and SIGTERM trigger this; the main thread waits for it.
std::atomic<const loopback::StopSignal *> g_stop_signal{nullptr};

static_assert(std::atomic<const loopback::StopSignal *>::is_always_lock_free,
              "the signal handler needs a lock-free pointer");

// Runs in signal context, where locks, allocation and stdio are off limits. It loads a lock-free
// pointer and triggers the signal object, leaving the real shutdown to the main thread.
extern "C" void on_stop_signal(int)
{
    // Null before installation and again once run_serve lets go of the signal object; a signal at
    // such a time does nothing here.
    if (const auto *signal = g_stop_signal.load())
        signal->trigger();
}

// Points SIGINT and SIGTERM at the stop signal and ignores SIGPIPE. `signal` must live until
// g_stop_signal is cleared, as the handlers stay installed.
bool install_stop_handlers(const loopback::StopSignal &signal, std::string &error)
{
    // Stored before the handlers go in; the other way round, a Ctrl-C in between would find a null
    // pointer and be lost.
    g_stop_signal.store(&signal);
    struct sigaction sa
    {
    };
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    struct sigaction ignore
    {
    };
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // A peer that goes away mid-write must give an error, not end the process.
    if (::sigaction(SIGINT, &sa, nullptr) != 0 || ::sigaction(SIGTERM, &sa, nullptr) != 0
        || ::sigaction(SIGPIPE, &ignore, nullptr) != 0) {
        error = std::string("cannot install signal handlers: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// Returns once the signal comes; meanwhile calls `tick` every `every`, when given.
void run_until(const loopback::StopSignal &signal, std::optional<std::chrono::seconds> every,
               const std::function<void()> &tick)
{
    using Clock = std::chrono::steady_clock;
    // The steady clock keeps the intervals even when the system time is changed. Without an
    // interval this value isn't used.
    auto next = Clock::now() + every.value_or(std::chrono::seconds(0));
    for (;;) {
        // -1 makes poll wait without limit, which is right when there is nothing to publish.
        int timeout = -1;
        if (every) {
            // Rounded up, since cutting 0.4 ms down to 0 would make the loop spin until the time
            // is reached. An overdue tick gives a negative rest, which poll would take as no
            // limit, hence the floor of 0. The longest interval, 86400 s, is 86,400,000 ms and
            // fits an int.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
            timeout = static_cast<int>(std::max<long long>(left, 0));
        }
        pollfd pfd{signal.fd(), POLLIN, 0};
        // A negative result, as when a signal interrupts the wait, falls through both tests and
        // polls again. If that signal was a stop request, the next poll finds the descriptor
        // readable.
        const int n = ::poll(&pfd, 1, timeout);
        if (n > 0)
            return;
        if (n == 0 && every && Clock::now() >= next) {
            // Due times stay on the original grid. With an interval of 10 s, a tick due at 100
            // that ends at 125 sets the next one to 130 and skips 110 and 120.
            tick();
            while (next <= Clock::now())  // a tick that took longer than the interval is not caught up
                next += *every;
        }
    }
}

// The single description of the command, used for parsing and for help. The option names must
// match the strings run_serve looks up. Limits and mode names are taken from the constants and
// tables, so a new fault shows up in the help without a change here.
CommandSpec serve_command()
{
    return CommandSpec{
        "serve",
        "[options]",
        "Runs the local service simulator on 127.0.0.1 only: an HTTPS raw-file host with its own certificate "
        "authority, serving the address file and both sealed feed files, and the sign-in server that answers "
        "a "
        "known API key with the decryption key. Runs until Ctrl-C or SIGTERM.",
        {
            {"port", "N", "Raw-file host (HTTPS) port, default 8443 (0: any free port)."},
            {"auth-port", "N", "Sign-in server port, default 8080 (0: any free port)."},
            {"auth-tls", "", "Serve the sign-in over HTTPS too, with the raw-file host's CA."},
            {"ca-out", "FILE", "Write the simulator's CA certificate (PEM) there."},
            {"ready-file", "FILE", "Write \"ok\" there once both ports listen; removed at exit."},
            {"api-key", "TEXT", std::string("The API key the sign-in accepts, default ") + DEMO_API_KEY + "."},
            {"api-key-file", "FILE", "Read that API key from a file instead."},
            {"key-file", "FILE", "Decryption key to hand out and seal with (default: a new one)."},
            {"seed", "S", "Seed of the generated sample data (default: a new one)."},
            {"days", "N", "Days of generated sample data, 1 to " + std::to_string(SAMPLE_MAX_DAYS) + " (default 30)."},
            {"end", "YYYY-MM-DD", "Date of the newest generated record (default: today)."},
            {"publish-every", "SECONDS",
             "Every SECONDS (1 to " + std::to_string(PUBLISH_EVERY_MAX)
                 + "), add the next day's generated record to the history and make it the latest record "
                   "(generated data only)."},
            {"data-dir", "DIR",
             "Serve DIR/vantrel_latest.json and DIR/vantrel_history.json, re-read when they change."},
            {"latest-file", "FILE", "Serve this plaintext as the latest record, re-read when it changes."},
            {"history-file", "FILE", "Serve this plaintext as the history document, re-read when it changes."},
            {"account", "NAME", "First path segment (default: this build's account)."},
            {"gist-id", "ID", "Feed gist segment (default: this build's)."},
            {"ip-gist-id", "ID", "Address-file gist segment (default: this build's)."},
            {"server-ip", "TEXT", "Content of server_ip.txt, default 127.0.0.1."},
            {"fault", "FEED=MODE",
             "Fault for a feed file, repeatable: FEED " + names_of(FEED_TARGETS)
                 + " (feeds: both), MODE one of the feed faults below."},
            {"fault-ip", "MODE", "Fault for the address file, one of the address-file faults below."},
            {"fault-auth", "MODE", "Fault for the sign-in, one of the sign-in faults below."},
            {"quiet", "", "No line per request."},
        },
        describe_faults("Feed faults (--fault FEED=MODE)", FEED_FAULTS) + "\n"
            + describe_faults("Address-file faults (--fault-ip MODE)", ADDRESS_FAULTS) + "\n"
            + describe_faults("Sign-in faults (--fault-auth MODE)", SIGN_IN_FAULTS) + "\n"
            + wrap_text("Publishing: every 200 answer of the raw-file host carries an ETag and a Last-Modified "
                        "date (the data file's modification time, else when the content was generated), and "
                        "a GET whose If-None-Match or If-Modified-Since shows the client has that content gets "
                        "304 Not Modified, except under a fault. A data file is checked on every request for "
                        "it: once changed (write a new file and rename it into place), its new content is "
                        "served; a file that cannot be read or is not JSON leaves the last good content "
                        "served.")
            + "\n\nExit status: 0 after Ctrl-C or SIGTERM; 2 on a bad option, or when a port or a\n"
              "file cannot be opened.\n"};
}

}  // namespace

// Checks everything about the options before a port is opened. Declaration order matters: the
// servers are declared after the routes, key, certificate and stop signal they rely on, so on any
// return they are destroyed first, while those still exist.
int run_serve(std::span<char *const> args)
{
    // Reports a message under this command's name and gives the exit status to return.
    const auto fail = [](const std::string &message) { return complain("serve", message); };
    int status = EXIT_OK;
    const auto opts = parse_command(serve_command(), args, status);
    if (!opts)
        return status;
    std::string error;

    const auto file_port = parse_port(opts->value("port"), DEFAULT_FILE_PORT);
    const auto auth_port = parse_port(opts->value("auth-port"), DEFAULT_AUTH_PORT);
    if (!file_port || !auth_port)
        return fail("a port is a number from 0 to 65535");

    // Each segment can be replaced on its own; the rest keep the build's values, so by default the
    // paths are those the build was set up for.
    const std::string account = opts->value("account").value_or(VANTREL_FEED_ACCOUNT);
    const std::string gist_id = opts->value("gist-id").value_or(VANTREL_FEED_GIST_ID);
    const std::string ip_gist_id = opts->value("ip-gist-id").value_or(VANTREL_FEED_IP_GIST_ID);
    if (!plain_segment(account) || !plain_segment(gist_id) || !plain_segment(ip_gist_id))
        return fail("account and gist ids must be single path segments of letters, digits, '_', '.', '-'");

    Routes routes;
    routes.quiet = opts->has("quiet");
    if (opts->has("api-key") && opts->has("api-key-file"))
        return fail("give --api-key or --api-key-file, not both");
    // Decides what the banner shows: a key read from a file is named by its path, while one from
    // the command line or the default is printed itself.
    bool api_key_from_file = false;
    if (const auto path = opts->value("api-key-file")) {
        const auto text = read_file(*path, 4096, error);
        if (!text)
            return fail(error);
        // Trimmed so that the line end an editor leaves in the file doesn't become part of the
        // key.
        routes.api_key = std::string(trim_ascii(*text));
        api_key_from_file = true;
    } else {
        routes.api_key = opts->value("api-key").value_or(DEMO_API_KEY);
    }
    // Checked after both sources have been read. A key with blanks at its ends could not match,
    // because bearer_matches trims what the client sends.
    if (!printable_token(routes.api_key))
        return fail("the API key must be 1 to 1024 printable ASCII characters without blanks");

    // The renderers of the feed files hold a reference to this string, so it must not change or go
    // away while files are served.
    std::string key;
    if (const auto path = opts->value("key-file")) {
        const auto read = read_key_file(*path, error);
        if (!read)
            return fail(error);
        key = *read;
    } else {
        key = fernet_generate_key();
    }

    // Left empty without the option, which makes Sample draw a random seed.
    std::optional<std::uint64_t> seed;
    if (const auto text = opts->value("seed")) {
        seed = parse_u64(*text);
        if (!seed)
            return fail("--seed takes a whole number from 0 to 2^64-1");
    }
    int days = 30;
    if (const auto text = opts->value("days")) {
        const auto value = parse_u64(*text);
        // The range is tested on the 64-bit value, before the cast to int could cut a huge number
        // down to one that looks valid.
        if (!value || *value < 1 || *value > SAMPLE_MAX_DAYS)
            return fail("--days takes a whole number from 1 to " + std::to_string(SAMPLE_MAX_DAYS));
        days = static_cast<int>(*value);
    }
    auto end = local_today();
    if (const auto text = opts->value("end")) {
        const auto date = parse_date(*text);
        if (!date)
            return fail("--end takes a date as YYYY-MM-DD, from 1000-01-01 to 9999-12-31");
        end = *date;
    }

    auto latest_path = opts->value("latest-file");
    auto history_path = opts->value("history-file");
    if (const auto dir = opts->value("data-dir")) {
        if (latest_path || history_path)
            return fail("give --data-dir or --latest-file/--history-file, not both");
        // From here on --data-dir is no different from giving the two file options.
        latest_path = *dir + "/vantrel_latest.json";
        history_path = *dir + "/vantrel_history.json";
    }
    std::optional<std::chrono::seconds> publish_every;
    if (const auto text = opts->value("publish-every")) {
        const auto value = parse_u64(*text);
        if (!value || *value < 1 || *value > PUBLISH_EVERY_MAX)
            return fail("--publish-every takes a whole number of seconds from 1 to "
                        + std::to_string(PUBLISH_EVERY_MAX));
        // Publishing adds to the generated sample, and the tick below uses it without a check.
        // Ruling out both paths makes sure that a sample exists.
        if (latest_path || history_path)
            return fail(
                "--publish-every adds generated records: leave out --data-dir, --latest-file and --history-file");
        publish_every = std::chrono::seconds(*value);
    }

    // The fault of each feed file; a later --fault for the same file wins.
    const Fault<FeedApply> *feed_faults[FEED_COUNT] = {};
    // The options are applied in turn. feeds=slow followed by latest=404 leaves the history slow
    // and the latest record at 404, and a later "latest=" removes its fault again.
    for (const auto &option : opts->all("fault")) {
        const auto eq = option.find('=');
        // The name is cut out after the check for a missing '=', and the substr below relies on
        // the same check, as the null target returns first.
        const FeedTarget *target = eq == std::string::npos ? nullptr : find_named(FEED_TARGETS, option.substr(0, eq));
        if (!target)
            return fail("--fault takes FEED=MODE with FEED one of " + names_of(FEED_TARGETS));
        const Fault<FeedApply> *fault = nullptr;
        if (!choose_fault(FEED_FAULTS, option.substr(eq + 1), "feed fault", fault, error))
            return fail(error);
        for (std::size_t feed = 0; feed < FEED_COUNT; ++feed) {
            if (target->touches[feed])
                feed_faults[feed] = fault;
        }
    }
    const Fault<AddressApply> *address_fault = nullptr;
    if (!choose_fault(ADDRESS_FAULTS, opts->value("fault-ip").value_or(""), "--fault-ip", address_fault, error))
        return fail(error);

    // The normal replies come first, because some sign-in faults change or copy them instead of
    // making their own.
    routes.auth_granted = key_reply(key);
    routes.auth_denied = json_reply(401, R"({"error":"invalid API key"})");
    const Fault<SignInApply> *sign_in_fault = nullptr;
    if (!choose_fault(SIGN_IN_FAULTS, opts->value("fault-auth").value_or(""), "--fault-auth", sign_in_fault, error))
        return fail(error);
    // Applied once at startup, unlike the feed faults, which run inside a renderer. A wrong key is
    // therefore the same for the whole run.
    if (sign_in_fault)
        sign_in_fault->apply(routes.auth_granted, routes.auth_denied, key);

    // Generated content counts as published when the simulator starts.
    const std::time_t started = std::time(nullptr);
    // Needed as soon as one of the two files isn't read from disk; the other may still come from a
    // path. With both paths given it stays null.
    std::unique_ptr<Sample> sample;
    if (!latest_path || !history_path)
        sample = std::make_unique<Sample>(days, seed, end);
    // Gives /ACCOUNT/GIST/raw/FILE. It is used for the route and for the banner, so the printed
    // address and the served one can't differ.
    const auto url_path = [&](Feed feed) { return "/" + account + "/" + gist_id + "/raw/" + FEED_FILES[feed].name; };
    // Plain pointers for publishing later; routes.files owns the objects. Moving a unique_ptr into
    // the map doesn't move the HostedFile, so these stay valid.
    HostedFile *feeds[FEED_COUNT] = {};
    const std::optional<std::string> feed_paths[FEED_COUNT] = {latest_path, history_path};
    for (const Feed feed : {LATEST, HISTORY}) {
        const Fault<FeedApply> *fault = feed_faults[feed];
        // The renderer seals the plaintext as usual and then lets the fault change the result.
        // `fault` is captured by value because it is a local of this loop; it points into a static
        // table.
        auto file = std::make_unique<HostedFile>(
            FEED_FILES[feed].label,
            [&key, fault](const std::string &plaintext) {
                Reply reply = make_reply(200, "text/plain; charset=utf-8", seal_now(plaintext, key));
                if (fault)
                    fault->apply(reply, plaintext, key);
                return reply;
            },
            fault != nullptr, log_line);
        // At startup an unreadable file ends the command, whereas the same trouble later on leaves
        // the last good content in place.
        if (feed_paths[feed] && !file->follow(*feed_paths[feed], error))
            return fail(error);
        if (!feed_paths[feed])
            file->publish(feed == LATEST ? sample->latest_json() : sample->history_json(), started);
        feeds[feed] = file.get();
        routes.files.emplace(url_path(feed), std::move(file));
    }
    // Built like the feed files but neither sealed nor republished: its content is set once,
    // below, for the whole run.
    auto address = std::make_unique<HostedFile>(
        "address file",
        [address_fault](const std::string &text) {
            Reply reply = make_reply(200, "text/plain; charset=utf-8", text);
            if (address_fault)
                address_fault->apply(reply);
            return reply;
        },
        address_fault != nullptr, log_line);
    address->publish(opts->value("server-ip").value_or("127.0.0.1") + "\n", started);
    const std::string ip_path = "/" + account + "/" + ip_gist_id + "/raw/server_ip.txt";
    // The three file names differ, so the paths stay distinct even if both gist ids are the same.
    routes.files.emplace(ip_path, std::move(address));

    const auto ready_file = opts->value("ready-file");
    if (ready_file)
        ::unlink(ready_file->c_str());  // a stale "ok" from an earlier run must not be taken as ours

    const auto tls = loopback::TlsIdentity::create("Vantrel feed simulator", error);
    if (!tls)
        return fail(error);
    const auto ca_out = opts->value("ca-out");
    // Written before the servers start and well before the ready file, so a script that waits for
    // the ready file finds the certificate in place.
    if (ca_out && !write_file_atomic(*ca_out, tls->ca_pem(), 0644, error))
        return fail(error);

    // An optional, so that construction can be tried inside the block while the object lives on
    // after it.
    std::optional<loopback::StopSignal> stop_signal;
    try {
        stop_signal.emplace();
    } catch (const std::exception &e) {
        return fail(e.what());
    }
    if (!install_stop_handlers(*stop_signal, error))
        return fail(error);
    // The handler must never see the signal object after it is gone.
    struct ForgetSignal
    {
        // Declared after the stop signal, so it is destroyed first and clears the pointer while
        // the object still exists, on early returns too.
        ~ForgetSignal() { g_stop_signal.store(nullptr); }
    } forget_signal;
    const bool auth_tls = opts->has("auth-tls");
    // The servers answer from here on; the ready file below tells scripts when to ask.
    auto file_server = start_server(routes, *file_port, tls.get(), false, error);
    // The second server is tried once the first is up. If the first failed, `error` still holds
    // its message and the test below reports it.
    auto auth_server =
        file_server ? start_server(routes, *auth_port, auth_tls ? tls.get() : nullptr, true, error) : nullptr;
    if (!auth_server)
        return fail(error);
    // The port is asked of the server, since a requested 0 has become a real number by now.
    const std::string host = "https://127.0.0.1:" + std::to_string(file_server->port());
    const std::string auth_url =
        std::string(auth_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(auth_server->port()) + AUTH_PATH;

    std::string banner = "vantrel-feed serve: listening on 127.0.0.1 only\n";
    banner += "  address file   " + host + ip_path + "\n";
    banner += "  latest record  " + host + url_path(LATEST) + "\n";
    banner += "  history        " + host + url_path(HISTORY) + "\n";
    banner += "  sign-in        POST " + auth_url + "\n";
    banner += "  CA certificate " + (ca_out ? *ca_out : std::string("(not written: use --ca-out FILE)")) + "\n";
    if (api_key_from_file)
        banner += "  API key        from " + *opts->value("api-key-file") + "\n";
    else
        banner += "  demo API key   " + routes.api_key + "\n";
    for (const auto &fault : opts->all("fault"))
        banner += "  fault          " + fault + "\n";
    if (const auto mode = opts->value("fault-ip"))
        banner += "  fault          address file " + *mode + "\n";
    if (const auto mode = opts->value("fault-auth"))
        banner += "  fault          sign-in " + *mode + "\n";
    if (publish_every)
        banner += "  new record     every " + std::to_string(publish_every->count()) + " s\n";
    // One call for the whole banner, so request lines from clients that are already connecting
    // can't land in the middle of it.
    log_line(banner + "  stop with Ctrl-C or SIGTERM");

    // Both ports are open at this point, which is what the file promises to a waiting script.
    if (ready_file && !write_file_atomic(*ready_file, "ok\n", 0644, error))
        return fail(error);
    // The tick runs on the main thread, the one place where the sample is used after startup, so
    // the sample needs no lock. Without an interval it isn't called, and a null sample does no
    // harm.
    run_until(*stop_signal, publish_every, [&sample, &feeds] {
        sample->add_day();
        const std::time_t now = std::time(nullptr);
        // History first: a client that sees the new latest record finds its day in the history.
        feeds[HISTORY]->publish(sample->history_json(), now);
        // Shares its time with the history, so both files show the same publication date. Its text
        // comes from the line cached while the history was built.
        feeds[LATEST]->publish(sample->latest_json(), now);
        log_line("published " + date_text(sample->newest()) + " as the latest record and the history's newest day");
    });
    // Every open connection is woken and closed before the simulator says it has stopped.
    auth_server.reset();
    file_server.reset();

    // Removed after both servers are gone, so the file doesn't vanish while requests are still
    // being answered.
    if (ready_file)
        ::unlink(ready_file->c_str());
    log_line("vantrel-feed serve: stopped");
    return EXIT_OK;
}

}  // namespace vantrel::feedtool
