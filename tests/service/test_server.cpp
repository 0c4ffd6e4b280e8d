#include "test_server.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <stdexcept>

namespace vantrel::test {

namespace {

std::atomic<int> g_pki_count{0};  // one CA file each, so several authorities can share a folder

[[noreturn]] void fail(const std::string &what)
{
    throw std::runtime_error("test server: " + what);
}

int listen_socket(int backlog, int *port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        fail("socket");
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(fd, backlog) != 0)
        fail("bind/listen");
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    *port = ntohs(addr.sin_port);
    return fd;
}

const char *reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// One accepted connection, plain or TLS, that gives up as soon as the server stops.
class Conn
{
public:
    Conn(int fd, SSL_CTX *ctx, int stop_fd)
        : m_fd(fd)
        , m_stop(stop_fd)
    {
        if (ctx) {
            m_ssl = SSL_new(ctx);
            SSL_set_fd(m_ssl, fd);
            if (SSL_accept(m_ssl) != 1)
                m_broken = true;
        }
    }
    ~Conn()
    {
        if (m_ssl) {
            if (!m_broken)
                SSL_shutdown(m_ssl);
            SSL_free(m_ssl);
        }
        close(m_fd);
    }
    Conn(const Conn &) = delete;
    Conn &operator=(const Conn &) = delete;

    bool broken() const { return m_broken; }

    // Waits for bytes; false on end of stream, error or server stop.
    bool read_some(std::string &into)
    {
        if (m_broken)
            return false;
        if (!m_ssl || SSL_pending(m_ssl) == 0) {
            pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_stop, POLLIN, 0}};
            if (poll(fds, 2, -1) <= 0 || (fds[1].revents != 0))
                return false;
        }
        char buf[4096];
        const long n = m_ssl ? SSL_read(m_ssl, buf, sizeof buf) : recv(m_fd, buf, sizeof buf, 0);
        if (n <= 0) {
            m_broken = true;
            return false;
        }
        into.append(buf, static_cast<std::size_t>(n));
        return true;
    }

    bool write_all(const std::string &data)
    {
        std::size_t done = 0;
        while (!m_broken && done < data.size()) {
            const long n = m_ssl ? SSL_write(m_ssl, data.data() + done, static_cast<int>(data.size() - done))
                                 : send(m_fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                m_broken = true;
            else
                done += static_cast<std::size_t>(n);
        }
        return !m_broken;
    }

    // Waits without reading; false when the server stops meanwhile.
    bool pause(int ms)
    {
        pollfd fd = {m_stop, POLLIN, 0};
        return poll(&fd, 1, ms) == 0;
    }

    // Holds the connection open and silent until the client closes it or the server stops.
    void wait_for_close()
    {
        std::string ignored;
        while (read_some(ignored))
            ignored.clear();
    }

private:
    int m_fd;
    int m_stop;
    SSL *m_ssl = nullptr;
    bool m_broken = false;
};

bool read_request(Conn &conn, Request &request)
{
    std::string data;
    std::size_t end;
    while ((end = data.find("\r\n\r\n")) == std::string::npos) {
        if (!conn.read_some(data))
            return false;
    }
    const std::string head = data.substr(0, end);
    std::size_t line_end = head.find("\r\n");
    const std::string first = head.substr(0, line_end);
    const auto sp1 = first.find(' ');
    const auto sp2 = first.find(' ', sp1 + 1);
    request.method = first.substr(0, sp1);
    request.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
    std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
    std::size_t content_length = 0;
    while (pos < head.size()) {
        line_end = head.find("\r\n", pos);
        if (line_end == std::string::npos)
            line_end = head.size();
        const std::string line = head.substr(pos, line_end - pos);
        const auto colon = line.find(':');
        if (colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            request.headers.emplace_back(lower(line.substr(0, colon)), value);
            if (lower(line.substr(0, colon)) == "content-length")
                content_length = std::stoul(value);
        }
        pos = line_end + 2;
    }
    request.body = data.substr(end + 4);
    while (request.body.size() < content_length) {
        if (!conn.read_some(request.body))
            return false;
    }
    return true;
}

struct PkeyFree
{
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
struct X509Free
{
    void operator()(X509 *x) const { X509_free(x); }
};

void add_ext(X509 *cert, X509V3_CTX *ctx, int nid, const char *value)
{
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value);
    if (!ext)
        fail("extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

std::unique_ptr<X509, X509Free> make_cert(EVP_PKEY *key, EVP_PKEY *issuer_key, X509 *issuer, const char *cn,
                                         long serial, const std::string &subject_alt_names = {})
{
    std::unique_ptr<X509, X509Free> cert(X509_new());
    X509 *x = cert.get();
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 7 * 86400);
    X509_set_pubkey(x, key);
    X509_NAME *name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(cn), -1, -1, 0);
    X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer ? issuer : x, x, nullptr, nullptr, 0);
    add_ext(x, &ctx, NID_subject_key_identifier, "hash");
    if (!issuer) {
        add_ext(x, &ctx, NID_basic_constraints, "critical,CA:TRUE");
        add_ext(x, &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        add_ext(x, &ctx, NID_basic_constraints, "CA:FALSE");
        add_ext(x, &ctx, NID_authority_key_identifier, "keyid:always");
        add_ext(x, &ctx, NID_ext_key_usage, "serverAuth");
        add_ext(x, &ctx, NID_subject_alt_name, subject_alt_names.c_str());
    }
    if (X509_sign(x, issuer_key, EVP_sha256()) == 0)
        fail("sign");
    return cert;
}

}  // namespace

bool Request::has_header(const std::string &lower_name) const
{
    return std::any_of(headers.begin(), headers.end(), [&](const auto &h) { return h.first == lower_name; });
}

std::string Request::header(const std::string &lower_name) const
{
    for (const auto &h : headers) {
        if (h.first == lower_name)
            return h.second;
    }
    return {};
}

TestPki::TestPki(const std::string &dir, const std::string &subject_alt_names)
    : m_ca_file(dir + "/test-ca-" + std::to_string(++g_pki_count) + ".pem")
{
    std::unique_ptr<EVP_PKEY, PkeyFree> ca_key(EVP_EC_gen("P-256"));
    std::unique_ptr<EVP_PKEY, PkeyFree> leaf_key(EVP_EC_gen("P-256"));
    if (!ca_key || !leaf_key)
        fail("key generation");
    auto ca = make_cert(ca_key.get(), ca_key.get(), nullptr, "Vantrel Test CA", 1);
    auto leaf = make_cert(leaf_key.get(), ca_key.get(), ca.get(), "127.0.0.1", 2, subject_alt_names);

    FILE *out = std::fopen(m_ca_file.c_str(), "w");
    if (!out || PEM_write_X509(out, ca.get()) != 1)
        fail("writing the CA file");
    std::fclose(out);

    m_ctx = SSL_CTX_new(TLS_server_method());
    if (!m_ctx || SSL_CTX_use_certificate(m_ctx, leaf.get()) != 1
        || SSL_CTX_use_PrivateKey(m_ctx, leaf_key.get()) != 1)
        fail("server context");
}

TestPki::~TestPki()
{
    SSL_CTX_free(m_ctx);
}

TestServer::TestServer(Handler handler, const TestPki *pki)
    : m_handler(std::move(handler))
    , m_ctx(pki ? pki->server_ctx() : nullptr)
{
    signal(SIGPIPE, SIG_IGN);  // TLS writes to a peer that has gone must not end the test
    m_listen = listen_socket(64, &m_port);
    if (pipe2(m_stop_pipe, O_CLOEXEC) != 0)
        fail("pipe");
    m_acceptor = std::thread([this] { accept_loop(); });
}

TestServer::~TestServer()
{
    close(m_stop_pipe[1]);  // end of stream on the read side wakes every waiting thread
    m_acceptor.join();
    std::vector<std::thread> workers;
    {
        const std::lock_guard lock(m_mutex);
        workers.swap(m_workers);
    }
    for (auto &w : workers)
        w.join();
    close(m_stop_pipe[0]);
    close(m_listen);
}

std::string TestServer::url(const std::string &path, const std::string &host) const
{
    return std::string(m_ctx ? "https://" : "http://") + host + ":" + std::to_string(m_port) + path;
}

std::vector<Request> TestServer::requests() const
{
    const std::lock_guard lock(m_mutex);
    return m_requests;
}

void TestServer::accept_loop()
{
    for (;;) {
        pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_stop_pipe[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 || fds[1].revents != 0)
            return;
        const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        ++m_connections;
        const std::lock_guard lock(m_mutex);
        m_workers.emplace_back([this, fd] { serve(fd); });
    }
}

void TestServer::serve(int fd)
{
    Conn conn(fd, m_ctx, m_stop_pipe[0]);
    Request request;
    if (conn.broken() || !read_request(conn, request))
        return;
    {
        const std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
    }
    const Reply reply = m_handler(request);
    if (reply.mode == Reply::Mode::Silent) {
        conn.wait_for_close();
        return;
    }
    if (reply.delay_ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(reply.delay_ms));
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
    if (!reply.close_delimited)
        head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    head += "Connection: close\r\n";
    for (const auto &h : reply.headers)
        head += h + "\r\n";
    head += "\r\n";
    if (reply.mode == Reply::Mode::StallAfter) {
        conn.write_all(head + reply.body.substr(0, reply.stall_after));
        conn.wait_for_close();
        return;
    }
    if (reply.mode == Reply::Mode::Drip) {
        const std::size_t dripped = std::min(reply.drip_bytes, reply.body.size());
        if (!conn.write_all(head))
            return;
        for (std::size_t i = 0; i < dripped; ++i) {
            if (!conn.write_all(reply.body.substr(i, 1)) || !conn.pause(reply.drip_interval_ms))
                return;
        }
        conn.write_all(reply.body.substr(dripped));
        return;
    }
    conn.write_all(head + reply.body);
}

UnansweredPort::UnansweredPort()
{
    m_listen = listen_socket(0, &m_port);
    // One completed connection fills the queue of a zero backlog; later SYNs are dropped.
    for (int i = 0; i < 2; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(m_port));
        connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        m_fillers.push_back(fd);
    }
    usleep(100 * 1000);
}

UnansweredPort::~UnansweredPort()
{
    for (const int fd : m_fillers)
        close(fd);
    close(m_listen);
}

int closed_port()
{
    int port = 0;
    const int fd = listen_socket(1, &port);
    close(fd);
    return port;
}

}  // namespace vantrel::test
