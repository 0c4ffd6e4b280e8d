#pragma once

#include "socket.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantrel::loopback {

struct Request
{
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
    std::string body;

    // Names are matched without regard to case; header() gives the first value, empty when absent.
    bool has_header(std::string_view name) const;
    std::string header(std::string_view name) const;
    // The target without its query string.
    std::string path() const;
};

// An answer, and how it reaches the client: whole, or with the faults a real server shows.
struct Response
{
    enum class Mode {
        Normal,  // status line, headers, whole body, close
        Silent,  // read the request, then send nothing until the client gives up
        StallAfter,  // declare the whole body but send only `stall_after` bytes of it, then nothing
        Drip,  // headers at once, then `drip_bytes` of the body `drip_piece` bytes at a time with
               // `drip_interval_ms` between writes, then the rest
    };
    int status = 200;
    std::vector<std::string> headers;  // "Name: value" lines; Content-Length and Connection are added
    std::string body;
    Mode mode = Mode::Normal;
    std::size_t stall_after = 0;
    std::size_t drip_bytes = 0;
    std::size_t drip_piece = 1;
    int drip_interval_ms = 0;
    bool close_delimited = false;  // no Content-Length: the body ends when the connection closes
    int delay_ms = 0;  // wait this long before answering
};

enum class ReadFailure { Closed, TimedOut, Malformed };

// Reads the request line, the headers (at most 16 KiB) and up to `body_limit` bytes of a declared
// body. A request that is not HTTP/1.x, or has a broken header line, is Malformed.
std::optional<Request> read_request(Stream &stream, Clock::time_point deadline, std::size_t body_limit,
                                    ReadFailure &failure);

std::string status_text(int status);

// Sends `response` as its mode says; only the head for a HEAD request. Ends with our side of the
// connection closed, unless the peer left first or the stop signal came.
void send_response(Stream &stream, const Response &response, bool head_only);

}  // namespace vantrel::loopback
