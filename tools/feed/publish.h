#pragma once

// The raw-file host's files as a real host publishes them: each answer carries an entity tag and
// the date of its content, a client that already has the content gets 304 Not Modified, and a file
// read from disk is served anew once it changes.

#include "loopback/server.h"

#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::feedtool {

// A strong validator of exactly these bytes: a quoted hexadecimal hash.
std::string entity_tag(std::string_view body);

// IMF-fixdate, as in "Sun, 06 Nov 1994 08:49:37 GMT".
std::string http_date(std::time_t when);
// Any of the three forms HTTP allows (IMF-fixdate, RFC 850, asctime); nullopt for anything else.
std::optional<std::time_t> parse_http_date(std::string_view text);

// Whether a GET or HEAD may be answered 304 for content with these validators: If-None-Match
// decides when present (weak comparison, "*" or a list); otherwise If-Modified-Since when it is a
// valid date not older than `last_modified`.
bool client_has_current(const loopback::Request &request, std::string_view etag, std::time_t last_modified);

// One file of the raw-file host. Requests may come from several threads while content changes.
class HostedFile
{
public:
    // The answer for one content: the sealed token, say, with the file's fault applied.
    using Render = std::function<loopback::Response(const std::string &content)>;
    using Log = void (*)(const std::string &line);

    // `label` names the file in log lines. Under a fault (`faulted`) every request gets the fault's
    // answer in full, as before any client had a copy.
    HostedFile(std::string label, Render render, bool faulted, Log log);
    ~HostedFile();
    HostedFile(const HostedFile &) = delete;
    HostedFile &operator=(const HostedFile &) = delete;

    // New content, published at `when`.
    void publish(const std::string &content, std::time_t when);
    // Content from `path`, read now (any bytes; false and `error` when it cannot be read) and again
    // on a request after the file has changed, from then on only when it holds JSON the dashboard
    // can read: anything else leaves the last good content served.
    bool follow(const std::string &path, std::string &error);

    // The answer to a GET or HEAD.
    loopback::Response answer(const loopback::Request &request);

private:
    struct Edition;
    struct Stamp;
    void reread_if_changed();
    void set_edition(const std::string &content, std::time_t when);

    std::string m_label;
    Render m_render;
    bool m_faulted = false;
    Log m_log = nullptr;
    std::mutex m_mutex;
    std::shared_ptr<const Edition> m_edition;
    std::optional<std::string> m_path;
    std::unique_ptr<Stamp> m_stamp;  // of the file as last read, whether its content was good or not
};

}  // namespace vantrel::feedtool
