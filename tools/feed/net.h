#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <openssl/types.h>

namespace vantrel::feedtool {

using Clock = std::chrono::steady_clock;

// SIGINT and SIGTERM set a flag that every wait checks, and wake the accept loop through a pipe.
bool install_stop_handlers(std::string &error);
bool stop_requested();
int stop_wakeup_fd();

// Sleeps in short slices; false when a stop was requested meanwhile.
bool pause_for(std::chrono::milliseconds duration);

// A non-blocking listening socket on 127.0.0.1 (port 0: any free port); -1 on failure.
int listen_loopback(std::uint16_t port, std::string &error);
std::uint16_t local_port(int fd);

// One accepted connection, plain or TLS, on a non-blocking socket. Every operation waits in
// short poll slices until its deadline or a stop request, so no thread can block for ever.
class Stream
{
public:
    Stream(int fd, SSL *ssl);  // takes ownership of both
    ~Stream();
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;

    bool handshake(Clock::time_point deadline);
    // Bytes read, 0 when the peer closed, -1 on failure, time-out or stop.
    long read_some(char *buf, std::size_t size, Clock::time_point deadline);
    bool write_all(std::string_view data, Clock::time_point deadline);
    // Sends our close (close_notify, FIN) and gives the peer a moment to read the last bytes.
    void finish();
    // Keeps the connection open without answering until the peer gives up or a stop is requested.
    void hold_until_peer_closes(Clock::time_point deadline);

private:
    bool wait(short events, Clock::time_point deadline);
    int m_fd = -1;
    SSL *m_ssl = nullptr;
};

struct Request
{
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;

    // The first header of that name (case-insensitive), if any.
    std::optional<std::string> header(std::string_view name) const;
    // The target without its query string.
    std::string path() const;
};

// Reads the request line and headers (at most 16 KiB) and drains a small body.
// nullopt when the peer closed, sent something that is not HTTP/1.x, or ran out of time.
std::optional<Request> read_request(Stream &stream, Clock::time_point deadline, std::string &problem);

std::string status_text(int status);
std::string response_head(int status, std::string_view content_type, std::size_t length,
                          std::string_view extra_headers = {});

}  // namespace vantrel::feedtool
