#pragma once

// A small HTTP(S) server on 127.0.0.1 for the service tests (the simulator's, over cpp-httplib): one
// request per connection, answers chosen by a handler, and faults a real server shows (silence, a
// stall in the middle of the body, a body trickled in byte by byte, a listener that never accepts).

#include "loopback/server.h"
#include "loopback/tls.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantrel::test {

using Request = loopback::Request;
using Reply = loopback::Response;
using Handler = std::function<Reply(const Request &)>;

// A whole answer at once: status, body and extra "Name: value" header lines.
inline Reply reply(int status, std::string body = {}, std::vector<std::string> headers = {})
{
    Reply r;
    r.status = status;
    r.body = std::move(body);
    r.headers = std::move(headers);
    return r;
}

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
    const loopback::TlsIdentity &identity() const { return *m_identity; }

private:
    std::string m_ca_file;
    std::unique_ptr<loopback::TlsIdentity> m_identity;
};

class TestServer
{
public:
    // Plain HTTP, or HTTPS with the identity of `pki`.
    explicit TestServer(Handler handler, const TestPki *pki = nullptr);
    ~TestServer();
    TestServer(const TestServer &) = delete;
    TestServer &operator=(const TestServer &) = delete;

    int port() const { return m_server->port(); }
    std::string url(const std::string &path, const std::string &host = "127.0.0.1") const;
    int connections() const { return m_server->connections(); }
    std::vector<Request> requests() const;

private:
    Handler m_handler;
    mutable std::mutex m_mutex;
    std::vector<Request> m_requests;
    std::unique_ptr<loopback::Server> m_server;  // last: its threads use the members above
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

// A plain HTTP listener on 127.0.0.1 that answers every request (read up to its blank line) with
// the same bytes exactly as given, then closes: for answers no ordinary server library writes, such
// as interim statuses before the final one.
class RawServer
{
public:
    explicit RawServer(std::string answer);
    ~RawServer();
    RawServer(const RawServer &) = delete;
    RawServer &operator=(const RawServer &) = delete;

    int port() const { return m_port; }
    std::string url(const std::string &path) const;
    int requests() const { return m_requests.load(); }

private:
    std::string m_answer;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<int> m_requests{0};
    std::thread m_thread;
};

// A listener on 127.0.0.1 (over TLS with the identity of `pki`, if given) that answers each
// connection with `head`, then `line` again and again until the client goes: an answer whose
// headers never end.
class FloodServer
{
public:
    FloodServer(std::string head, std::string line, const TestPki *pki = nullptr);
    ~FloodServer();
    FloodServer(const FloodServer &) = delete;
    FloodServer &operator=(const FloodServer &) = delete;

    std::string url(const std::string &path) const;
    // Bytes written to clients so far.
    long long sent() const { return m_sent.load(); }

private:
    void serve(int fd);

    std::string m_head;
    std::string m_line;
    const TestPki *m_pki = nullptr;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<int> m_client{-1};
    std::atomic<bool> m_stopping{false};
    std::atomic<long long> m_sent{0};
    std::thread m_thread;
};

// A port on 127.0.0.1 where nothing listens (connection refused).
int closed_port();

}  // namespace vantrel::test
