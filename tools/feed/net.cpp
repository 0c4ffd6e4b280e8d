/*
 * Moves bytes over loopback connections, plain or TLS, and turns them into parsed requests and
 * response heads. A Stream owns one connection; its operations try the socket first and call
 * Stream::wait only when it is not ready. The signal handler's stop flag is shared by everything
 * that waits: wait and pause_for test it between slices, so a stop ends them within about a tenth
 * of a second. install_stop_handlers has to run before signals can set that flag. finish belongs
 * after the last write and before the Stream is destroyed, because the destructor closes the
 * socket at once.
 */
#include "net.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantrel::feedtool {

namespace {

constexpr std::size_t HEADER_LIMIT = 16 * 1024;
constexpr std::size_t BODY_DRAIN_LIMIT = 64 * 1024;
// The longest a wait goes without looking at the stop flag. A larger value delays shutdown, a
// smaller one wakes idle threads more often.
constexpr auto SLICE = std::chrono::milliseconds(100);

std::atomic<int> g_stop{0};
// Read end, then write end. Both are -1 until install_stop_handlers has made the pipe, which is
// why the handler tests the write end.
int g_wake_pipe[2] = {-1, -1};

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");

// Runs in signal context, so it keeps to a lock-free store and write(). The flag is set before the
// byte is sent, so whoever wakes through the pipe already sees it.
extern "C" void on_stop_signal(int)
{
    // write() may change errno while the interrupted code is about to read it, so the old value is
    // put back at the end.
    const int saved = errno;
    g_stop.store(1);
    if (g_wake_pipe[1] >= 0) {
        const char byte = 'x';
        // The result can be ignored: the pipe does not block, and if it is full a wake-up is
        // already waiting in it.
        [[maybe_unused]] const auto n = ::write(g_wake_pipe[1], &byte, 1);
    }
    errno = saved;
}

bool iequals(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        // std::tolower is undefined for negative values other than EOF, and a byte above 127 is
        // negative where char is signed.
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

bool install_stop_handlers(std::string &error)
{
    // The pipe is made before the handlers are installed, so the first signal already finds both
    // ends.
    if (::pipe2(g_wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    // The flags stay zero, without SA_RESTART, so a signal can interrupt a system call with EINTR;
    // the loops below take that as "try again" and meet the stop flag.
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // A peer that goes away mid-write must give an error, not end the process.
    if (::sigaction(SIGINT, &sa, nullptr) != 0 || ::sigaction(SIGTERM, &sa, nullptr) != 0
        || ::sigaction(SIGPIPE, &ignore, nullptr) != 0) {
        error = std::string("cannot install signal handlers: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool stop_requested()
{
    return g_stop.load() != 0;
}

int stop_wakeup_fd()
{
    return g_wake_pipe[0];
}

bool pause_for(std::chrono::milliseconds duration)
{
    const auto end = Clock::now() + duration;
    // A pause of 250 ms sleeps 100, 100 and 50 ms. The flag is tested before the clock, so a stop
    // during the last slice still gives false.
    while (!stop_requested()) {
        const auto now = Clock::now();
        if (now >= end)
            return true;
        std::this_thread::sleep_for(std::min<Clock::duration>(end - now, SLICE));
    }
    return false;
}

int listen_loopback(std::uint16_t port, std::string &error)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    // SO_REUSEADDR lets a restarted program bind a port whose old connections are still in
    // TIME_WAIT.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
        // The message is built before close(), which could overwrite errno.
        error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

// Tells which port the kernel chose when listen_loopback was given 0. A result of 0 means the
// query failed.
std::uint16_t local_port(int fd)
{
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
        return 0;
    return ntohs(addr.sin_port);
}

Stream::Stream(int fd, SSL *ssl)
    : m_fd(fd)
    , m_ssl(ssl)
{
}

Stream::~Stream()
{
    SSL_free(m_ssl);
    if (m_fd >= 0)
        ::close(m_fd);
}

// True only means that the next call is worth trying: poll also reports hang-ups and errors, which
// that call then meets. False covers the deadline, a stop and a failed poll alike.
bool Stream::wait(short events, Clock::time_point deadline)
{
    while (!stop_requested()) {
        const auto now = Clock::now();
        if (now >= deadline)
            return false;
        const auto slice = std::min<Clock::duration>(deadline - now, SLICE);
        pollfd pfd{m_fd, events, 0};
        // Rounds up because with 0.4 ms left, rounding down would give poll a time-out of 0 and
        // the loop would spin until the deadline.
        const int n = ::poll(&pfd, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(slice).count()));
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR)
            return false;
    }
    return false;
}

bool Stream::handshake(Clock::time_point deadline)
{
    if (!m_ssl)
        return true;
    for (;;) {
        // SSL_get_error also looks at this thread's error queue, so an old entry could turn a
        // harmless WANT_READ into a failure. The other TLS calls clear the queue for the same
        // reason.
        ERR_clear_error();
        const int rc = SSL_accept(m_ssl);
        if (rc == 1)
            return true;
        const int err = SSL_get_error(m_ssl, rc);
        if (err == SSL_ERROR_WANT_READ) {
            if (!wait(POLLIN, deadline))
                return false;
        } else if (err == SSL_ERROR_WANT_WRITE) {
            if (!wait(POLLOUT, deadline))
                return false;
        } else {
            ERR_clear_error();
            return false;
        }
    }
}

// size must not be 0, since recv would then return 0, which callers take for a closed peer. The
// read comes before any wait because OpenSSL may already hold decrypted bytes that poll cannot
// see.
long Stream::read_some(char *buf, std::size_t size, Clock::time_point deadline)
{
    for (;;) {
        if (m_ssl) {
            ERR_clear_error();
            std::size_t got = 0;
            if (SSL_read_ex(m_ssl, buf, size, &got) == 1)
                return static_cast<long>(got);
            const int err = SSL_get_error(m_ssl, 0);
            if (err == SSL_ERROR_ZERO_RETURN)
                return 0;
            if (err == SSL_ERROR_WANT_READ) {
                if (!wait(POLLIN, deadline))
                    return -1;
                continue;
            }
            // TLS may have to send protocol data of its own before it can go on reading, so a read
            // can wait for writability. write_all has the mirror case.
            if (err == SSL_ERROR_WANT_WRITE) {
                if (!wait(POLLOUT, deadline))
                    return -1;
                continue;
            }
            ERR_clear_error();
            // A peer that drops the connection without close_notify counts as closed.
            return err == SSL_ERROR_SYSCALL || err == SSL_ERROR_SSL ? 0 : -1;
        }
        const ssize_t n = ::recv(m_fd, buf, size, 0);
        if (n >= 0)
            return static_cast<long>(n);
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return errno == ECONNRESET ? 0 : -1;
        if (!wait(POLLIN, deadline))
            return -1;
    }
}

bool Stream::write_all(std::string_view data, Clock::time_point deadline)
{
    while (!data.empty()) {
        if (m_ssl) {
            ERR_clear_error();
            std::size_t sent = 0;
            // data moves on only by what was sent. After a WANT result it is unchanged, so the
            // retry passes the same pointer and length, as OpenSSL requires.
            if (SSL_write_ex(m_ssl, data.data(), data.size(), &sent) == 1) {
                data.remove_prefix(sent);
                continue;
            }
            const int err = SSL_get_error(m_ssl, 0);
            if (err == SSL_ERROR_WANT_WRITE) {
                if (!wait(POLLOUT, deadline))
                    return false;
            } else if (err == SSL_ERROR_WANT_READ) {
                if (!wait(POLLIN, deadline))
                    return false;
            } else {
                ERR_clear_error();
                return false;
            }
            continue;
        }
        const ssize_t n = ::send(m_fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n >= 0) {
            data.remove_prefix(static_cast<std::size_t>(n));
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!wait(POLLOUT, deadline))
                return false;
        } else if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

void Stream::finish()
{
    if (m_ssl) {
        ERR_clear_error();
        SSL_shutdown(m_ssl);  // one attempt: the close_notify goes out, no wait for the peer's
        ERR_clear_error();
    }
    ::shutdown(m_fd, SHUT_WR);
    // Closing with unread input would send a reset that can destroy the response in flight.
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    char buf[4096];
    while (Clock::now() < deadline) {
        if (!wait(POLLIN, deadline))
            return;
        // Reads the raw socket even under TLS, since the bytes are thrown away and need no
        // decryption. The loop ends on the peer's FIN, an error, a stop or after two seconds.
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
            return;
    }
}

void Stream::hold_until_peer_closes(Clock::time_point deadline)
{
    char buf[4096];
    while (read_some(buf, sizeof buf, deadline) > 0) {
    }
}

std::optional<std::string> Request::header(std::string_view name) const
{
    for (const auto &[key, value] : headers) {
        if (iequals(key, name))
            return value;
    }
    return std::nullopt;
}

std::string Request::path() const
{
    // "/a?x=1" gives "/a". Without a question mark find returns npos, and substr then takes the
    // whole target.
    return target.substr(0, target.find('?'));
}

std::optional<Request> read_request(Stream &stream, Clock::time_point deadline, std::string &problem)
{
    std::string data;
    std::size_t end = std::string::npos;
    char buf[4096];
    // Searches from the start each time, because the blank line may be split over two reads. The
    // size is tested before a read, so data can grow to 16384 + 4096 = 20480 bytes.
    while ((end = data.find("\r\n\r\n")) == std::string::npos) {
        if (data.size() > HEADER_LIMIT) {
            problem = "request head too large";
            return std::nullopt;
        }
        const long n = stream.read_some(buf, sizeof buf, deadline);
        if (n <= 0) {
            problem = n == 0 ? "closed before a full request" : "no full request in time";
            return std::nullopt;
        }
        data.append(buf, static_cast<std::size_t>(n));
    }

    Request request;
    // Points into data, so data must not change until the header loop is done; body bytes read
    // later go to buf only.
    std::string_view head(data.data(), end);
    const auto line_end = head.find("\r\n");
    const std::string_view line = head.substr(0, line_end);
    const auto sp1 = line.find(' ');
    // In "GET /a?x=1 HTTP/1.1" the blanks are at 3 and 10, so the target is the 10 - 3 - 1 = 6
    // characters between them.
    const auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos || !line.substr(sp2 + 1).starts_with("HTTP/1.")) {
        problem = "not an HTTP/1.x request";
        return std::nullopt;
    }
    request.method = std::string(line.substr(0, sp1));
    request.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
    head.remove_prefix(line_end == std::string_view::npos ? head.size() : line_end + 2);
    while (!head.empty()) {
        // The last header has no line end, because head stops before the blank line; npos then
        // means "take the rest".
        const auto next = head.find("\r\n");
        const std::string_view field = head.substr(0, next);
        head.remove_prefix(next == std::string_view::npos ? head.size() : next + 2);
        const auto colon = field.find(':');
        if (colon == std::string_view::npos || colon == 0) {
            problem = "malformed header line";
            return std::nullopt;
        }
        std::string_view value = field.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.remove_suffix(1);
        request.headers.emplace_back(std::string(field.substr(0, colon)), std::string(value));
    }

    // Drain a small body so that closing the socket afterwards does not reset the connection.
    std::size_t body_left = 0;
    if (const auto length = request.header("Content-Length")) {
        // stoul throws on text without a leading number and on one out of range; both count as no
        // body.
        try {
            body_left = std::stoul(*length);
        } catch (...) {
            body_left = 0;
        }
    }
    // Body bytes that arrived with the head count too: with 30 of 100 there, at most 70 more are
    // read. A failed read ends the draining but not the request, whose head is complete.
    std::size_t have = data.size() - (end + 4);
    body_left = std::min(body_left, BODY_DRAIN_LIMIT);
    while (have < body_left) {
        const long n = stream.read_some(buf, std::min(sizeof buf, body_left - have), deadline);
        if (n <= 0)
            break;
        have += static_cast<std::size_t>(n);
    }
    return request;
}

std::string status_text(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// extra_headers is pasted in unchanged, so each of its lines has to end in CRLF. The caller sends
// exactly length body bytes after the head.
std::string response_head(int status, std::string_view content_type, std::size_t length, std::string_view extra_headers)
{
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + status_text(status) + "\r\n";
    head += "Server: vantrel-feed-simulator\r\n";
    head += "Content-Type: ";
    head += content_type;
    head += "\r\nContent-Length: " + std::to_string(length) + "\r\n";
    head += extra_headers;
    head += "Connection: close\r\n\r\n";
    return head;
}

}  // namespace vantrel::feedtool
