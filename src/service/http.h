#pragma once

#include "service/endpoints.h"

#include <cstddef>
#include <string>
#include <vector>

// Blocking HTTP(S) on libcurl; safe on any thread and before the application object exists.
namespace vantrel {

// Largest feed file kept; a longer response is a failure.
inline constexpr std::size_t HTTP_MAX_BODY = 64u << 20;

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
    // Read the system store from its hashed directory, one issuer at a time, where there is one;
    // false loads the whole bundle file for every connection (kept for the benchmark's comparison).
    bool system_ca_directory = true;
};

struct HttpResponse
{
    bool ok = false;  // a final response arrived (any status)
    long status = 0;  // final status after redirects
    std::string body;  // empty for a status of 400 or more: such a body is never read
    std::string error;  // short description when !ok; never holds a header value
    // The final answer's validators, for asking again conditionally; empty when absent, too long
    // or holding anything but printable ASCII (they are sent back as header values).
    std::string etag;
    std::string last_modified;
};

// Follows redirects (https-only for https requests, capped), verifies certificates against the
// system store plus the build's extra CA bundle.
HttpResponse http_request(const HttpRequest &request);

// Readies libcurl (in the program: loads the network module); the first request does it anyway.
// Safe to call from several threads at once.
void http_global_init();

// The host part of a URL, or empty text when it has none or is not a URL.
std::string url_host(const std::string &url);
// How an error text says that a URL has no host part.
inline constexpr char URL_NO_HOST[] = "URL has no host";

// The system's hashed CA directory (certificates named by subject hash, "1a2b3c4d.0").
inline constexpr char SYSTEM_CA_DIR[] = "/etc/ssl/certs";
// Whether `dir` holds at least one such hashed certificate name.
bool is_hashed_ca_dir(const std::string &dir);

}  // namespace vantrel
