#pragma once

#include "core/i18n.h"
#include "service/endpoints.h"

#include <QObject>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// HTTP/1.1 over Qt's sockets (QSslSocket for https, with Qt's certificate checks), asynchronous: a
// request returns at once and its outcome arrives later through the event loop. Every request of
// the program goes through here.
//
// Why not QNetworkAccessManager: Qt 6.4's HTTP reader keeps a response's header bytes, on a thread
// of its own, until their blank line comes, with no limit and nothing a caller can watch: a host
// sending endless header lines grew the process past 1 GB before any time limit ended it. Here the
// headers are read with a cap, and the rest of the framing (lengths, chunks, the end at the close)
// is small. One connection per request, closed after the answer.
namespace vantrel {

// Largest feed file kept; a longer response is a failure.
inline constexpr std::size_t HTTP_MAX_BODY = 64u << 20;
// Header bytes kept in all for one request (status lines, fields and chunk trailers of every
// answer, redirects included); past it the exchange ends. Browsers allow about as much.
inline constexpr std::size_t HTTP_MAX_HEADERS = 256u << 10;

struct HttpRequest
{
    std::string url;
    bool post = false;  // POST with an empty body, else GET
    std::vector<std::string> headers;  // "Name: value"
    int timeout_s = 20;  // bounds the connect and each wait for response data
    // Bounds the whole exchange, redirects included, so a server that trickles bytes just inside
    // the per-wait limit cannot hold the request open for ever; 0 for no such bound.
    int total_timeout_s = 0;
    // Longest response body kept; past it the transfer stops and fails as too large.
    std::size_t max_body = HTTP_MAX_BODY;
    // PEM roots trusted besides the system store; empty for the system store only.
    std::string extra_ca_file = endpoints::CA_BUNDLE;
};

struct HttpResponse
{
    bool ok = false;  // a final response arrived (any status)
    long status = 0;  // final status after redirects
    std::string body;  // empty for a status of 400 or more: such a body is never read
    Reason error;  // why, when !ok: worded when shown; never holds a header value
    bool overdue = false;  // when !ok: the whole-exchange bound ended it
    // The final answer's validators, for asking again conditionally; empty when absent, too long
    // or holding anything but printable ASCII (they are sent back as header values).
    std::string etag;
    std::string last_modified;
};

using HttpDone = std::function<void(HttpResponse)>;

// Starts one exchange on the calling thread, which needs a running event loop. Follows redirects
// (https-only for https requests, at most 5; the Authorization header only to the first origin),
// verifies certificates against the system store plus `extra_ca_file`. `done` runs once, later,
// on this thread; when `context` is gone by then the exchange is dropped and `done` never runs.
void http_request(const HttpRequest &request, QObject *context, HttpDone done);

// The host part of a URL, or empty text when it has none or is not a URL.
std::string url_host(const std::string &url);
// The reason given for a URL without a host part: the server's address could not be read from it.
Reason no_host_reason();

}  // namespace vantrel
