#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace vantrel::loopback {

class TlsIdentity;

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

std::string status_text(int status);

// A pipe that becomes readable for good once triggered: every wait polls it, so one call wakes all
// of them at once. trigger() is safe in a signal handler.
class StopSignal
{
public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal &) = delete;
    StopSignal &operator=(const StopSignal &) = delete;

    void trigger() const;
    bool triggered() const;
    int fd() const { return m_pipe[0]; }
    // Waits that long; false when triggered meanwhile.
    bool pause(std::chrono::milliseconds duration) const;

private:
    int m_pipe[2] = {-1, -1};
};

// An HTTP(S) server on 127.0.0.1 over cpp-httplib: a thread per open connection, one request per
// connection, the answer chosen by a handler that may run on several threads at once and sent as
// its mode says.
class Server
{
public:
    using Handler = std::function<Response(const Request &)>;

    struct Limits
    {
        std::size_t max_threads = 64;  // connections beyond wait for a free thread
        // For the TLS handshake, the wait for the request and each read of it.
        std::chrono::seconds request_time{10};
        std::size_t body_limit = 64 * 1024;  // a longer request body is refused (413)
    };

    // Listens on 127.0.0.1:`port` (0: any free port), over TLS with `tls` (which must outlive the
    // server) unless it is null. nullptr and `error` when the port cannot be had.
    static std::unique_ptr<Server> start(std::uint16_t port, const TlsIdentity *tls, Handler handler, Limits limits,
                                         std::string &error);
    // Wakes every wait of an answer, stops accepting and joins all threads.
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    std::uint16_t port() const { return m_port; }
    bool tls() const { return m_tls; }
    // Connections accepted so far, whether or not a request followed.
    int connections() const { return m_connections->load(); }

private:
    Server(Handler handler, Limits limits, bool tls);

    Handler m_handler;
    Limits m_limits;
    bool m_tls = false;
    std::uint16_t m_port = 0;
    StopSignal m_stop;
    std::shared_ptr<std::atomic<int>> m_connections = std::make_shared<std::atomic<int>>(0);
    std::unique_ptr<httplib::Server> m_http;
    std::atomic<bool> m_listening_ended{false};
    std::thread m_listener;
};

}  // namespace vantrel::loopback
