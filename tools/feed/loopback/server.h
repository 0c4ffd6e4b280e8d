#pragma once

#include "http.h"
#include "socket.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace vantrel::loopback {

// An HTTP(S) server on one listening socket: one thread per connection, one request per
// connection, the answer chosen by a handler that may run on several threads at once.
class Server
{
public:
    using Handler = std::function<Response(const Request &)>;

    struct Limits
    {
        std::size_t max_connections = 64;  // more are refused rather than queued
        std::chrono::milliseconds request_time{10000};  // for the TLS handshake and the whole request
        std::size_t body_limit = 64 * 1024;  // request body bytes read; the rest is ignored
        // Sent for a request that is not HTTP/1.x; without it such a connection is just closed.
        std::optional<Response> bad_request;
    };

    // Takes over `listen_fd`; `tls` (may be null for plain HTTP) must outlive the server.
    Server(int listen_fd, SSL_CTX *tls, Handler handler, Limits limits);
    // Stops accepting, wakes every connection's wait and joins all threads.
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    std::uint16_t port() const { return m_port; }
    bool tls() const { return m_tls != nullptr; }
    // Connections accepted so far, whether or not a request followed.
    int connections() const { return m_connections.load(); }

private:
    struct Worker
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    void accept_loop();
    void serve(int fd);

    int m_listen = -1;
    std::uint16_t m_port = 0;
    SSL_CTX *m_tls = nullptr;
    Handler m_handler;
    Limits m_limits;
    StopSignal m_stop;
    std::atomic<int> m_connections{0};
    std::list<Worker> m_workers;  // the acceptor's own
    std::thread m_acceptor;
};

}  // namespace vantrel::loopback
