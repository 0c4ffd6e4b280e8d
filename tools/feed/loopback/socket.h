#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <openssl/types.h>

namespace vantrel::loopback {

using Clock = std::chrono::steady_clock;

// A pipe that becomes readable for good once triggered: every wait polls it beside its socket, so
// one call wakes all of them at once. trigger() is safe in a signal handler.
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

// A non-blocking listening socket on 127.0.0.1 (port 0: any free port); -1 and `error` on failure.
int listen_loopback(std::uint16_t port, int backlog, std::string &error);
std::uint16_t local_port(int fd);

// One accepted connection, plain or TLS, on a non-blocking socket. Every operation waits until its
// deadline or the stop signal, so no thread can block for ever.
class Stream
{
public:
    Stream(int fd, SSL *ssl, const StopSignal &stop);  // takes ownership of fd and ssl
    ~Stream();
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;

    bool handshake(Clock::time_point deadline);
    // Bytes read, 0 when the peer closed, -1 on failure, time-out or stop.
    long read_some(char *buf, std::size_t size, Clock::time_point deadline);
    bool write_all(std::string_view data, Clock::time_point deadline);
    // Sends our close (close_notify, FIN) and gives the peer a moment to read the last bytes.
    void finish();
    // Keeps the connection open without answering until the peer gives up, the deadline or a stop.
    void hold_until_peer_closes(Clock::time_point deadline);
    const StopSignal &stop() const { return m_stop; }

private:
    bool wait(short events, Clock::time_point deadline);
    int m_fd = -1;
    SSL *m_ssl = nullptr;
    const StopSignal &m_stop;
};

}  // namespace vantrel::loopback
