/*
 * Does deadline-bound I/O on non-blocking loopback sockets, plain or through OpenSSL. The transfer
 * methods try the socket or SSL call first and turn to wait() only when it would block; wait()
 * polls the connection together with the read end of the StopSignal pipe, so one byte there ends
 * the waits of all streams sharing it. On a TLS stream handshake() comes before reads and writes,
 * and finish() comes last, before the destructor closes the descriptor. Deadlines are absolute
 * points on the steady clock, so several calls can share one time budget.
 */
#include "socket.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <stdexcept>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantrel::loopback {

namespace {

// Milliseconds until the deadline for poll(), rounded up so a wait never ends early.
int poll_timeout(Clock::time_point deadline)
{
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero())
        return 0;
    // With 0.2 ms left this gives 1; rounding down would give 0 and make the callers' loops spin
    // until the deadline. The clamp to INT_MAX may end a very long poll early, which the callers
    // absorb by checking the clock and polling again.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<long long>(ms, INT_MAX));
}

}  // namespace

StopSignal::StopSignal()
{
    if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
}

StopSignal::~StopSignal()
{
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
}

void StopSignal::trigger() const
{
    // A signal handler may interrupt code that is about to look at errno, so the value must
    // survive the write.
    const int saved = errno;
    const char byte = 'x';
    // Never read: one byte keeps the read end readable. A full pipe is triggered already.
    [[maybe_unused]] const auto n = ::write(m_pipe[1], &byte, 1);
    errno = saved;
}

bool StopSignal::triggered() const
{
    pollfd pfd{m_pipe[0], POLLIN, 0};
    return ::poll(&pfd, 1, 0) > 0;
}

bool StopSignal::pause(std::chrono::milliseconds duration) const
{
    // Fixed once, so a poll restarted after EINTR waits only for the remainder. A zero duration
    // still polls once and so notices an earlier trigger.
    const auto deadline = Clock::now() + duration;
    for (;;) {
        pollfd pfd{m_pipe[0], POLLIN, 0};
        const int n = ::poll(&pfd, 1, poll_timeout(deadline));
        if (n > 0)
            return false;
        if (n == 0 && Clock::now() >= deadline)
            return true;
        if (n < 0 && errno != EINTR)
            return false;
    }
}

int listen_loopback(std::uint16_t port, int backlog, std::string &error)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    // Lets a restarted server bind its port again while old connections linger in TIME_WAIT. The
    // result is ignored, since bind() reports what matters.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0 || ::listen(fd, backlog) != 0) {
        // The message is built before close(), which may overwrite errno.
        error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

// Tells which port the kernel picked after a bind to port 0. A result of 0 means failure, as no
// bound socket has that port.
std::uint16_t local_port(int fd)
{
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
        return 0;
    return ntohs(addr.sin_port);
}

// A null `ssl` makes the stream plain. Nothing here ties `ssl` to `fd`, so it must arrive already
// attached; `stop` is kept by reference and must outlive the stream.
Stream::Stream(int fd, SSL *ssl, const StopSignal &stop)
    : m_fd(fd)
    , m_ssl(ssl)
    , m_stop(stop)
{
}

Stream::~Stream()
{
    // SSL_free() ignores null, so plain streams take the same path. No close_notify is sent here;
    // that is the job of finish().
    SSL_free(m_ssl);
    if (m_fd >= 0)
        ::close(m_fd);
}

bool Stream::wait(short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd fds[2] = {{m_fd, events, 0}, {m_stop.fd(), POLLIN, 0}};
        const int n = ::poll(fds, 2, poll_timeout(deadline));
        // The stop signal wins even when the socket is ready too. An error or hang-up on the
        // socket also counts as ready, and the caller's next I/O call then reports it.
        if (n > 0)
            return fds[1].revents == 0;
        if (n == 0 && Clock::now() >= deadline)
            return false;
        if (n < 0 && errno != EINTR)
            return false;
    }
}

bool Stream::handshake(Clock::time_point deadline)
{
    if (!m_ssl)
        return true;
    for (;;) {
        // SSL_get_error() also looks at this thread's error queue, so an entry left by an earlier
        // call could turn a plain "would block" into a failure.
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

long Stream::read_some(char *buf, std::size_t size, Clock::time_point deadline)
{
    // Reading comes before waiting because OpenSSL may already hold decrypted bytes that poll() on
    // the socket cannot see. Thus data at hand is returned even after the deadline. `size` must be
    // above 0, or a plain recv() returning 0 would look like a close.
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
            // A TLS read can need to write first, for instance to answer a key update, so the wait
            // follows the direction OpenSSL asks for.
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
        // A reset counts as closed, so callers see 0 for a client that gave up abruptly.
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return errno == ECONNRESET ? 0 : -1;
        if (!wait(POLLIN, deadline))
            return -1;
    }
}

bool Stream::write_all(std::string_view data, Clock::time_point deadline)
{
    // `data` shrinks by what was accepted: if 4 of 10 bytes go out, the next round offers the
    // other 6. After a TLS "would block" it stays untouched, because OpenSSL expects the retry
    // with the same buffer. On false, a part may already have been sent.
    while (!data.empty()) {
        if (m_ssl) {
            ERR_clear_error();
            std::size_t sent = 0;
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
        // Without MSG_NOSIGNAL, writing to a connection the client has closed would raise SIGPIPE
        // and by default end the process.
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
    // Raw bytes are drained even on a TLS stream, since they are thrown away and need no
    // decryption. The deadline covers the whole loop, so a client that keeps sending cannot
    // prolong it.
    char buf[4096];
    while (wait(POLLIN, deadline)) {
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
            return;
    }
}

void Stream::hold_until_peer_closes(Clock::time_point deadline)
{
    // Input is discarded and does not extend the deadline. Close, failure, time-out and stop all
    // end the loop alike, and the caller is not told which.
    char buf[4096];
    while (read_some(buf, sizeof buf, deadline) > 0) { }
}

}  // namespace vantrel::loopback
