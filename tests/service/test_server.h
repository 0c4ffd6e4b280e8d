#pragma once

// A small HTTP(S) server on 127.0.0.1 for the service tests: one thread per connection, one request
// per connection, answers chosen by a handler, and faults a real server shows (silence, a stall in
// the middle of the body, a body trickled in byte by byte, a listener that never accepts).

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;

namespace vantrel::test {

struct Request
{
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
    std::string body;

    bool has_header(const std::string &lower_name) const;
    std::string header(const std::string &lower_name) const;
};

struct Reply
{
    enum class Mode {
        Normal,      // status line, headers, whole body, close
        Silent,      // read the request, then send nothing until the client gives up
        StallAfter,  // declare the whole body but send only `stall_after` bytes of it, then nothing
        Drip,        // headers at once, then `drip_bytes` of the body one at a time every `drip_interval_ms`,
                     // then the rest
    };
    int status = 200;
    std::vector<std::string> headers;  // extra "Name: value" lines
    std::string body;
    Mode mode = Mode::Normal;
    std::size_t stall_after = 0;
    std::size_t drip_bytes = 0;
    int drip_interval_ms = 0;
    bool close_delimited = false;  // no Content-Length: the body ends when the connection closes
    int delay_ms = 0;              // wait this long before answering
};

using Handler = std::function<Reply(const Request &)>;

// A certificate authority made for one test run, and a server identity it signed for the names in
// `subject_alt_names` (127.0.0.1 and localhost unless told otherwise). The CA's PEM is written to
// `ca_file` so a client can be told to trust it.
class TestPki
{
public:
    explicit TestPki(const std::string &dir, const std::string &subject_alt_names = "IP:127.0.0.1,DNS:localhost");
    ~TestPki();
    TestPki(const TestPki &) = delete;
    TestPki &operator=(const TestPki &) = delete;

    const std::string &ca_file() const { return m_ca_file; }
    SSL_CTX *server_ctx() const { return m_ctx; }

private:
    std::string m_ca_file;
    SSL_CTX *m_ctx = nullptr;
};

class TestServer
{
public:
    // Plain HTTP, or HTTPS with the identity of `pki`.
    explicit TestServer(Handler handler, const TestPki *pki = nullptr);
    ~TestServer();
    TestServer(const TestServer &) = delete;
    TestServer &operator=(const TestServer &) = delete;

    int port() const { return m_port; }
    std::string url(const std::string &path, const std::string &host = "127.0.0.1") const;
    int connections() const { return m_connections.load(); }
    std::vector<Request> requests() const;

private:
    void accept_loop();
    void serve(int fd);

    Handler m_handler;
    SSL_CTX *m_ctx = nullptr;
    int m_listen = -1;
    int m_stop_pipe[2] = {-1, -1};
    int m_port = 0;
    std::atomic<int> m_connections{0};
    mutable std::mutex m_mutex;
    std::vector<Request> m_requests;
    std::vector<std::thread> m_workers;
    std::thread m_acceptor;
};

// A port on 127.0.0.1 whose listener never accepts and whose queue is already full, so a new
// connection attempt is never answered (the kernel drops the SYN).
class UnansweredPort
{
public:
    UnansweredPort();
    ~UnansweredPort();
    UnansweredPort(const UnansweredPort &) = delete;
    UnansweredPort &operator=(const UnansweredPort &) = delete;
    int port() const { return m_port; }

private:
    int m_listen = -1;
    std::vector<int> m_fillers;
    int m_port = 0;
};

// A port on 127.0.0.1 where nothing listens (connection refused).
int closed_port();

}  // namespace vantrel::test
