/*
 * Reads one HTTP/1.x request from a Stream and writes one answer, either whole or with a chosen
 * delay, silence, stall or slow drip. read_request collects bytes up to the blank line, splits the
 * head and then completes the body. send_response has head_of build the head and lets the mode
 * decide how the body follows. Each head says "Connection: close", so a connection serves a single
 * exchange.
 */
#include "http.h"

#include <algorithm>
#include <cctype>

namespace vantrel::loopback {

namespace {

constexpr std::size_t HEADER_LIMIT = 16 * 1024;
// Counted afresh for each write, so a long drip is not cut off by its total time.
constexpr auto WRITE_TIME = std::chrono::seconds(30);
constexpr auto HOLD_LIMIT = std::chrono::minutes(30);

std::string lower(std::string_view text)
{
    std::string out(text);
    // The unsigned char parameter matters: tolower is undefined for negative values, which bytes
    // above 127 would be where char is signed.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

std::string_view trim_blanks(std::string_view value)
{
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
    return value;
}

// Statuses whose answers never have content, so they declare no length either.
bool has_no_content(int status)
{
    return status == 204 || status == 304 || (status >= 100 && status < 200);
}

std::string head_of(const Response &response)
{
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + status_text(response.status) + "\r\n";
    for (const auto &line : response.headers)
        head += line + "\r\n";
    // The length is that of the full body even for a HEAD request or a stalled answer, where fewer
    // bytes follow. Without a length the client takes the closing of the connection as the end of
    // the body.
    if (!response.close_delimited && !has_no_content(response.status))
        head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    return head;
}

}  // namespace

bool Request::has_header(std::string_view name) const
{
    // Stored names are already lower case, so only the name asked for needs converting.
    const std::string key = lower(name);
    return std::any_of(headers.begin(), headers.end(), [&](const auto &h) { return h.first == key; });
}

// An absent header and one with an empty value look the same here; has_header tells them apart.
std::string Request::header(std::string_view name) const
{
    const std::string key = lower(name);
    for (const auto &[field, value] : headers) {
        if (field == key)
            return value;
    }
    return {};
}

std::string Request::path() const
{
    // Without a '?' find gives npos and substr returns the whole target; "/a?b=1" gives "/a".
    return target.substr(0, target.find('?'));
}

// The one deadline covers head and body together, so a client sending byte by byte cannot extend
// it. `failure` is set only when nullopt is returned; a body that breaks off early still yields a
// request, with the bytes that came.
std::optional<Request> read_request(Stream &stream, Clock::time_point deadline, std::size_t body_limit,
                                    ReadFailure &failure)
{
    std::string data;
    std::size_t end = std::string::npos;
    char buf[4096];
    while ((end = data.find("\r\n\r\n")) == std::string::npos) {
        if (data.size() > HEADER_LIMIT) {
            failure = ReadFailure::Malformed;
            return std::nullopt;
        }
        const long n = stream.read_some(buf, sizeof buf, deadline);
        if (n <= 0) {
            failure = n == 0 ? ReadFailure::Closed : ReadFailure::TimedOut;
            return std::nullopt;
        }
        data.append(buf, static_cast<std::size_t>(n));
    }

    Request request;
    // A view into `data`, which must not change while the head is being split; the request gets
    // its own copies. It stops before the blank line, so the last header line has no line break
    // and is found through npos below.
    std::string_view head(data.data(), end);
    const auto line_end = head.find("\r\n");
    const std::string_view line = head.substr(0, line_end);
    const auto sp1 = line.find(' ');
    // A missing first blank is passed on as npos, so one test below covers both. For "GET /a?b=1
    // HTTP/1.1" the blanks are at 3 and 10, and the target is the 6 characters from 4. A further
    // blank inside the target makes the version check fail.
    const auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos || !line.substr(sp2 + 1).starts_with("HTTP/1.")) {
        failure = ReadFailure::Malformed;
        return std::nullopt;
    }
    request.method = std::string(line.substr(0, sp1));
    request.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
    head.remove_prefix(line_end == std::string_view::npos ? head.size() : line_end + 2);
    while (!head.empty()) {
        const auto next = head.find("\r\n");
        const std::string_view field = head.substr(0, next);
        head.remove_prefix(next == std::string_view::npos ? head.size() : next + 2);
        const auto colon = field.find(':');
        if (colon == std::string_view::npos || colon == 0) {
            failure = ReadFailure::Malformed;
            return std::nullopt;
        }
        request.headers.emplace_back(lower(field.substr(0, colon)), std::string(trim_blanks(field.substr(colon + 1))));
    }

    // Read a declared body, up to the limit, so that closing the socket afterwards does not reset
    // the connection.
    std::size_t declared = 0;
    if (const std::string length = request.header("content-length"); !length.empty()) {
        try {
            // A length that does not parse counts as zero, so the request goes on without a body
            // instead of being refused.
            declared = std::stoul(length);
        } catch (...) {
            declared = 0;
        }
    }
    // The reads above may have run past the blank line, so the body starts with what they caught.
    // If 4 of 10 declared bytes came with the head, the loop below asks for the other 6.
    request.body = data.substr(end + 4);
    // A body declared longer than the limit is cut to it without a failure, so the caller may see
    // only its beginning.
    const std::size_t wanted = std::min(declared, body_limit);
    while (request.body.size() < wanted) {
        const long n = stream.read_some(buf, std::min(sizeof buf, wanted - request.body.size()), deadline);
        if (n <= 0)
            break;
        request.body.append(buf, static_cast<std::size_t>(n));
    }
    // Drops bytes beyond the declared length, including everything after the head when no length
    // was given.
    if (request.body.size() > wanted)
        request.body.resize(wanted);
    return request;
}

std::string status_text(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

void send_response(Stream &stream, const Response &response, bool head_only)
{
    // pause() gives false when the stop signal comes, and then nothing is sent at all.
    if (response.delay_ms > 0 && !stream.stop().pause(std::chrono::milliseconds(response.delay_ms)))
        return;
    // Handled before the head is built, so the client does not even get a status line.
    if (response.mode == Response::Mode::Silent) {
        stream.hold_until_peer_closes(Clock::now() + HOLD_LIMIT);
        return;
    }
    const std::string head = head_of(response);
    const std::string_view body =
        head_only || has_no_content(response.status) ? std::string_view() : std::string_view(response.body);
    switch (response.mode) {
    case Response::Mode::Normal:
    case Response::Mode::Silent:
        // The write must succeed before finish(), which closes our side in an orderly way; after a
        // failed write there is nobody to finish for.
        if (stream.write_all(head + std::string(body), Clock::now() + WRITE_TIME))
            stream.finish();
        return;
    case Response::Mode::StallAfter:
        // With a body of 100 bytes and stall_after 40, the head declares 100 and 40 follow. A
        // stall_after beyond the body sends all of it, and the connection is still held open.
        if (stream.write_all(head + std::string(body.substr(0, response.stall_after)), Clock::now() + WRITE_TIME))
            stream.hold_until_peer_closes(Clock::now() + HOLD_LIMIT);
        return;
    case Response::Mode::Drip: {
        if (!stream.write_all(head, Clock::now() + WRITE_TIME))
            return;
        const std::size_t dripped = std::min(response.drip_bytes, body.size());
        // At least one byte, because with a piece of zero `at` would stop advancing and the loop
        // would not end.
        const std::size_t piece = std::max<std::size_t>(1, response.drip_piece);
        const auto interval = std::chrono::milliseconds(response.drip_interval_ms);
        for (std::size_t at = 0; at < body.size();) {
            // No wait before the first piece, but one before each later write, including the one
            // that sends the rest.
            if (at > 0 && !stream.stop().pause(interval))
                return;
            // With a 10-byte body, drip_bytes 5 and drip_piece 2, the writes are 2, 2, 1 and then
            // the remaining 5 at once.
            const std::size_t size = at < dripped ? std::min(piece, dripped - at) : body.size() - at;
            if (!stream.write_all(body.substr(at, size), Clock::now() + WRITE_TIME))
                return;
            at += size;
        }
        stream.finish();
        return;
    }
    }
}

}  // namespace vantrel::loopback
