#include "serve.h"

#include "cli.h"
#include "net.h"
#include "sample.h"
#include "tls.h"

#include "service/fernet.h"

#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#ifndef VANTREL_FEED_ACCOUNT
#error "VANTREL_FEED_ACCOUNT must come from the build"
#endif

namespace vantrel::feedtool {

namespace {

constexpr std::uint16_t DEFAULT_FILE_PORT = 8443;
constexpr std::uint16_t DEFAULT_AUTH_PORT = 8080;
constexpr std::size_t MAX_CONNECTIONS = 64;
constexpr std::size_t DATA_FILE_LIMIT = 64 * 1024 * 1024;
constexpr auto REQUEST_TIME = std::chrono::seconds(10);
constexpr auto RESPONSE_TIME = std::chrono::seconds(30);
constexpr auto HANG_LIMIT = std::chrono::minutes(30);
constexpr std::size_t SLOW_PIECES = 50;
constexpr auto SLOW_PAUSE = std::chrono::milliseconds(100);
constexpr const char AUTH_PATH[] = "/api/vantrel/auth";

constexpr const char HTML_PAGE[] =
    "<!DOCTYPE html>\n<html><head><title>Service notice</title></head>\n"
    "<body><h1>Temporarily unavailable</h1><p>Please try again later.</p></body></html>\n";

enum class Delivery { Normal, Hang, Slow };

struct Reply
{
    int status = 200;
    std::string content_type = "text/plain; charset=utf-8";
    std::string body;
    Delivery delivery = Delivery::Normal;
};

Reply make_reply(int status, std::string content_type, std::string body)
{
    return Reply{status, std::move(content_type), std::move(body), Delivery::Normal};
}

Reply text_error(int status)
{
    return make_reply(status, "text/plain; charset=utf-8", std::to_string(status) + ": " + status_text(status));
}

Reply json_reply(int status, const nlohmann::ordered_json &value)
{
    return make_reply(status, "application/json", value.dump());
}

Reply html_reply()
{
    return make_reply(200, "text/html; charset=utf-8", HTML_PAGE);
}

struct Routes
{
    std::map<std::string, Reply, std::less<>> files;  // path on the raw-file host
    Reply auth_granted;
    Reply auth_denied;
    std::string api_key;
    bool quiet = false;
};

std::mutex g_log_mutex;

void log_line(const std::string &line)
{
    const std::lock_guard lock(g_log_mutex);
    std::fprintf(stderr, "%s\n", line.c_str());
}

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

std::optional<std::uint16_t> parse_port(const std::optional<std::string> &text, std::uint16_t fallback)
{
    if (!text)
        return fallback;
    const auto value = parse_u64(*text);
    if (!value || *value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

std::string seal_now(std::string_view plaintext, const std::string &key)
{
    return fernet_seal(plaintext, key, static_cast<std::uint64_t>(std::time(nullptr))) + "\n";
}

// Applies a named fault to a feed file's reply; false for an unknown name.
bool feed_reply(const std::string &mode, const std::string &plaintext, const std::string &key, Reply &out)
{
    out = make_reply(200, "text/plain; charset=utf-8", {});
    if (mode.empty() || mode == "slow") {
        out.body = seal_now(plaintext, key);
        out.delivery = mode.empty() ? Delivery::Normal : Delivery::Slow;
    } else if (mode == "404" || mode == "500") {
        out = text_error(std::stoi(mode));
    } else if (mode == "hang") {
        out.delivery = Delivery::Hang;
    } else if (mode == "wrongkey") {
        out.body = seal_now(plaintext, fernet_generate_key());
    } else if (mode == "nonobject") {
        out.body = seal_now("[" + plaintext + "]", key);
    } else if (mode == "notjson") {
        out.body = seal_now("this is not JSON", key);
    } else if (mode == "html") {
        out = html_reply();
    } else {
        return false;
    }
    return true;
}

bool ip_reply(const std::string &mode, const std::string &address, Reply &out)
{
    out = make_reply(200, "text/plain; charset=utf-8", address + "\n");
    if (mode.empty()) {
    } else if (mode == "slow") {
        out.delivery = Delivery::Slow;
    } else if (mode == "404" || mode == "500") {
        out = text_error(std::stoi(mode));
    } else if (mode == "hang") {
        out.delivery = Delivery::Hang;
    } else if (mode == "empty") {
        out.body.clear();
    } else if (mode == "long") {
        out.body = std::string(64, 'a') + "\n";  // one character more than an address may have
    } else {
        return false;
    }
    return true;
}

bool auth_replies(const std::string &mode, const std::string &key, Reply &granted, Reply &denied)
{
    granted = json_reply(200, {{"decrypt_key", key}});
    denied = json_reply(401, {{"error", "invalid API key"}});
    if (mode.empty()) {
        return true;
    }
    Reply both;
    if (mode == "slow") {
        granted.delivery = Delivery::Slow;
        denied.delivery = Delivery::Slow;
        return true;
    } else if (mode == "401") {
        both = denied;
    } else if (mode == "500") {
        both = json_reply(500, {{"error", "internal server error"}});
    } else if (mode == "hang") {
        both.delivery = Delivery::Hang;
    } else if (mode == "html") {
        both = html_reply();
    } else if (mode == "empty-json") {
        both = json_reply(200, nlohmann::ordered_json::object());
    } else if (mode == "nokey") {
        both = json_reply(200, {{"status", "ok"}});
    } else if (mode == "wrongkey") {
        both = json_reply(200, {{"decrypt_key", fernet_generate_key()}});
    } else if (mode == "nonobject") {
        both = json_reply(200, nlohmann::ordered_json::array());
    } else {
        return false;
    }
    granted = both;
    denied = both;
    return true;
}

bool bearer_matches(const std::optional<std::string> &header, const std::string &api_key)
{
    constexpr std::string_view scheme = "bearer ";
    if (!header || header->size() < scheme.size())
        return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>((*header)[i])) != scheme[i])
            return false;
    }
    const std::string_view given = trim_ascii(std::string_view(*header).substr(scheme.size()));
    return given.size() == api_key.size() && CRYPTO_memcmp(given.data(), api_key.data(), api_key.size()) == 0;
}

void deliver(Stream &stream, const Reply &reply, bool head_only)
{
    if (reply.delivery == Delivery::Hang) {
        stream.hold_until_peer_closes(Clock::now() + HANG_LIMIT);
        return;
    }
    const std::string head = response_head(reply.status, reply.content_type, reply.body.size());
    const std::string_view body = head_only ? std::string_view() : std::string_view(reply.body);
    if (reply.delivery == Delivery::Normal) {
        if (stream.write_all(head + std::string(body), Clock::now() + RESPONSE_TIME))
            stream.finish();
        return;
    }
    if (!stream.write_all(head, Clock::now() + RESPONSE_TIME))
        return;
    const std::size_t piece = std::max<std::size_t>(1, (body.size() + SLOW_PIECES - 1) / SLOW_PIECES);
    for (std::size_t at = 0; at < body.size(); at += piece) {
        if (at > 0 && !pause_for(SLOW_PAUSE))
            return;
        if (!stream.write_all(body.substr(at, piece), Clock::now() + RESPONSE_TIME))
            return;
    }
    stream.finish();
}

const Reply &route(const Routes &routes, bool auth_server, const Request &request, Reply &scratch)
{
    const std::string path = request.path();
    if (auth_server) {
        if (path != AUTH_PATH) {
            scratch = json_reply(404, {{"error", "not found"}});
            return scratch;
        }
        if (request.method != "POST") {
            scratch = json_reply(405, {{"error", "method not allowed"}});
            return scratch;
        }
        return bearer_matches(request.header("Authorization"), routes.api_key) ? routes.auth_granted
                                                                               : routes.auth_denied;
    }
    if (request.method != "GET" && request.method != "HEAD") {
        scratch = text_error(405);
        return scratch;
    }
    const auto it = routes.files.find(path);
    if (it == routes.files.end()) {
        scratch = text_error(404);
        return scratch;
    }
    return it->second;
}

void serve_connection(const Routes &routes, SSL_CTX *tls, bool auth_server, int fd)
{
    SSL *ssl = nullptr;
    if (tls) {
        ssl = SSL_new(tls);
        if (!ssl || SSL_set_fd(ssl, fd) != 1) {
            SSL_free(ssl);
            ::close(fd);
            return;
        }
    }
    Stream stream(fd, ssl);
    const auto deadline = Clock::now() + REQUEST_TIME;
    if (!stream.handshake(deadline))
        return;
    std::string problem;
    const auto request = read_request(stream, deadline, problem);
    if (!request) {
        if (problem.starts_with("not an HTTP") || problem.starts_with("malformed") || problem.ends_with("too large"))
            deliver(stream, text_error(400), false);
        return;
    }
    Reply scratch;
    const Reply &reply = route(routes, auth_server, *request, scratch);
    if (!routes.quiet) {
        std::string line = (tls ? "https " : "http  ") + request->method + " " + request->path() + " -> ";
        line += reply.delivery == Delivery::Hang ? std::string("hang") : std::to_string(reply.status);
        if (reply.delivery == Delivery::Slow)
            line += " (slow)";
        log_line(line);
    }
    deliver(stream, reply, request->method == "HEAD");
}

struct Worker
{
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
};

void reap(std::list<Worker> &workers, bool all)
{
    for (auto it = workers.begin(); it != workers.end();) {
        if (all || it->done->load()) {
            it->thread.join();
            it = workers.erase(it);
        } else {
            ++it;
        }
    }
}

// The raw-file host always speaks TLS; the sign-in server only when `auth_tls` is given.
void accept_loop(const Routes &routes, SSL_CTX *tls, SSL_CTX *auth_tls, int file_fd, int auth_fd)
{
    std::list<Worker> workers;
    pollfd fds[3] = {{file_fd, POLLIN, 0}, {auth_fd, POLLIN, 0}, {stop_wakeup_fd(), POLLIN, 0}};
    while (!stop_requested()) {
        const int n = ::poll(fds, 3, 500);
        reap(workers, false);
        if (n <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            for (;;) {
                const int fd = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0)
                    break;
                if (workers.size() >= MAX_CONNECTIONS) {
                    ::close(fd);  // over the cap: refuse rather than queue without bound
                    continue;
                }
                auto done = std::make_shared<std::atomic<bool>>(false);
                const bool auth_server = i == 1;
                SSL_CTX *ctx = auth_server ? auth_tls : tls;
                workers.push_back(Worker{std::thread([&routes, ctx, auth_server, fd, done] {
                                             serve_connection(routes, ctx, auth_server, fd);
                                             done->store(true);
                                         }),
                                         done});
            }
        }
    }
    reap(workers, true);
}

std::optional<std::string> load_plaintext(const std::optional<std::string> &path, const std::string &generated,
                                          std::string &error)
{
    if (!path)
        return generated;
    return read_file(*path, DATA_FILE_LIMIT, error);
}

void print_help()
{
    std::fprintf(stderr, "%s",
                 "usage: vantrel-feed serve [options]\n"
                 "  --port N              raw-file host (HTTPS) port, default 8443 (0: any free port)\n"
                 "  --auth-port N         sign-in server (HTTP) port, default 8080 (0: any free port)\n"
                 "  --auth-tls            serve the sign-in over HTTPS too, with the raw-file host's CA\n"
                 "  --ca-out FILE         write the simulator's CA certificate (PEM) there\n"
                 "  --ready-file FILE     write \"ok\" there once both ports listen; removed at exit\n"
                 "  --api-key TEXT        the API key the sign-in accepts, default vantrel-demo-key\n"
                 "  --api-key-file FILE   read that API key from a file instead\n"
                 "  --key-file FILE       decryption key to hand out and seal with (default: a new one)\n"
                 "  --seed S  --days N    generated sample data (default: random seed, 30 days)\n"
                 "  --data-dir DIR        serve DIR/vantrel_latest.json and DIR/vantrel_history.json\n"
                 "  --latest-file FILE    serve this plaintext as the latest record\n"
                 "  --history-file FILE   serve this plaintext as the history document\n"
                 "  --account NAME  --gist-id ID  --ip-gist-id ID   path segments (build defaults)\n"
                 "  --server-ip TEXT      content of server_ip.txt, default 127.0.0.1\n"
                 "  --fault FEED=MODE     FEED latest|history|feeds; MODE 404|500|hang|slow|wrongkey|\n"
                 "                        nonobject|notjson|html\n"
                 "  --fault-ip MODE       404|500|hang|slow|empty|long\n"
                 "  --fault-auth MODE     401|500|hang|slow|html|empty-json|nokey|wrongkey|nonobject\n"
                 "  --quiet               no line per request\n");
}

}  // namespace

int run_serve(std::span<char *const> args)
{
    static constexpr std::string_view value_options[] = {
        "port", "auth-port", "ca-out", "ready-file", "api-key", "api-key-file", "key-file", "seed", "days",
        "data-dir", "latest-file", "history-file", "account", "gist-id", "ip-gist-id", "server-ip",
        "fault", "fault-ip", "fault-auth"};
    static constexpr std::string_view flag_options[] = {"quiet", "auth-tls", "help"};
    std::string error;
    const auto opts = parse_args(args, value_options, flag_options, error);
    if (!opts) {
        std::fprintf(stderr, "vantrel-feed serve: %s\n", error.c_str());
        print_help();
        return EXIT_ERROR;
    }
    if (opts->has("help")) {
        print_help();
        return EXIT_OK;
    }
    const auto fail = [](const std::string &message) {
        std::fprintf(stderr, "vantrel-feed serve: %s\n", message.c_str());
        return EXIT_ERROR;
    };

    const auto file_port = parse_port(opts->value("port"), DEFAULT_FILE_PORT);
    const auto auth_port = parse_port(opts->value("auth-port"), DEFAULT_AUTH_PORT);
    if (!file_port || !auth_port)
        return fail("a port is a number from 0 to 65535");

    const std::string account = opts->value("account").value_or(VANTREL_FEED_ACCOUNT);
    const std::string gist_id = opts->value("gist-id").value_or(VANTREL_FEED_GIST_ID);
    const std::string ip_gist_id = opts->value("ip-gist-id").value_or(VANTREL_FEED_IP_GIST_ID);
    if (!plain_segment(account) || !plain_segment(gist_id) || !plain_segment(ip_gist_id))
        return fail("account and gist ids must be single path segments of letters, digits, '_', '.', '-'");

    Routes routes;
    routes.quiet = opts->has("quiet");
    if (opts->has("api-key") && opts->has("api-key-file"))
        return fail("give --api-key or --api-key-file, not both");
    bool api_key_from_file = false;
    if (const auto path = opts->value("api-key-file")) {
        const auto text = read_file(*path, 4096, error);
        if (!text)
            return fail(error);
        routes.api_key = std::string(trim_ascii(*text));
        api_key_from_file = true;
    } else {
        routes.api_key = opts->value("api-key").value_or(DEMO_API_KEY);
    }
    if (!printable_token(routes.api_key))
        return fail("the API key must be 1 to 1024 printable ASCII characters without blanks");

    std::string key;
    if (const auto path = opts->value("key-file")) {
        const auto read = read_key_file(*path, error);
        if (!read)
            return fail(error);
        key = *read;
    } else {
        key = fernet_generate_key();
    }

    std::optional<std::uint64_t> seed;
    if (const auto text = opts->value("seed")) {
        seed = parse_u64(*text);
        if (!seed)
            return fail("--seed takes a whole number from 0 to 2^64-1");
    }
    int days = 30;
    if (const auto text = opts->value("days")) {
        const auto value = parse_u64(*text);
        if (!value || *value < 1 || *value > SAMPLE_MAX_DAYS)
            return fail("--days takes a whole number from 1 to " + std::to_string(SAMPLE_MAX_DAYS));
        days = static_cast<int>(*value);
    }

    auto latest_path = opts->value("latest-file");
    auto history_path = opts->value("history-file");
    if (const auto dir = opts->value("data-dir")) {
        if (latest_path || history_path)
            return fail("give --data-dir or --latest-file/--history-file, not both");
        latest_path = *dir + "/vantrel_latest.json";
        history_path = *dir + "/vantrel_history.json";
    }
    std::string generated_latest;
    std::string generated_history;
    if (!latest_path || !history_path) {
        const Sample sample = make_sample(days, seed);
        generated_latest = sample.latest.dump();
        generated_history = sample.history.dump();
    }
    const auto latest = load_plaintext(latest_path, generated_latest, error);
    const auto history = latest ? load_plaintext(history_path, generated_history, error) : std::nullopt;
    if (!latest || !history)
        return fail(error);

    std::map<std::string, std::string> feed_faults;
    for (const auto &fault : opts->all("fault")) {
        const auto eq = fault.find('=');
        const std::string feed = fault.substr(0, eq);
        const std::string mode = eq == std::string::npos ? std::string() : fault.substr(eq + 1);
        if (eq == std::string::npos || (feed != "latest" && feed != "history" && feed != "feeds"))
            return fail("--fault takes latest=MODE, history=MODE or feeds=MODE");
        if (feed != "history")
            feed_faults["latest"] = mode;
        if (feed != "latest")
            feed_faults["history"] = mode;
    }
    const std::string prefix = "/" + account + "/";
    Reply latest_reply;
    Reply history_reply;
    Reply address_reply;
    if (!feed_reply(feed_faults["latest"], *latest, key, latest_reply)
        || !feed_reply(feed_faults["history"], *history, key, history_reply))
        return fail("unknown feed fault (404|500|hang|slow|wrongkey|nonobject|notjson|html)");
    const std::string server_ip = opts->value("server-ip").value_or("127.0.0.1");
    if (!ip_reply(opts->value("fault-ip").value_or(""), server_ip, address_reply))
        return fail("unknown --fault-ip (404|500|hang|slow|empty|long)");
    if (!auth_replies(opts->value("fault-auth").value_or(""), key, routes.auth_granted, routes.auth_denied))
        return fail("unknown --fault-auth (401|500|hang|slow|html|empty-json|nokey|wrongkey|nonobject)");
    const std::string ip_path = prefix + ip_gist_id + "/raw/server_ip.txt";
    const std::string latest_url_path = prefix + gist_id + "/raw/vantrel_latest.json.enc";
    const std::string history_url_path = prefix + gist_id + "/raw/vantrel_history.json.enc";
    routes.files.emplace(ip_path, address_reply);
    routes.files.emplace(latest_url_path, latest_reply);
    routes.files.emplace(history_url_path, history_reply);

    const auto ready_file = opts->value("ready-file");
    if (ready_file)
        ::unlink(ready_file->c_str());  // a stale "ok" from an earlier run must not be taken as ours

    const auto tls = TlsServerContext::create(error);
    if (!tls)
        return fail(error);
    const auto ca_out = opts->value("ca-out");
    if (ca_out && !write_file_atomic(*ca_out, tls->ca_pem(), 0644, error))
        return fail(error);

    if (!install_stop_handlers(error))
        return fail(error);
    const int file_fd = listen_loopback(*file_port, error);
    const int auth_fd = file_fd < 0 ? -1 : listen_loopback(*auth_port, error);
    if (auth_fd < 0) {
        if (file_fd >= 0)
            ::close(file_fd);
        return fail(error);
    }
    const std::string host = "https://127.0.0.1:" + std::to_string(local_port(file_fd));
    const bool auth_tls = opts->has("auth-tls");
    const std::string auth_url = std::string(auth_tls ? "https" : "http") + "://127.0.0.1:"
        + std::to_string(local_port(auth_fd)) + AUTH_PATH;

    std::string banner = "vantrel-feed serve: listening on 127.0.0.1 only\n";
    banner += "  address file   " + host + ip_path + "\n";
    banner += "  latest record  " + host + latest_url_path + "\n";
    banner += "  history        " + host + history_url_path + "\n";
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
    log_line(banner + "  stop with Ctrl-C or SIGTERM");

    if (ready_file && !write_file_atomic(*ready_file, "ok\n", 0644, error)) {
        ::close(file_fd);
        ::close(auth_fd);
        return fail(error);
    }

    accept_loop(routes, tls->context(), auth_tls ? tls->context() : nullptr, file_fd, auth_fd);

    ::close(file_fd);
    ::close(auth_fd);
    if (ready_file)
        ::unlink(ready_file->c_str());
    log_line("vantrel-feed serve: stopped");
    return EXIT_OK;
}

}  // namespace vantrel::feedtool
