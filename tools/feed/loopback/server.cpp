#include "server.h"

#include <openssl/ssl.h>

#include <cerrno>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantrel::loopback {

Server::Server(int listen_fd, SSL_CTX *tls, Handler handler, Limits limits)
    : m_listen(listen_fd)
    , m_port(local_port(listen_fd))
    , m_tls(tls)
    , m_handler(std::move(handler))
    , m_limits(std::move(limits))
{
    m_acceptor = std::thread([this] { accept_loop(); });
}

Server::~Server()
{
    m_stop.trigger();
    m_acceptor.join();
    ::close(m_listen);
}

void Server::accept_loop()
{
    const auto reap = [this](bool all) {
        for (auto it = m_workers.begin(); it != m_workers.end();) {
            if (all || it->done->load()) {
                it->thread.join();
                it = m_workers.erase(it);
            } else {
                ++it;
            }
        }
    };
    for (;;) {
        pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_stop.fd(), POLLIN, 0}};
        // Wakes now and then to join the threads of finished connections.
        const int n = ::poll(fds, 2, 500);
        reap(false);
        if (n < 0 && errno != EINTR)
            break;
        if (fds[1].revents != 0)
            break;
        if (n <= 0 || !(fds[0].revents & POLLIN))
            continue;
        for (;;) {
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                break;
            ++m_connections;
            if (m_workers.size() >= m_limits.max_connections) {
                ::close(fd);
                continue;
            }
            auto done = std::make_shared<std::atomic<bool>>(false);
            m_workers.push_back(Worker{std::thread([this, fd, done] {
                                           serve(fd);
                                           done->store(true);
                                       }),
                                       done});
        }
    }
    reap(true);
}

void Server::serve(int fd)
{
    SSL *ssl = nullptr;
    if (m_tls) {
        ssl = SSL_new(m_tls);
        if (!ssl || SSL_set_fd(ssl, fd) != 1) {
            SSL_free(ssl);
            ::close(fd);
            return;
        }
    }
    Stream stream(fd, ssl, m_stop);
    const auto deadline = Clock::now() + m_limits.request_time;
    if (!stream.handshake(deadline))
        return;
    ReadFailure failure = ReadFailure::Closed;
    const auto request = read_request(stream, deadline, m_limits.body_limit, failure);
    if (!request) {
        if (failure == ReadFailure::Malformed && m_limits.bad_request)
            send_response(stream, *m_limits.bad_request, false);
        return;
    }
    send_response(stream, m_handler(*request), request->method == "HEAD");
}

}  // namespace vantrel::loopback
