#include "test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <atomic>
#include <cstdio>
#include <stdexcept>

namespace vantrel::test {

namespace {

std::atomic<int> g_pki_count{0};  // one CA file each, so several authorities can share a folder

[[noreturn]] void fail(const std::string &what)
{
    throw std::runtime_error("test server: " + what);
}

// A listening socket on a free port of 127.0.0.1.
int listen_socket(int backlog)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroing leaves sin_port at 0, which asks the kernel for a free port; local_port() finds out
    // which one it gave.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(fd, backlog) != 0) {
        // fail() throws, so the descriptor must be closed first; after a failed socket() there is
        // none to close.
        if (fd >= 0)
            close(fd);
        fail("cannot listen on 127.0.0.1");
    }
    return fd;
}

int local_port(int fd)
{
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
        fail("cannot read a listening port");
    // The port comes in network byte order: 8080 would read as 36895 on a little-endian machine
    // without ntohs().
    return ntohs(addr.sin_port);
}

}  // namespace

TestPki::TestPki(const std::string &dir, const std::string &subject_alt_names)
    : m_ca_file(dir + "/test-ca-" + std::to_string(++g_pki_count) + ".pem")
{
    std::string error;
    m_identity = loopback::TlsIdentity::create("Vantrel test server", error, subject_alt_names);
    if (!m_identity)
        fail(error);
    FILE *out = std::fopen(m_ca_file.c_str(), "w");
    const std::string &pem = m_identity->ca_pem();
    const bool written = out && std::fwrite(pem.data(), 1, pem.size(), out) == pem.size();
    // fclose() runs before `written` is looked at, so a short write still closes the file. Its own
    // result counts too, because buffered bytes may reach the disk only then.
    if (!out || std::fclose(out) != 0 || !written)
        fail("writing the CA file");
}

TestPki::~TestPki() = default;

TestServer::TestServer(Handler handler, const TestPki *pki)
    : m_handler(std::move(handler))
{
    signal(SIGPIPE, SIG_IGN);  // TLS writes to a peer that has gone must not end the test
    loopback::Server::Limits limits;
    // The tests decide how long a client may take; the server only gives up when destroyed.
    limits.request_time = std::chrono::minutes(10);
    limits.body_limit = 1 << 20;
    std::string error;
    m_server = loopback::Server::start(
        0, pki ? &pki->identity() : nullptr,
        [this](const Request &request) {
            {
                // The lock covers just the copy into the list, so a slow handler does not hold up
                // requests(). Recording comes before the handler, so a test can see a request
                // whose answer is still to come.
                const std::lock_guard lock(m_mutex);
                m_requests.push_back(request);
            }
            return m_handler(request);
        },
        limits, error);
    if (!m_server)
        fail(error);
}

TestServer::~TestServer() = default;

std::string TestServer::url(const std::string &path, const std::string &host) const
{
    return std::string(m_server->tls() ? "https://" : "http://") + host + ":" + std::to_string(port()) + path;
}

std::vector<Request> TestServer::requests() const
{
    const std::lock_guard lock(m_mutex);
    return m_requests;
}

UnansweredPort::UnansweredPort()
{
    m_listen = listen_socket(0);
    m_port = local_port(m_listen);
    // One completed connection fills the queue of a zero backlog; later SYNs are dropped.
    for (int i = 0; i < 2; ++i) {
        // Non-blocking, because the attempt that finds the queue full would otherwise hang here.
        // The result of connect() is not looked at: an attempt still in progress also reports -1.
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(m_port));
        connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        m_fillers.push_back(fd);
    }
    // Gives the handshakes 100 ms to settle, so the queue is full before a test uses the port.
    usleep(100 * 1000);
}

UnansweredPort::~UnansweredPort()
{
    for (const int fd : m_fillers)
        close(fd);
    close(m_listen);
}

RawServer::RawServer(std::string answer)
    : m_answer(std::move(answer))
{
    signal(SIGPIPE, SIG_IGN);
    m_listen = listen_socket(16);
    m_port = local_port(m_listen);
    m_thread = std::thread([this] {
        for (;;) {
            const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;  // the listener was shut down
            std::string head;
            char buffer[4096];
            // The blank line may arrive split over two reads, so the whole head is searched again
            // each time, up to 1 MiB.
            while (head.find("\r\n\r\n") == std::string::npos && head.size() < (1u << 20)) {
                const ssize_t got = read(fd, buffer, sizeof buffer);
                if (got <= 0)
                    break;
                head.append(buffer, static_cast<std::size_t>(got));
            }
            // Counted before the answer goes out, so a client that has read the answer already
            // finds itself in requests().
            ++m_requests;
            std::size_t sent = 0;
            while (sent < m_answer.size()) {
                const ssize_t put = write(fd, m_answer.data() + sent, m_answer.size() - sent);
                if (put <= 0)
                    break;
                sent += static_cast<std::size_t>(put);
            }
            // The request was read whole, so this close is a clean end of the stream, never a reset.
            close(fd);
        }
    });
}

RawServer::~RawServer()
{
    // Wakes the accept() above for good.
    shutdown(m_listen, SHUT_RDWR);
    // Joining before close() keeps the thread from calling accept4() on a descriptor number that
    // may have been reused.
    m_thread.join();
    close(m_listen);
}

std::string RawServer::url(const std::string &path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

FloodServer::FloodServer(std::string head, std::string line, const TestPki *pki)
    : m_head(std::move(head))
    , m_line(std::move(line))
    , m_pki(pki)
{
    signal(SIGPIPE, SIG_IGN);
    m_listen = listen_socket(16);
    m_port = local_port(m_listen);
    m_thread = std::thread([this] {
        while (!m_stopping) {
            const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;  // the listener was shut down
            // Published before m_stopping is checked again, while the destructor sets m_stopping
            // and then reads m_client. Whichever comes first, either this thread sees the stop or
            // the destructor sees the client and shuts it down.
            m_client = fd;
            if (!m_stopping)
                serve(fd);
            m_client = -1;
            close(fd);
        }
    });
}

void FloodServer::serve(int fd)
{
    SSL_CTX *ctx = nullptr;
    SSL *ssl = nullptr;
    if (m_pki) {
        ctx = SSL_CTX_new(TLS_server_method());
        if (!ctx || SSL_CTX_use_certificate(ctx, m_pki->identity().certificate()) != 1
            || SSL_CTX_use_PrivateKey(ctx, m_pki->identity().private_key()) != 1) {
            SSL_CTX_free(ctx);
            return;
        }
        ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) != 1) {
            SSL_free(ssl);
            SSL_CTX_free(ctx);
            return;
        }
    }
    // True only if the whole string went out; a short or failed write ends the flood.
    const auto put = [fd, ssl](const std::string &bytes) {
        const int n = ssl ? SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size()))
                          : static_cast<int>(write(fd, bytes.data(), bytes.size()));
        return n == static_cast<int>(bytes.size());
    };
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < (1u << 20)) {
        const int got = ssl ? SSL_read(ssl, buffer, sizeof buffer) : static_cast<int>(read(fd, buffer, sizeof buffer));
        if (got <= 0)
            break;
        request.append(buffer, static_cast<std::size_t>(got));
    }
    // Many lines to a write, so the flood runs at the speed of the wire.
    std::string lines;
    // Whole lines up to at least 64 KiB: a line of 100 bytes is repeated 656 times, 65,600 bytes.
    while (lines.size() < (64u << 10))
        lines += m_line;
    if (put(m_head)) {
        m_sent += static_cast<long long>(m_head.size());
        while (!m_stopping && put(lines))
            m_sent += static_cast<long long>(lines.size());
    }
    if (ssl)
        SSL_free(ssl);
    SSL_CTX_free(ctx);
}

FloodServer::~FloodServer()
{
    m_stopping = true;
    shutdown(m_listen, SHUT_RDWR);
    if (const int client = m_client.load(); client >= 0)
        shutdown(client, SHUT_RDWR);
    m_thread.join();
    close(m_listen);
}

std::string FloodServer::url(const std::string &path) const
{
    return std::string(m_pki ? "https://" : "http://") + "127.0.0.1:" + std::to_string(m_port) + path;
}

int closed_port()
{
    // Binding finds a free port and closing gives it up, so connections to that number are refused
    // while nobody else binds it.
    const int fd = listen_socket(1);
    const int port = local_port(fd);
    close(fd);
    return port;
}

}  // namespace vantrel::test
