#include "server.h"

#include "tls.h"

#include <httplib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel::loopback {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int BACKLOG = 64;
constexpr auto WRITE_TIME = std::chrono::seconds(30);
constexpr auto HOLD_LIMIT = std::chrono::minutes(30);

std::string lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

std::string_view trim_blanks(std::string_view value)
{
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
    return value;
}

// Statuses whose answers never have content, so they declare no length either.
bool has_no_content(int status)
{
    return status == 204 || status == 304 || (status >= 100 && status < 200);
}

// Milliseconds until the deadline for poll(), rounded up so a wait never ends early.
int poll_timeout(Clock::time_point deadline)
{
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero())
        return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<long long>(ms, INT_MAX));
}

// Calls `visit` with every connected IPv4 socket of this process and its two ports, until it
// returns true.
template <typename Visit>
void for_each_connection(Visit visit)
{
    DIR *dir = ::opendir("/proc/self/fd");
    if (!dir)
        return;
    while (const dirent *entry = ::readdir(dir)) {
        char *end = nullptr;
        const long number = std::strtol(entry->d_name, &end, 10);
        const int fd = static_cast<int>(number);
        if (end == entry->d_name || *end != '\0' || fd == ::dirfd(dir))
            continue;
        struct stat st
        {
        };
        sockaddr_in local{};
        sockaddr_in peer{};
        socklen_t local_len = sizeof local;
        socklen_t peer_len = sizeof peer;
        if (::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode)
            && ::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &local_len) == 0
            && ::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peer_len) == 0 && local.sin_family == AF_INET
            && peer.sin_family == AF_INET && visit(fd, ntohs(local.sin_port), ntohs(peer.sin_port)))
            break;
    }
    ::closedir(dir);
}

// The library hands a plain connection's handler no socket: find the one socket of this process
// between these two loopback ports, seen from the server's side. -1 when there is none.
int plain_connection_fd(int local_port, int remote_port)
{
    int found = -1;
    for_each_connection([&](int fd, int local, int peer) {
        if (local != local_port || peer != remote_port)
            return false;
        found = fd;
        return true;
    });
    return found;
}

int connection_fd(const httplib::Request &request)
{
    if (request.ssl)
        return SSL_get_fd(request.ssl);
    return plain_connection_fd(request.local_port, request.remote_port);
}

// Keeps the connection open without answering until the peer leaves, the limit or a stop.
void hold_until_peer_closes(int fd, const StopSignal &stop)
{
    const auto deadline = Clock::now() + HOLD_LIMIT;
    char buf[4096];
    for (;;) {
        pollfd fds[2] = {{stop.fd(), POLLIN, 0}, {fd, POLLIN, 0}};
        const int n = ::poll(fds, fd < 0 ? 1 : 2, poll_timeout(deadline));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || fds[0].revents != 0)
            return;
        // Raw bytes even under TLS: the connection is given up afterwards anyway.
        const ssize_t got = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
            return;
    }
}

// Ends a connection with nothing more sent: whatever the library writes next fails.
void cut(int fd)
{
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

// The piece of the body a reply in `mode` sends at `offset`; false to give the connection up.
bool send_piece(const Response &reply, std::size_t offset, httplib::DataSink &sink, int fd, const StopSignal &stop)
{
    const std::size_t size = reply.body.size();
    switch (reply.mode) {
    case Response::Mode::Normal:
    case Response::Mode::Silent:
        break;
    case Response::Mode::StallAfter:
        if (offset >= reply.stall_after) {
            hold_until_peer_closes(fd, stop);
            return false;
        }
        return sink.write(reply.body.data() + offset, std::min(reply.stall_after, size) - offset);
    case Response::Mode::Drip: {
        if (offset > 0 && !stop.pause(std::chrono::milliseconds(reply.drip_interval_ms)))
            return false;
        const std::size_t dripped = std::min(reply.drip_bytes, size);
        const std::size_t piece = std::max<std::size_t>(1, reply.drip_piece);
        const std::size_t length = offset < dripped ? std::min(piece, dripped - offset) : size - offset;
        return sink.write(reply.body.data() + offset, length);
    }
    }
    return sink.write(reply.body.data() + offset, size - offset);
}

// Sends `reply` through `out` as its mode says.
void answer(const httplib::Request &request, const Response &reply, httplib::Response &out, const StopSignal &stop)
{
    out.status = reply.status;
    if (reply.delay_ms > 0 && !stop.pause(std::chrono::milliseconds(reply.delay_ms))) {
        cut(connection_fd(request));
        return;
    }
    if (reply.mode == Response::Mode::Silent) {
        const int fd = connection_fd(request);
        hold_until_peer_closes(fd, stop);
        cut(fd);
        return;
    }
    std::optional<std::string> given_type;
    for (const auto &line : reply.headers) {
        const auto colon = line.find(':');
        const std::string name = line.substr(0, colon);
        const std::string_view rest =
            colon == std::string::npos ? std::string_view() : std::string_view(line).substr(colon + 1);
        const std::string key = lower(name);
        if (key == "content-type")
            given_type = std::string(trim_blanks(rest));
        else if (key != "content-length" && key != "connection")
            out.set_header(name, std::string(trim_blanks(rest)));
    }
    if (has_no_content(reply.status) || (reply.body.empty() && !reply.close_delimited)) {
        if (given_type)
            out.set_header("Content-Type", *given_type);
        return;
    }
    const std::string content_type = given_type.value_or("application/octet-stream");
    // Bodies go out through providers, which the library never compresses: the client gets the
    // bytes and sizes it was promised.
    const auto shared = std::make_shared<const Response>(reply);
    const int fd = reply.mode == Response::Mode::StallAfter ? connection_fd(request) : -1;
    if (reply.close_delimited) {
        out.set_content_provider(content_type, [shared, fd, &stop](std::size_t offset, httplib::DataSink &sink) {
            if (offset >= shared->body.size()) {
                sink.done();
                return true;
            }
            return send_piece(*shared, offset, sink, fd, stop);
        });
    } else {
        out.set_content_provider(shared->body.size(), content_type,
                                 [shared, fd, &stop](std::size_t offset, std::size_t, httplib::DataSink &sink) {
                                     return send_piece(*shared, offset, sink, fd, stop);
                                 });
    }
}

Request request_of(const httplib::Request &in)
{
    Request request;
    request.method = in.method;
    request.target = in.target;
    for (const auto &[name, value] : in.headers)
        request.headers.emplace_back(lower(name), value);
    request.body = in.body;
    return request;
}

// One thread per open connection, started when none is idle, up to a bound.
class ConnectionThreads final : public httplib::TaskQueue
{
public:
    ConnectionThreads(std::size_t max_threads, std::shared_ptr<std::atomic<int>> accepted)
        : m_max(std::max<std::size_t>(1, max_threads))
        , m_accepted(std::move(accepted))
    {
    }
    ~ConnectionThreads() override { ConnectionThreads::shutdown(); }

    void enqueue(std::function<void()> job) override
    {
        ++*m_accepted;
        const std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
        if (m_jobs.size() > m_idle && m_threads.size() < m_max) {
            try {
                m_threads.emplace_back([this] { work(); });
            } catch (const std::system_error &) {
                // Served by a thread already running once it is free.
            }
        }
        m_wake.notify_one();
    }

    void shutdown() override
    {
        {
            const std::lock_guard lock(m_mutex);
            m_ending = true;
        }
        m_wake.notify_all();
        for (auto &thread : m_threads) {
            if (thread.joinable())
                thread.join();
        }
    }

private:
    void work()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_mutex);
                ++m_idle;
                m_wake.wait(lock, [this] { return !m_jobs.empty() || m_ending; });
                --m_idle;
                if (m_jobs.empty())
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job();
        }
    }

    const std::size_t m_max;
    std::shared_ptr<std::atomic<int>> m_accepted;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_threads;
    std::size_t m_idle = 0;
    bool m_ending = false;
};

// The library listens with a short queue of its own; a burst of connections must not be dropped.
template <typename Base>
class Listener final : public Base
{
public:
    using Base::Base;
    void widen_queue() { ::listen(this->svr_sock_.load(), BACKLOG); }
};

std::unique_ptr<httplib::Server> make_http(const TlsIdentity *tls, std::string &error)
{
    if (!tls)
        return std::make_unique<Listener<httplib::Server>>();
    auto server = std::make_unique<Listener<httplib::SSLServer>>(tls->certificate(), tls->private_key());
    if (!server->is_valid() || SSL_CTX_set_min_proto_version(server->ssl_context(), TLS1_2_VERSION) != 1) {
        error = "cannot set up TLS";
        return nullptr;
    }
    return server;
}

}  // namespace

bool Request::has_header(std::string_view name) const
{
    const std::string key = lower(name);
    return std::any_of(headers.begin(), headers.end(), [&](const auto &h) { return h.first == key; });
}

std::string Request::header(std::string_view name) const
{
    const std::string key = lower(name);
    for (const auto &[field, value] : headers) {
        if (field == key)
            return value;
    }
    return {};
}

std::string Request::path() const
{
    return target.substr(0, target.find('?'));
}

std::string status_text(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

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

Server::Server(Handler handler, Limits limits, bool tls)
    : m_handler(std::move(handler))
    , m_limits(limits)
    , m_tls(tls)
{
}

std::unique_ptr<Server> Server::start(std::uint16_t port, const TlsIdentity *tls, Handler handler, Limits limits,
                                      std::string &error)
{
    std::unique_ptr<Server> server(new Server(std::move(handler), limits, tls != nullptr));
    server->m_http = make_http(tls, error);
    if (!server->m_http)
        return nullptr;
    httplib::Server &http = *server->m_http;
    const auto request_seconds = static_cast<time_t>(std::max<long long>(1, limits.request_time.count()));
    http.set_keep_alive_max_count(1)
        .set_keep_alive_timeout(request_seconds)
        .set_read_timeout(request_seconds)
        .set_write_timeout(WRITE_TIME)
        .set_payload_max_length(limits.body_limit)
        // Headers and body leave in separate writes: without this the body would wait for the
        // client's delayed acknowledgement.
        .set_tcp_nodelay(true)
        // Only SO_REUSEADDR: a port another process listens on must be refused, not shared.
        .set_socket_options([](int fd) {
            const int one = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        });
    http.new_task_queue = [max = limits.max_threads, accepted = server->m_connections] {
        return new ConnectionThreads(max, accepted);
    };
    // Answers without content carry no length either.
    http.set_post_routing_handler([](const httplib::Request &, httplib::Response &out) {
        if (has_no_content(out.status))
            out.headers.erase("Content-Length");
    });
    Server *self = server.get();
    const auto route = [self](const httplib::Request &in, httplib::Response &out) {
        answer(in, self->m_handler(request_of(in)), out, self->m_stop);
    };
    // A request without Content-Length or Transfer-Encoding has no body, but the library would
    // read one until the connection closed: answer those before it tries.
    http.set_pre_routing_handler([route](const httplib::Request &in, httplib::Response &out) {
        if (in.has_header("Content-Length") || in.has_header("Transfer-Encoding"))
            return httplib::Server::HandlerResponse::Unhandled;
        route(in, out);
        return httplib::Server::HandlerResponse::Handled;
    });
    http.Get(".*", route)
        .Post(".*", route)
        .Put(".*", route)
        .Patch(".*", route)
        .Delete(".*", route)
        .Options(".*", route);

    errno = 0;
    const bool bound = port == 0
        ? (server->m_port = static_cast<std::uint16_t>(std::max(0, http.bind_to_any_port("127.0.0.1")))) != 0
        : http.bind_to_port("127.0.0.1", port);
    if (!bound) {
        const int code = errno;
        error = "cannot listen on 127.0.0.1:" + std::to_string(port)
            + (code ? ": " + std::string(std::strerror(code)) : "");
        return nullptr;
    }
    if (port != 0)
        server->m_port = port;
    if (tls)
        static_cast<Listener<httplib::SSLServer> &>(http).widen_queue();
    else
        static_cast<Listener<httplib::Server> &>(http).widen_queue();
    server->m_listener = std::thread([self] {
        self->m_http->listen_after_bind();
        self->m_listening_ended = true;
    });
    // stop() does nothing before the listener runs: wait for it, so the destructor cannot miss it.
    while (!http.is_running() && !server->m_listening_ended)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return server;
}

Server::~Server()
{
    m_stop.trigger();
    if (m_http)
        m_http->stop();
    // With the listener closed, every socket on our port is one of our connections: end them, so
    // none still waiting for a request or a handshake keeps its thread for its whole time-out.
    if (m_port != 0) {
        for_each_connection([this](int fd, int local, int) {
            if (local == m_port)
                ::shutdown(fd, SHUT_RDWR);
            return false;
        });
    }
    if (m_listener.joinable())
        m_listener.join();
}

}  // namespace vantrel::loopback
