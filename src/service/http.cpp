#include "service/http.h"

#include "core/text.h"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>

namespace vantrel {

namespace {

using Clock = std::chrono::steady_clock;

constexpr long MAX_REDIRECTS = 5;
constexpr char USER_AGENT[] = "VantrelDashboard/1.0";

// Per-request state shared with libcurl's callbacks.
struct Transfer
{
    std::string body;
    std::size_t max_body = HTTP_MAX_BODY;
    bool too_large = false;
    int timeout_s = 20;
    int total_timeout_s = 0;
    Clock::time_point deadline = Clock::time_point::max();  // of the whole exchange
    bool overdue = false;
    // The per-wait limit runs only while a request is out on an established connection: libcurl's
    // connect time-out covers name resolution, TCP and TLS of every connection, redirects included.
    bool waiting = false;
    bool stalled = false;
    Clock::time_point last_activity = Clock::now();
    curl_off_t last_dlnow = 0;
    std::string ca_file;
    bool ca_unreadable = false;
    CURL *curl = nullptr;
    long refusal_status = 0;  // final status >= 400, seen at the end of its headers
};

void touch(Transfer &t)
{
    t.last_activity = Clock::now();
}

size_t on_body(char *data, size_t size, size_t count, void *user)
{
    auto &t = *static_cast<Transfer *>(user);
    const size_t n = size * count;
    touch(t);
    if (n > t.max_body - t.body.size()) {
        t.too_large = true;
        return 0;  // anything but n aborts with CURLE_WRITE_ERROR
    }
    t.body.append(data, n);
    return n;
}

// A final status of 400 or more is all the caller uses of a refusal: stop at the end of its headers
// rather than wait for (or time out on) a body nobody reads. Redirects and 1xx are below 400.
size_t on_header(char *line, size_t size, size_t count, void *user)
{
    auto &t = *static_cast<Transfer *>(user);
    const size_t n = size * count;
    touch(t);
    const bool end_of_headers = (n == 2 && line[0] == '\r' && line[1] == '\n') || (n == 1 && line[0] == '\n');
    if (end_of_headers) {
        long status = 0;
        curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 400) {
            t.refusal_status = status;
            return 0;  // ends the transfer with CURLE_WRITE_ERROR
        }
    }
    return n;
}

// A connection is ready and the request is about to go out: from here on, each wait for data counts.
int on_prereq(void *user, char *, char *, int, int)
{
    auto &t = *static_cast<Transfer *>(user);
    t.waiting = true;
    touch(t);
    return CURL_PREREQFUNC_OK;
}

// A new connection begins (redirect to another host): back under the connect time-out.
int on_resolver_start(void *, void *, void *user)
{
    static_cast<Transfer *>(user)->waiting = false;
    return 0;
}

curl_socket_t on_open_socket(void *user, curlsocktype, curl_sockaddr *address)
{
    static_cast<Transfer *>(user)->waiting = false;
#ifdef SOCK_CLOEXEC
    return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
#else
    return socket(address->family, address->socktype, address->protocol);
#endif
}

int on_progress(void *user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t)
{
    auto &t = *static_cast<Transfer *>(user);
    if (dlnow != t.last_dlnow) {
        t.last_dlnow = dlnow;
        touch(t);
    }
    const auto now = Clock::now();
    if (t.waiting && now - t.last_activity >= std::chrono::seconds(t.timeout_s)) {
        t.stalled = true;
        return 1;  // aborts with CURLE_ABORTED_BY_CALLBACK
    }
    if (now >= t.deadline) {
        t.overdue = true;
        return 1;
    }
    return 0;
}

// Adds the extra roots to the store libcurl has already filled from the system, so both are trusted.
CURLcode on_ssl_ctx(CURL *, void *ssl_ctx, void *user)
{
    auto &t = *static_cast<Transfer *>(user);
    if (t.ca_file.empty())
        return CURLE_OK;
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_file(t.ca_file.c_str(), "r"), &BIO_free);
    if (!bio) {
        t.ca_unreadable = true;
        return CURLE_SSL_CACERT_BADFILE;
    }
    STACK_OF(X509_INFO) *infos = PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, nullptr);
    if (!infos) {
        t.ca_unreadable = true;
        return CURLE_SSL_CACERT_BADFILE;
    }
    X509_STORE *store = SSL_CTX_get_cert_store(static_cast<SSL_CTX *>(ssl_ctx));
    int added = 0;
    for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
        X509_INFO *info = sk_X509_INFO_value(infos, i);
        // A certificate already in the store (the same bundle on a redirect) is not an error.
        if (info->x509 && X509_STORE_add_cert(store, info->x509) == 1)
            ++added;
    }
    sk_X509_INFO_pop_free(infos, X509_INFO_free);
    if (added == 0) {
        t.ca_unreadable = true;
        return CURLE_SSL_CACERT_BADFILE;
    }
    return CURLE_OK;
}

struct UrlParts
{
    bool valid = false;
    bool no_host = false;
    std::string scheme, host, port;
};

UrlParts split_url(const std::string &url)
{
    UrlParts parts;
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
    if (!handle)
        return parts;
    const CURLUcode rc = curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0);
    if (rc != CURLUE_OK) {
        parts.no_host = rc == CURLUE_NO_HOST;
        return parts;
    }
    auto get = [&](CURLUPart part, unsigned flags) {
        char *value = nullptr;
        std::string text;
        if (curl_url_get(handle.get(), part, &value, flags) == CURLUE_OK && value)
            text = value;
        curl_free(value);
        return text;
    };
    parts.valid = true;
    parts.scheme = get(CURLUPART_SCHEME, 0);
    parts.host = get(CURLUPART_HOST, 0);
    parts.port = get(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    return parts;
}

// Control characters would let a value end the header line and start another.
bool header_is_clean(const std::string &header)
{
    for (const unsigned char c : header) {
        if ((c < 0x20 && c != '\t') || c == 0x7f)
            return false;
    }
    return header.find(':') != std::string::npos;
}

// Header values (and a bearer credential on its own) that must never show up in an error text.
std::vector<std::string> secrets_of(const std::vector<std::string> &headers)
{
    std::vector<std::string> secrets;
    for (const auto &header : headers) {
        const auto colon = header.find(':');
        if (colon == std::string::npos)
            continue;
        // Only a tab among the control characters is left in a header that passed header_is_clean.
        std::string value(trim_ascii(std::string_view(header).substr(colon + 1)));
        const auto space = value.find(' ');
        if (space != std::string::npos)
            secrets.emplace_back(trim_ascii(std::string_view(value).substr(space + 1)));
        secrets.push_back(std::move(value));
    }
    return secrets;
}

// One header of the last response, or empty text when it is absent or could not be sent back as
// it stands (a validator is repeated in the next request's headers).
std::string validator(CURL *h, const char *name)
{
    constexpr std::size_t MAX_VALIDATOR = 256;
    curl_header *header = nullptr;
    if (curl_easy_header(h, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK || header == nullptr)
        return {};
    const std::string_view value(header->value);
    if (value.empty() || value.size() > MAX_VALIDATOR)
        return {};
    for (const unsigned char c : value) {
        if (c < 0x20 || c > 0x7e)
            return {};
    }
    return std::string(value);
}

// "4 KiB", "64 MiB": limits are round numbers, and the text should read like the limit that was set.
std::string size_text(std::size_t bytes)
{
    constexpr std::size_t KiB = 1024, MiB = KiB * KiB;
    if (bytes >= MiB && bytes % MiB == 0)
        return std::to_string(bytes / MiB) + " MiB";
    if (bytes >= KiB && bytes % KiB == 0)
        return std::to_string(bytes / KiB) + " KiB";
    return std::to_string(bytes) + " bytes";
}

std::string with_detail(std::string text, const char *errbuf)
{
    if (errbuf && *errbuf)
        text += std::string(" (") + errbuf + ")";
    return text;
}

std::string describe(CURLcode code, const Transfer &t, const UrlParts &where, long os_errno, long redirects,
                     const char *errbuf, const std::string &ca_file)
{
    const std::string &host = where.host;
    const std::string host_port = host + ":" + where.port;
    const std::string secs = std::to_string(t.timeout_s);
    // libcurl's own timer for the whole exchange may fire before the progress callback sees it.
    if (t.overdue || (code == CURLE_OPERATION_TIMEDOUT && Clock::now() >= t.deadline))
        return "timed out: no complete answer from " + host + " within " + std::to_string(t.total_timeout_s) + " s";
    switch (code) {
    case CURLE_ABORTED_BY_CALLBACK:
        if (t.stalled)
            return "timed out: no data for " + secs + " s from " + host;
        break;
    case CURLE_OPERATION_TIMEDOUT:
        return "timed out: no connection to " + host_port + " within " + secs + " s";
    case CURLE_COULDNT_CONNECT:
        if (os_errno == ECONNREFUSED)
            return "connection to " + host_port + " refused";
        return os_errno ? "could not connect to " + host_port + ": " + std::strerror(static_cast<int>(os_errno))
                        : "could not connect to " + host_port;
    case CURLE_COULDNT_RESOLVE_HOST:
        return "could not resolve host " + host;
    case CURLE_PEER_FAILED_VERIFICATION:
        return with_detail("certificate of " + host + " not trusted", errbuf);
    case CURLE_SSL_CACERT_BADFILE:
        if (t.ca_unreadable)
            return "the extra CA bundle " + ca_file + " holds no readable certificate";
        return with_detail("trusted certificates could not be loaded", errbuf);
    case CURLE_SSL_CONNECT_ERROR:
        return with_detail("secure connection to " + host + " failed", errbuf);
    case CURLE_TOO_MANY_REDIRECTS:
        return "too many redirects (more than " + std::to_string(MAX_REDIRECTS) + ") from " + host;
    case CURLE_UNSUPPORTED_PROTOCOL:
        if (redirects > 0)
            return "redirect from " + host + " to a protocol that is not allowed";
        return "protocol not allowed: " + where.scheme;
    case CURLE_WRITE_ERROR:
    case CURLE_FILESIZE_EXCEEDED:
        if (t.too_large || code == CURLE_FILESIZE_EXCEEDED)
            return "response from " + host + " is larger than " + size_text(t.max_body);
        break;
    case CURLE_GOT_NOTHING:
        return host + " closed the connection without answering";
    case CURLE_PARTIAL_FILE:
        return "response from " + host + " ended early";
    case CURLE_RECV_ERROR:
        return with_detail("receiving from " + host + " failed", errbuf);
    case CURLE_SEND_ERROR:
        return with_detail("sending to " + host + " failed", errbuf);
    default:
        break;
    }
    return with_detail(std::string(curl_easy_strerror(code)) + " (" + host + ")", errbuf);
}

// Last line of defence: libcurl's texts hold no header values, but never let one through.
std::string scrubbed(std::string message, CURLcode code, const std::vector<std::string> &secrets)
{
    for (const auto &secret : secrets) {
        if (secret.size() >= 4 && message.find(secret) != std::string::npos)
            return curl_easy_strerror(code);
    }
    return message;
}

struct SlistFree
{
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};

}  // namespace

void http_global_init()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string url_host(const std::string &url)
{
    return split_url(url).host;
}

bool is_hashed_ca_dir(const std::string &dir)
{
    // What c_rehash and update-ca-certificates write: eight hex digits, a dot, a sequence number.
    const auto hashed = [](std::string_view name) {
        const auto dot = name.find('.');
        if (dot != 8 || name.size() == 9)
            return false;
        for (std::size_t i = 0; i < name.size(); ++i) {
            const char c = name[i];
            const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
            if (i == 8 ? c != '.' : i < 8 ? !hex : !(c >= '0' && c <= '9'))
                return false;
        }
        return true;
    };
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (hashed(it->path().filename().native()))
            return true;
    }
    return false;
}

HttpResponse http_request(const HttpRequest &request)
{
    http_global_init();
    HttpResponse response;

    const UrlParts target = split_url(request.url);
    if (target.no_host) {
        response.error = URL_NO_HOST;
        return response;
    }
    if (!target.valid || target.scheme.empty()) {
        response.error = "invalid URL";
        return response;
    }
    if (target.host.empty()) {
        response.error = URL_NO_HOST;
        return response;
    }
    const bool https = target.scheme == "https";
    if (!https && target.scheme != "http") {
        response.error = "protocol not allowed: " + target.scheme;
        return response;
    }

    std::unique_ptr<curl_slist, SlistFree> headers;
    for (const auto &header : request.headers) {
        if (!header_is_clean(header)) {
            response.error = "a request header holds a line break or another control character";
            return response;
        }
        curl_slist *grown = curl_slist_append(headers.get(), header.c_str());
        if (!grown) {
            response.error = "out of memory";
            return response;
        }
        (void)headers.release();
        headers.reset(grown);
    }

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        response.error = "the HTTP client could not start";
        return response;
    }
    CURL *h = curl.get();
    Transfer t;
    t.timeout_s = request.timeout_s;
    t.total_timeout_s = request.total_timeout_s;
    t.max_body = request.max_body;
    t.ca_file = request.extra_ca_file;
    t.curl = h;
    char errbuf[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, USER_AGENT);
    // No proxy from the environment: the program reads no environment variable.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, https ? "https" : "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
    // A redirect from https must not fall back to plain http, where no certificate is checked.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
    curl_easy_setopt(h, CURLOPT_UNRESTRICTED_AUTH, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // Debian's libcurl parses its whole bundle (some 140 roots) for every connection; the hashed
    // directory is read lazily, one issuer at a time. Checked once: the system store does not move.
    static const bool ca_directory = is_hashed_ca_dir(SYSTEM_CA_DIR);
    if (request.system_ca_directory && ca_directory) {
        curl_easy_setopt(h, CURLOPT_CAINFO, static_cast<const char *>(nullptr));
        curl_easy_setopt(h, CURLOPT_CAPATH, SYSTEM_CA_DIR);
    }
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &on_ssl_ctx);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &t);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.timeout_s));
    // A declared length over the limit fails before any of the body is read.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &on_prereq);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, &t);
    curl_easy_setopt(h, CURLOPT_RESOLVER_START_FUNCTION, &on_resolver_start);
    curl_easy_setopt(h, CURLOPT_RESOLVER_START_DATA, &t);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &on_open_socket);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &t);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    if (headers)
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    if (request.post) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, 0L);
    }

    if (request.total_timeout_s > 0) {
        // Both: the progress callback names the failure, libcurl's timer wakes it on time.
        t.deadline = Clock::now() + std::chrono::seconds(request.total_timeout_s);
        curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(request.total_timeout_s));
    }
    const CURLcode code = curl_easy_perform(h);
    if (code == CURLE_WRITE_ERROR && t.refusal_status >= 400) {
        response.ok = true;
        response.status = t.refusal_status;
        return response;
    }
    // libcurl weighs a declared length before the end of the headers, where a refusal is noticed;
    // the body of a refusal is never read, so its size is no failure.
    if (code == CURLE_FILESIZE_EXCEEDED) {
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 400) {
            response.ok = true;
            response.status = status;
            return response;
        }
    }
    if (code != CURLE_OK) {
        char *effective = nullptr;
        curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
        UrlParts where = effective ? split_url(effective) : target;
        if (where.host.empty())
            where = target;
        long os_errno = 0, redirects = 0;
        curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &os_errno);
        curl_easy_getinfo(h, CURLINFO_REDIRECT_COUNT, &redirects);
        response.error = scrubbed(describe(code, t, where, os_errno, redirects, errbuf, t.ca_file), code,
                                  secrets_of(request.headers));
        return response;
    }
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    response.ok = true;
    response.body = std::move(t.body);
    response.etag = validator(h, "ETag");
    response.last_modified = validator(h, "Last-Modified");
    return response;
}

}  // namespace vantrel
