#include "service/http.h"

#include "core/async.h"
#include "core/log.h"
#include "core/text.h"

#include <QCoreApplication>
#include <QNetworkProxy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

namespace vantrel {

namespace {

constexpr int MAX_REDIRECTS = 5;
constexpr char USER_AGENT[] = "VantrelDashboard/1.0";
constexpr std::size_t MAX_VALIDATOR = 256;

struct TlsSetup
{
    std::optional<QSslConfiguration> config;  // empty when the extra bundle holds no certificate
    QList<QSslCertificate> extra;
};

// The TLS set-up of one request: the system store, plus the extra bundle's roots when there is
// one. The bundle is read for every request, as a private host may replace its CA between two.
// A configuration whose list was set no longer reads the system store by itself, and reading all
// of it costs far more than a connection: a request first trusts the bundle's roots alone, and
// only a host they do not vouch for is asked again with the system store added (`with_system`),
// so what is trusted in the end is the same. Any thread: it loads the TLS backend and reads
// files, so requests make it on the thread pool.
TlsSetup tls_setup(const std::string &extra_ca_file, bool with_system = false)
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (extra_ca_file.empty())
        return {config, {}};
    QList<QSslCertificate> extra = QSslCertificate::fromPath(QString::fromStdString(extra_ca_file), QSsl::Pem,
                                                             QSslCertificate::PatternSyntax::FixedString);
    if (extra.isEmpty())
        return {};
    if (with_system) {
        static const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
        config.setCaCertificates(system + extra);
    } else {
        config.setCaCertificates(extra);
    }
    return {config, std::move(extra)};
}

// Control characters would let a value end the header line and start another.
bool header_is_clean(const std::string &header)
{
    for (const unsigned char c : header) {
        if ((c < 0x20 && c != '\t') || c == 0x7f)
            return false;
    }
    return header.find(':') != std::string::npos;
}

// Header values (and a bearer credential on its own) that must never show up in an error text.
std::vector<std::string> secrets_of(const std::vector<std::string> &headers)
{
    std::vector<std::string> secrets;
    for (const auto &header : headers) {
        const auto colon = header.find(':');
        if (colon == std::string::npos)
            continue;
        std::string value(trim_ascii(std::string_view(header).substr(colon + 1)));
        const auto space = value.find(' ');
        if (space != std::string::npos)
            secrets.emplace_back(trim_ascii(std::string_view(value).substr(space + 1)));
        secrets.push_back(std::move(value));
    }
    return secrets;
}

// "4 KiB", "64 MiB": limits are round numbers, and the text should read like the limit that was set.
QString size_text(std::size_t bytes)
{
    constexpr std::size_t KiB = 1024, MiB = KiB * KiB;
    if (bytes >= MiB && bytes % MiB == 0)
        return QString::number(bytes / MiB) + QStringLiteral(" MiB");
    if (bytes >= KiB && bytes % KiB == 0)
        return QString::number(bytes / KiB) + QStringLiteral(" KiB");
    return QString::number(bytes) + QStringLiteral(" B");
}

QString host_of(const QUrl &url)
{
    const QString host = url.host();
    // An IPv6 host is shown as it is written in a URL.
    return host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
}

long long port_of(const QUrl &url)
{
    return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
}

Reason ca_bundle_reason(const std::string &file)
{
    return Reason(QStringLiteral("vpanel_reason_ca_bundle"), {{QStringLiteral("file"), QString::fromStdString(file)}});
}

// Whether any text a reason carries holds `secret`.
bool mentions(const Reason &reason, const QString &secret)
{
    for (const Reason *r = &reason; r; r = r->cause()) {
        for (const auto &[name, value] : r->fields()) {
            if (const auto *text = std::get_if<QString>(&value); text && text->contains(secret))
                return true;
        }
    }
    return false;
}

bool same_origin(const QUrl &a, const QUrl &b)
{
    const auto port = [](const QUrl &u) { return u.port(u.scheme() == QLatin1String("https") ? 443 : 80); };
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && port(a) == port(b);
}

bool is_redirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One request and the redirects that follow it, each over a connection of its own. Lives on the
// calling thread; deletes itself once it has reported, or when its context goes (its socket, a
// child, is closed with it).
class Exchange final : public QObject
{
public:
    Exchange(const HttpRequest &request, QObject *context, HttpDone done)
        : m_request(request)
        , m_done(context, std::move(done))
    {
        if (context)
            connect(context, &QObject::destroyed, this, &QObject::deleteLater);
        for (const auto &header : m_request.headers) {
            const auto colon = header.find(':');
            m_headers.emplace_back(QByteArray::fromStdString(header.substr(0, colon)).trimmed(),
                                   QByteArray::fromStdString(header.substr(colon + 1)).trimmed());
        }
    }

    // The overall deadline counts from the moment the request was asked for, so that a wait for the
    // thread pool (the TLS set-up) is bounded too.
    void arm_deadline(const QUrl &url)
    {
        m_url = url;
        if (m_request.total_timeout_s <= 0)
            return;
        auto *deadline = new QTimer(this);
        deadline->setSingleShot(true);
        deadline->setTimerType(Qt::PreciseTimer);
        connect(deadline, &QTimer::timeout, this, [this] {
            if (m_socket) {
                stop(Stop::Overdue);
                return;
            }
            // Nothing on the wire yet (a TLS set-up still on its way): overdue all the same.
            if (m_stop == Stop::None)
                after_stop(Stop::Overdue);
        });
        deadline->start(m_request.total_timeout_s * 1000);
    }

    void start(const QUrl &url, const std::optional<QSslConfiguration> &tls)
    {
        if (m_reported)
            return;
        m_origin = url;
        m_tls = tls;
        m_post = m_request.post;
        send(url);
    }

private:
    enum class Stop { None, TooLarge, HeadersTooLarge, Malformed, Overdue, Quiet, Refusal, Redirect, Interim };
    // Where the answer's bytes stand.
    enum class Phase { Head, Body, ChunkSize, ChunkData, ChunkEnd, Trailers };
    enum class Framing { None, Length, Chunked, Close };

    void send(const QUrl &url)
    {
        m_url = url;
        m_sent = false;
        m_body.clear();
        m_in.clear();
        m_scanned = 0;
        m_phase = Phase::Head;
        m_status = 0;
        m_location.clear();
        m_fields.clear();
        const bool https = url.scheme() == QLatin1String("https");
        QSslSocket *tls_socket = nullptr;
        if (https) {
            tls_socket = new QSslSocket(this);
            tls_socket->setSslConfiguration(m_tls ? *m_tls : QSslConfiguration::defaultConfiguration());
            m_socket = tls_socket;
        } else {
            m_socket = new QTcpSocket(this);
        }
        // The program reads no environment variable: no proxy from http_proxy and the like.
        m_socket->setProxy(QNetworkProxy::NoProxy);
        if (!m_quiet) {
            m_quiet = new QTimer(this);
            m_quiet->setSingleShot(true);
            m_quiet->setTimerType(Qt::PreciseTimer);
            m_quiet->setInterval(m_request.timeout_s * 1000);
            connect(m_quiet, &QTimer::timeout, this, [this] { stop(Stop::Quiet); });
        }
        m_quiet->start();
        const auto moved = [this] { m_quiet->start(); };
        connect(m_socket, &QAbstractSocket::hostFound, this, moved);
        connect(m_socket, &QAbstractSocket::readyRead, this, &Exchange::on_data);
        connect(m_socket, &QAbstractSocket::bytesWritten, this, moved);
        connect(m_socket, &QAbstractSocket::errorOccurred, this, &Exchange::on_socket_error);
        connect(m_socket, &QAbstractSocket::disconnected, this, &Exchange::on_closed);
        const quint16 port = static_cast<quint16>(port_of(url));
        if (tls_socket) {
            connect(tls_socket, &QAbstractSocket::connected, this, moved);
            connect(tls_socket, &QSslSocket::encrypted, this, &Exchange::write_request);
            connect(tls_socket, &QSslSocket::sslErrors, this, [this](const QList<QSslError> &errors) {
                if (!errors.isEmpty())
                    m_ssl_error = true;
            });
            tls_socket->connectToHostEncrypted(url.host(), port);
        } else {
            connect(m_socket, &QAbstractSocket::connected, this, &Exchange::write_request);
            m_socket->connectToHost(url.host(), port);
        }
    }

    void write_request()
    {
        if (!m_socket)
            return;
        // The address only: header values (a bearer key) are never logged.
        qCDebug(lc_net) << (m_post ? "POST" : "GET") << m_url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
        m_quiet->start();
        QByteArray path = m_url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
        if (path.isEmpty() || path.front() != '/')
            path.prepend('/');
        QByteArray head = (m_post ? "POST " : "GET ") + path + " HTTP/1.1\r\nHost: " + host_of(m_url).toLatin1();
        const int default_port = m_url.scheme() == QLatin1String("https") ? 443 : 80;
        if (m_url.port() >= 0 && m_url.port() != default_port)
            head += ':' + QByteArray::number(m_url.port());
        head += "\r\nUser-Agent: ";
        head += USER_AGENT;
        // Named, so no server sends a compressed body to grow behind the size cap.
        head += "\r\nAccept-Encoding: identity\r\nConnection: close\r\n";
        const bool keep_credentials = same_origin(m_url, m_origin);
        for (const auto &[name, value] : m_headers) {
            if (!keep_credentials && name.compare("Authorization", Qt::CaseInsensitive) == 0)
                continue;
            head += name + ": " + value + "\r\n";
        }
        if (m_post)
            head += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 0\r\n";
        head += "\r\n";
        m_socket->write(head);
        // From here on a silence is the host's answer that does not come, not a connection that
        // was never made.
        m_sent = true;
    }

    // Header bytes still allowed in this exchange.
    std::size_t head_room() const { return HTTP_MAX_HEADERS - std::min(m_head_bytes, HTTP_MAX_HEADERS); }

    void on_data()
    {
        if (!m_socket)
            return;
        m_quiet->start();
        // While headers are read, no more is taken in than they may still fill, so an endless
        // header costs no more than the cap.
        while (m_socket && m_socket->bytesAvailable() > 0) {
            const qint64 room = m_phase == Phase::Head || m_phase == Phase::Trailers
                ? static_cast<qint64>(head_room() + 4) - m_in.size()
                : qint64(1) << 20;
            if (room <= 0) {
                stop(Stop::HeadersTooLarge);
                return;
            }
            m_in += m_socket->read(std::min(room, qint64(1) << 20));
            if (!parse())
                return;
        }
    }

    // Takes what it can from `m_in`; false once the exchange has ended on this hop.
    bool parse()
    {
        for (;;) {
            switch (m_phase) {
            case Phase::Head: {
                const qsizetype end = head_end();
                if (end < 0) {
                    if (static_cast<std::size_t>(m_in.size()) > head_room()) {
                        stop(Stop::HeadersTooLarge);
                        return false;
                    }
                    return true;
                }
                const QByteArray head = m_in.left(end);
                m_in.remove(0, end);
                m_scanned = 0;
                m_head_bytes += static_cast<std::size_t>(end);
                if (m_head_bytes > HTTP_MAX_HEADERS) {
                    stop(Stop::HeadersTooLarge);
                    return false;
                }
                if (!take_head(head))
                    return false;
                break;
            }
            case Phase::Body: {
                if (m_framing == Framing::Close) {
                    if (!keep(m_in.size()))
                        return false;
                    return true;
                }
                const auto take = static_cast<qsizetype>(std::min<quint64>(m_remaining, m_in.size()));
                if (!keep(take))
                    return false;
                m_remaining -= static_cast<quint64>(take);
                if (m_remaining == 0) {
                    finish();
                    return false;
                }
                return true;
            }
            case Phase::ChunkSize: {
                const qsizetype eol = m_in.indexOf('\n');
                if (eol < 0) {
                    if (m_in.size() > MAX_CHUNK_LINE)
                        return malformed();
                    return true;
                }
                QByteArray line = m_in.left(eol).trimmed();
                m_in.remove(0, eol + 1);
                if (const qsizetype semi = line.indexOf(';'); semi >= 0)
                    line.truncate(semi);
                bool ok = false;
                const quint64 size = line.trimmed().toULongLong(&ok, 16);
                if (!ok || line.trimmed().isEmpty())
                    return malformed();
                if (size == 0) {
                    m_phase = Phase::Trailers;
                    break;
                }
                if (size > m_request.max_body - m_body.size()) {
                    stop(Stop::TooLarge);
                    return false;
                }
                m_remaining = size;
                m_phase = Phase::ChunkData;
                break;
            }
            case Phase::ChunkData: {
                const auto take = static_cast<qsizetype>(std::min<quint64>(m_remaining, m_in.size()));
                if (!keep(take))
                    return false;
                m_remaining -= static_cast<quint64>(take);
                if (m_remaining > 0)
                    return true;
                m_phase = Phase::ChunkEnd;
                break;
            }
            case Phase::ChunkEnd:
                if (m_in.startsWith("\r\n")) {
                    m_in.remove(0, 2);
                } else if (m_in.startsWith('\n')) {
                    m_in.remove(0, 1);
                } else if (m_in.isEmpty() || m_in == "\r") {
                    return true;
                } else {
                    return malformed();
                }
                m_phase = Phase::ChunkSize;
                break;
            case Phase::Trailers: {
                // Trailer lines count as headers, and are not used.
                const qsizetype eol = m_in.indexOf('\n');
                if (eol < 0) {
                    if (static_cast<std::size_t>(m_in.size()) > head_room()) {
                        stop(Stop::HeadersTooLarge);
                        return false;
                    }
                    return true;
                }
                const bool last = m_in.left(eol).trimmed().isEmpty();
                m_head_bytes += static_cast<std::size_t>(eol + 1);
                m_in.remove(0, eol + 1);
                if (m_head_bytes > HTTP_MAX_HEADERS) {
                    stop(Stop::HeadersTooLarge);
                    return false;
                }
                if (last) {
                    finish();
                    return false;
                }
                break;
            }
            }
        }
    }

    // Where the head in `m_in` ends (after its blank line), or -1 while it has not all come.
    qsizetype head_end()
    {
        for (qsizetype i = std::max<qsizetype>(m_scanned, 0); i < m_in.size(); ++i) {
            if (m_in[i] != '\n')
                continue;
            if (i >= 1 && m_in[i - 1] == '\n')
                return i + 1;
            if (i >= 2 && m_in[i - 1] == '\r' && m_in[i - 2] == '\n')
                return i + 1;
        }
        m_scanned = std::max<qsizetype>(m_in.size() - 2, 0);
        return -1;
    }

    // Moves `count` bytes of body from `m_in`; false when that passes the cap.
    bool keep(qsizetype count)
    {
        if (static_cast<std::size_t>(count) > m_request.max_body - m_body.size()) {
            stop(Stop::TooLarge);
            return false;
        }
        m_body.append(m_in.constData(), static_cast<std::size_t>(count));
        m_in.remove(0, count);
        return true;
    }

    bool malformed()
    {
        stop(Stop::Malformed);
        return false;
    }

    // The status line and header fields of one answer; false when they end this hop.
    bool take_head(const QByteArray &head)
    {
        const QList<QByteArray> lines = head.split('\n');
        const QByteArray status_line = lines.value(0).trimmed();
        // "HTTP/1.1 200 OK": the version, then three digits, then a space or the line's end.
        if (!status_line.startsWith("HTTP/1.") || status_line.size() < 12 || status_line[8] != ' '
            || (status_line.size() > 12 && status_line[12] != ' '))
            return malformed();
        bool ok = false;
        const int code = status_line.mid(9, 3).toInt(&ok);
        if (!ok || code < 100 || code > 999)
            return malformed();
        m_fields.clear();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (line.isEmpty() || colon <= 0)
                continue;
            m_fields.emplace_back(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        // A 100 is followed by the answer itself.
        if (code == 100)
            return true;
        m_status = code;
        // Any other informational answer may be followed by the final one, but this client has
        // never been asked to read past them: the answer is not there, which is said as such
        // rather than taken for an empty file.
        if (code < 200) {
            stop(Stop::Interim);
            return false;
        }
        if (is_redirect(code) && !field("location").isEmpty()) {
            m_location = QString::fromLatin1(field("location"));
            stop(Stop::Redirect);
            return false;
        }
        // A final status of 400 or more is all the caller uses of a refusal: its body is not waited for.
        if (code >= 400) {
            stop(Stop::Refusal);
            return false;
        }
        std::optional<quint64> length;
        for (const auto &[name, value] : m_fields) {
            if (name != "content-length")
                continue;
            const quint64 n = value.toULongLong(&ok);
            // Two lengths that differ leave the body's end unknown.
            if (!ok || (length && *length != n))
                return malformed();
            length = n;
        }
        const QByteArray coding = field("transfer-encoding");
        if (code == 204 || code == 304) {
            m_framing = Framing::None;
        } else if (!coding.isEmpty()) {
            // Only "chunked" as the last coding marks the end; any other is read to the close.
            m_framing = coding.split(',').last().trimmed().toLower() == "chunked" ? Framing::Chunked : Framing::Close;
        } else if (length) {
            if (*length > m_request.max_body) {
                stop(Stop::TooLarge);
                return false;
            }
            m_framing = *length == 0 ? Framing::None : Framing::Length;
            m_remaining = *length;
        } else {
            m_framing = Framing::Close;
        }
        switch (m_framing) {
        case Framing::None:
            finish();
            return false;
        case Framing::Chunked:
            m_phase = Phase::ChunkSize;
            return true;
        case Framing::Length:
        case Framing::Close:
            m_phase = Phase::Body;
            return true;
        }
        return true;
    }

    QByteArray field(const char *name) const
    {
        for (const auto &[key, value] : m_fields) {
            if (key == name)
                return value;
        }
        return {};
    }

    // The host closed the connection: the end of a body read to the close, else an answer cut short.
    void on_closed()
    {
        if (!m_socket)
            return;
        on_data();
        if (!m_socket)
            return;
        if (m_phase == Phase::Body && m_framing == Framing::Close) {
            finish();
            return;
        }
        const bool answered = m_status != 0 || !m_fields.empty();
        fail(Reason(QString::fromLatin1(answered ? "vpanel_reason_ended_early" : "vpanel_reason_no_answer"),
                    {{QStringLiteral("host"), host_of(m_url)}}));
    }

    void on_socket_error(QAbstractSocket::SocketError error)
    {
        if (!m_socket)
            return;
        if (error == QAbstractSocket::RemoteHostClosedError) {
            on_closed();
            return;
        }
        if (error == QAbstractSocket::SslHandshakeFailedError && !m_with_system && !m_request.extra_ca_file.empty()) {
            // The bundle's roots alone did not vouch for this host: once more with the system store.
            // The system store is read on the pool; the GUI thread goes on meanwhile.
            m_with_system = true;
            const Reason failed = describe(error);
            drop_socket();
            run_then(
                this, [file = m_request.extra_ca_file]() noexcept { return tls_setup(file, true); },
                [this, failed](const TlsSetup &setup) {
                    if (m_reported)
                        return;
                    if (setup.config) {
                        m_tls = setup.config;
                        m_ssl_error = false;
                        send(m_url);
                        return;
                    }
                    fail(failed);
                });
            return;
        }
        fail(describe(error));
    }

    // Closes this hop's connection without hearing from it again.
    void drop_socket()
    {
        if (!m_socket)
            return;
        m_quiet->stop();
        QAbstractSocket *socket = std::exchange(m_socket, nullptr);
        disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        socket->deleteLater();
    }

    // Ends the current hop on our own account; what follows runs through the event loop, away
    // from the socket's own signal.
    void stop(Stop why)
    {
        if (!m_socket || m_stop != Stop::None)
            return;
        m_stop = why;
        drop_socket();
        QTimer::singleShot(0, this, [this, why] { after_stop(why); });
    }

    void after_stop(Stop why)
    {
        m_stop = Stop::None;
        HttpResponse response;
        const QString host = host_of(m_url);
        switch (why) {
        case Stop::Refusal:
            response.ok = true;
            response.status = m_status;
            report(std::move(response));
            return;
        case Stop::TooLarge:
            fail(Reason(QStringLiteral("vpanel_reason_too_large"),
                        {{QStringLiteral("host"), host}, {QStringLiteral("size"), size_text(m_request.max_body)}}));
            return;
        case Stop::HeadersTooLarge:
            fail(Reason(QStringLiteral("vpanel_reason_headers_too_large"),
                        {{QStringLiteral("host"), host}, {QStringLiteral("size"), size_text(HTTP_MAX_HEADERS)}}));
            return;
        case Stop::Malformed:
            fail(Reason(QStringLiteral("vpanel_reason_bad_answer"), {{QStringLiteral("host"), host}}));
            return;
        case Stop::Overdue:
            response.overdue = true;
            response.error = Reason(QStringLiteral("vpanel_reason_overdue"),
                                    {{QStringLiteral("host"), host},
                                     {QStringLiteral("seconds"), static_cast<long long>(m_request.total_timeout_s)}});
            report(std::move(response));
            return;
        case Stop::Quiet:
            fail(quiet_reason());
            return;
        case Stop::Interim:
            fail(interim_reason(m_status));
            return;
        case Stop::Redirect:
            follow(m_location, m_status);
            return;
        case Stop::None:
            return;
        }
    }

    void follow(const QString &location, int code)
    {
        const QString from = host_of(m_url);
        if (m_redirects >= MAX_REDIRECTS) {
            fail(Reason(
                QStringLiteral("vpanel_reason_redirects"),
                {{QStringLiteral("host"), from}, {QStringLiteral("count"), static_cast<long long>(MAX_REDIRECTS)}}));
            return;
        }
        const QUrl target = m_url.resolved(QUrl(location, QUrl::StrictMode));
        const QString scheme = target.scheme();
        // From https never to plain http, where no certificate is checked.
        const bool allowed = scheme == QLatin1String("https")
            || (scheme == QLatin1String("http") && m_origin.scheme() == QLatin1String("http"));
        if (!target.isValid() || !allowed) {
            fail(Reason(QStringLiteral("vpanel_reason_redirect_protocol"), {{QStringLiteral("host"), from}}));
            return;
        }
        if (target.host().isEmpty()) {
            fail(no_host_reason());
            return;
        }
        ++m_redirects;
        // As browsers do: a POST answered with 301, 302 or 303 goes on as a GET.
        if (code == 303 || code == 301 || code == 302)
            m_post = false;
        if (scheme == QLatin1String("https") && !m_tls) {
            // The TLS set-up reads files and may load the TLS backend: on the pool, as for the first request.
            run_then(
                this, [file = m_request.extra_ca_file]() noexcept { return tls_setup(file); },
                [this, target](const TlsSetup &setup) {
                    if (m_reported)
                        return;
                    if (!setup.config) {
                        fail(ca_bundle_reason(m_request.extra_ca_file));
                        return;
                    }
                    m_tls = setup.config;
                    send(target);
                });
            return;
        }
        send(target);
    }

    std::string validator(const char *name) const
    {
        const QByteArray value = field(name);
        if (value.isEmpty() || static_cast<std::size_t>(value.size()) > MAX_VALIDATOR)
            return {};
        for (const char c : value) {
            const auto u = static_cast<unsigned char>(c);
            if (u < 0x20 || u > 0x7e)
                return {};
        }
        return value.toStdString();
    }

    // The whole answer is in.
    void finish()
    {
        drop_socket();
        HttpResponse response;
        response.ok = true;
        response.status = m_status;
        response.body = std::move(m_body);
        response.etag = validator("etag");
        response.last_modified = validator("last-modified");
        report(std::move(response));
    }

    void fail(Reason reason)
    {
        drop_socket();
        HttpResponse response;
        response.error = std::move(reason);
        report(std::move(response));
    }

    Reason interim_reason(int code) const
    {
        return Reason(
            QStringLiteral("vpanel_reason_interim"),
            {{QStringLiteral("host"), host_of(m_url)}, {QStringLiteral("status"), static_cast<long long>(code)}});
    }

    Reason quiet_reason() const
    {
        const long long secs = m_request.timeout_s;
        if (!m_sent)
            return Reason(QStringLiteral("vpanel_reason_connect_timeout"),
                          {{QStringLiteral("host"), host_of(m_url)},
                           {QStringLiteral("port"), port_of(m_url)},
                           {QStringLiteral("seconds"), secs}});
        return Reason(QStringLiteral("vpanel_reason_data_timeout"),
                      {{QStringLiteral("host"), host_of(m_url)}, {QStringLiteral("seconds"), secs}});
    }

    // Qt's own error texts are English: the reason names what happened in the catalogue's words,
    // and only Qt's error number is kept, for support.
    Reason describe(QAbstractSocket::SocketError error) const
    {
        const QString host = host_of(m_url);
        const auto with_host = [&host](const char *key) {
            return Reason(QString::fromLatin1(key), {{QStringLiteral("host"), host}});
        };
        switch (error) {
        case QAbstractSocket::SocketTimeoutError:
            return quiet_reason();
        case QAbstractSocket::ConnectionRefusedError:
            return Reason(QStringLiteral("vpanel_reason_refused"),
                          {{QStringLiteral("host"), host}, {QStringLiteral("port"), port_of(m_url)}});
        case QAbstractSocket::HostNotFoundError:
            return with_host("vpanel_reason_host_not_found");
        case QAbstractSocket::SslHandshakeFailedError:
            return with_host(m_ssl_error ? "vpanel_reason_untrusted" : "vpanel_reason_secure_failed");
        default:
            break;
        }
        return Reason(QStringLiteral("vpanel_reason_network"),
                      {{QStringLiteral("host"), host}, {QStringLiteral("code"), static_cast<long long>(error)}});
    }

public:
    void report(HttpResponse response)
    {
        if (m_reported)
            return;
        m_reported = true;
        drop_socket();
        // Last line of defence: no error text may carry a header value.
        for (const auto &secret : secrets_of(m_request.headers)) {
            if (secret.size() >= 4 && mentions(response.error, QString::fromStdString(secret)))
                response.error = Reason(QStringLiteral("vpanel_reason_request_failed"));
        }
        if (response.ok)
            qCDebug(lc_net) << host_of(m_url) << "answered" << response.status << "with" << response.body.size()
                            << "bytes";
        else
            qCDebug(lc_net) << host_of(m_url) << "failed:" << response.error.key();
        deleteLater();
        m_done(std::move(response));
    }

private:
    static constexpr qsizetype MAX_CHUNK_LINE = 4096;

    HttpRequest m_request;
    Callback<HttpResponse> m_done;
    std::vector<std::pair<QByteArray, QByteArray>> m_headers;
    std::optional<QSslConfiguration> m_tls;
    QUrl m_origin;
    QUrl m_url;
    bool m_post = false;
    QAbstractSocket *m_socket = nullptr;  // this hop's connection
    QTimer *m_quiet = nullptr;  // the wait for data
    QByteArray m_in;  // received and not yet taken
    qsizetype m_scanned = 0;  // how far `m_in` was searched for the head's end
    Phase m_phase = Phase::Head;
    Framing m_framing = Framing::None;
    quint64 m_remaining = 0;  // of the body, or of the current chunk
    std::size_t m_head_bytes = 0;  // header bytes of every answer in this exchange
    std::vector<std::pair<QByteArray, QByteArray>> m_fields;  // the answer's, names in lower case
    QString m_location;
    std::string m_body;
    bool m_sent = false;
    int m_redirects = 0;
    int m_status = 0;
    bool m_ssl_error = false;  // the peer's certificate was not trusted
    bool m_with_system = false;  // the system store has been added to the bundle's roots
    Stop m_stop = Stop::None;
    bool m_reported = false;
};

// What is wrong with a request before anything is sent, or no reason.
Reason refusal_of(const HttpRequest &request, const QUrl &url)
{
    if (!url.isValid() || url.scheme().isEmpty()) {
        // "http://:8080/x" is a URL without a host rather than no URL.
        const std::string_view text(request.url);
        const auto sep = text.find("://");
        if (sep != std::string_view::npos && sep > 0) {
            const auto rest = text.substr(sep + 3);
            if (rest.empty() || rest.front() == ':' || rest.front() == '/')
                return no_host_reason();
        }
        return Reason(QStringLiteral("vpanel_reason_bad_url"));
    }
    const QString scheme = url.scheme();
    if (url.host().isEmpty())
        return no_host_reason();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        return Reason(QStringLiteral("vpanel_reason_protocol"), {{QStringLiteral("scheme"), scheme}});
    for (const auto &header : request.headers) {
        if (!header_is_clean(header))
            return Reason(QStringLiteral("vpanel_reason_header"));
    }
    return {};
}

}  // namespace

std::string url_host(const std::string &url)
{
    return QUrl(QString::fromStdString(url), QUrl::StrictMode).host().toStdString();
}

Reason no_host_reason()
{
    return Reason(QStringLiteral("vpanel_reason_no_host"));
}

void http_request(const HttpRequest &request, QObject *context, HttpDone done)
{
    const QUrl url(QString::fromStdString(request.url), QUrl::StrictMode);
    const Reason refused = refusal_of(request, url);
    auto *exchange = new Exchange(request, context, std::move(done));
    exchange->arm_deadline(url);
    if (!refused.empty()) {
        // Through the event loop like every other outcome.
        QTimer::singleShot(0, exchange, [exchange, refused] {
            HttpResponse response;
            response.error = refused;
            exchange->report(std::move(response));
        });
        return;
    }
    if (url.scheme() != QLatin1String("https")) {
        exchange->start(url, std::nullopt);
        return;
    }
    // The first TLS set-up loads Qt's TLS backend and OpenSSL, and a CA bundle is read and parsed:
    // on the pool, while the GUI thread goes on.
    run_then(
        exchange, [file = request.extra_ca_file]() noexcept { return tls_setup(file); },
        [exchange, url, file = request.extra_ca_file](const TlsSetup &setup) {
            if (!setup.config) {
                HttpResponse response;
                response.error = ca_bundle_reason(file);
                exchange->report(std::move(response));
                return;
            }
            exchange->start(url, setup.config);
        });
}

}  // namespace vantrel
