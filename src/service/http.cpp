#include "service/http.h"

#include "core/async.h"
#include "core/text.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <optional>
#include <string_view>
#include <utility>
#include <variant>

namespace vantrel {

namespace {

constexpr int MAX_REDIRECTS = 5;
constexpr char USER_AGENT[] = "VantrelDashboard/1.0";
constexpr std::size_t MAX_VALIDATOR = 256;
constexpr int QUIET_BACKSTOP_MS = 2000;

// One manager per thread that asks (the GUI thread, and the address read at start-up on a thread
// of its own); it lives as long as
// the thread's event loop can still deliver to it.
QNetworkAccessManager &manager()
{
    static thread_local QPointer<QNetworkAccessManager> current;
    if (!current) {
        QObject *app = QCoreApplication::instance();
        const bool gui = app && app->thread() == QThread::currentThread();
        current = new QNetworkAccessManager(gui ? app : nullptr);
        // Another thread's manager goes with that thread's end.
        if (!gui)
            QObject::connect(QThread::currentThread(), &QThread::finished, current, &QObject::deleteLater);
        // The program reads no environment variable: no proxy from http_proxy and the like.
        current->setProxy(QNetworkProxy::NoProxy);
        current->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
    return *current;
}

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

// On the manager's thread, before a request with `setup` goes out. Qt keeps an idle connection to
// a host with the TLS set-up it was made with: a host with a new CA must be met on a new one.
void note_extra_roots(const TlsSetup &setup)
{
    static thread_local QList<QSslCertificate> last;
    if (setup.extra.isEmpty())
        return;
    if (!last.isEmpty() && setup.extra != last)
        manager().clearConnectionCache();
    last = setup.extra;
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

// One request and the redirects that follow it. Lives on the manager's thread; deletes itself
// once it has reported, or when its context goes (its reply, a child, is aborted with it).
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
            if (m_reply) {
                stop(Stop::Overdue);
                return;
            }
            // Nothing on the wire yet (a TLS set-up still on its way): overdue all the same.
            if (m_stop == Stop::None)
                after_stop(Stop::Overdue, {}, 0);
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
    enum class Stop { None, TooLarge, Overdue, Quiet, Refusal, Redirect, Interim };

    void send(const QUrl &url)
    {
        m_url = url;
        m_sent = false;
        m_body.clear();
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
        // Qt's own limit runs on a coarse timer, which may end a wait a few percent early: the
        // named limit is a precise timer of ours, restarted whenever bytes move; Qt's stays
        // behind it as a backstop.
        request.setTransferTimeout(m_request.timeout_s * 1000 + QUIET_BACKSTOP_MS);
        request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(USER_AGENT));
        // Named, so Qt neither asks for a compressed body nor inflates one behind the size cap.
        request.setRawHeader("Accept-Encoding", "identity");
        const bool keep_credentials = same_origin(url, m_origin);
        for (const auto &[name, value] : m_headers) {
            if (!keep_credentials && name.compare("Authorization", Qt::CaseInsensitive) == 0)
                continue;
            request.setRawHeader(name, value);
        }
        if (url.scheme() == QLatin1String("https") && m_tls)
            request.setSslConfiguration(*m_tls);
        if (m_post) {
            // No body to upload: Qt then reports the request's sending (requestSent), which tells
            // a host that never answers from one that never accepted.
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/x-www-form-urlencoded"));
            request.setHeader(QNetworkRequest::ContentLengthHeader, 0);
            m_reply = manager().sendCustomRequest(request, "POST");
        } else {
            m_reply = manager().get(request);
        }
        m_reply->setParent(this);
        if (!m_quiet) {
            m_quiet = new QTimer(this);
            m_quiet->setSingleShot(true);
            m_quiet->setTimerType(Qt::PreciseTimer);
            m_quiet->setInterval(m_request.timeout_s * 1000);
            connect(m_quiet, &QTimer::timeout, this, [this] { stop(Stop::Quiet); });
        }
        m_quiet->start();
        const auto moved = [this] { m_quiet->start(); };
        connect(m_reply, &QNetworkReply::socketStartedConnecting, this, moved);
        connect(m_reply, &QNetworkReply::encrypted, this, moved);
        connect(m_reply, &QNetworkReply::downloadProgress, this, moved);
        connect(m_reply, &QNetworkReply::uploadProgress, this, moved);
        connect(m_reply, &QNetworkReply::requestSent, this, [this] {
            m_sent = true;
            m_quiet->start();
        });
        connect(m_reply, &QNetworkReply::metaDataChanged, this, &Exchange::on_headers);
        connect(m_reply, &QNetworkReply::readyRead, this, &Exchange::on_data);
        connect(m_reply, &QNetworkReply::sslErrors, this, [this](const QList<QSslError> &errors) {
            if (!errors.isEmpty())
                m_ssl_error = true;
        });
        connect(m_reply, &QNetworkReply::finished, this, &Exchange::on_finished);
    }

    int status() const { return m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }

    void on_headers()
    {
        m_quiet->start();
        const int code = status();
        // Qt skips a 100 itself but hands any other informational status (102, 103 Early Hints)
        // over as the final answer, with an empty body, and drops what follows it: the answer is
        // not there, which is said as such rather than taken for an empty file.
        if (code >= 100 && code < 200) {
            m_status = code;
            stop(Stop::Interim);
            return;
        }
        if (is_redirect(code) && m_reply->hasRawHeader("Location")) {
            stop(Stop::Redirect);
            return;
        }
        // A final status of 400 or more is all the caller uses of a refusal: its body is not waited for.
        if (code >= 400) {
            m_status = code;
            stop(Stop::Refusal);
            return;
        }
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        if (code >= 200 && code < 300 && length.isValid() && length.toULongLong() > m_request.max_body)
            stop(Stop::TooLarge);
    }

    void on_data()
    {
        if (!m_reply)
            return;
        m_quiet->start();
        const qint64 available = m_reply->bytesAvailable();
        if (static_cast<std::size_t>(available) > m_request.max_body - m_body.size()) {
            stop(Stop::TooLarge);
            return;
        }
        const QByteArray chunk = m_reply->read(available);
        m_body.append(chunk.constData(), static_cast<std::size_t>(chunk.size()));
    }

    // Ends the current reply on our own account; what follows runs through the event loop, away
    // from the reply's own signal.
    void stop(Stop why)
    {
        if (!m_reply || m_stop != Stop::None)
            return;
        m_stop = why;
        m_quiet->stop();
        QNetworkReply *reply = std::exchange(m_reply, nullptr);
        disconnect(reply, nullptr, this, nullptr);
        QString location;
        if (why == Stop::Redirect)
            location = QString::fromLatin1(reply->rawHeader("Location"));
        const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Deleting a reply ends its request; abort() here would report an error a second time
        // for a reply Qt has already marked failed (a refusal).
        reply->deleteLater();
        QTimer::singleShot(0, this, [this, why, location, code] { after_stop(why, location, code); });
    }

    void after_stop(Stop why, const QString &location, int code)
    {
        m_stop = Stop::None;
        HttpResponse response;
        switch (why) {
        case Stop::Refusal:
            response.ok = true;
            response.status = m_status;
            report(std::move(response));
            return;
        case Stop::TooLarge:
            response.error = Reason(
                QStringLiteral("vpanel_reason_too_large"),
                {{QStringLiteral("host"), host_of(m_url)}, {QStringLiteral("size"), size_text(m_request.max_body)}});
            report(std::move(response));
            return;
        case Stop::Overdue:
            response.overdue = true;
            response.error = Reason(QStringLiteral("vpanel_reason_overdue"),
                                    {{QStringLiteral("host"), host_of(m_url)},
                                     {QStringLiteral("seconds"), static_cast<long long>(m_request.total_timeout_s)}});
            report(std::move(response));
            return;
        case Stop::Quiet:
            response.error = quiet_reason();
            report(std::move(response));
            return;
        case Stop::Interim:
            response.error = interim_reason(m_status);
            report(std::move(response));
            return;
        case Stop::Redirect:
            follow(location, code);
            return;
        case Stop::None:
            return;
        }
    }

    void follow(const QString &location, int code)
    {
        const QString from = host_of(m_url);
        HttpResponse response;
        if (m_redirects >= MAX_REDIRECTS) {
            response.error = Reason(
                QStringLiteral("vpanel_reason_redirects"),
                {{QStringLiteral("host"), from}, {QStringLiteral("count"), static_cast<long long>(MAX_REDIRECTS)}});
            report(std::move(response));
            return;
        }
        const QUrl target = m_url.resolved(QUrl(location, QUrl::StrictMode));
        const QString scheme = target.scheme();
        // From https never to plain http, where no certificate is checked.
        const bool allowed = scheme == QLatin1String("https")
            || (scheme == QLatin1String("http") && m_origin.scheme() == QLatin1String("http"));
        if (!target.isValid() || !allowed) {
            response.error =
                Reason(QStringLiteral("vpanel_reason_redirect_protocol"), {{QStringLiteral("host"), from}});
            report(std::move(response));
            return;
        }
        if (target.host().isEmpty()) {
            response.error = no_host_reason();
            report(std::move(response));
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
                        HttpResponse failed;
                        failed.error = ca_bundle_reason(m_request.extra_ca_file);
                        report(std::move(failed));
                        return;
                    }
                    note_extra_roots(setup);
                    m_tls = setup.config;
                    send(target);
                });
            return;
        }
        send(target);
    }

    std::string validator(const char *name) const
    {
        const QByteArray value = m_reply->rawHeader(name);
        if (value.isEmpty() || static_cast<std::size_t>(value.size()) > MAX_VALIDATOR)
            return {};
        for (const char c : value) {
            const auto u = static_cast<unsigned char>(c);
            if (u < 0x20 || u > 0x7e)
                return {};
        }
        return value.toStdString();
    }

    void on_finished()
    {
        HttpResponse response;
        const QNetworkReply::NetworkError error = m_reply->error();
        const int code = status();
        if (code >= 400) {
            // A refusal Qt answered itself (an authentication challenge): still a refusal.
            response.ok = true;
            response.status = code;
        } else if (code >= 100 && code < 200) {
            response.error = interim_reason(code);
        } else if (error == QNetworkReply::NoError) {
            on_data();
            if (!m_reply)
                return;  // over the cap: stop() reports it
            response.ok = true;
            response.status = code;
            response.body = std::move(m_body);
            response.etag = validator("ETag");
            response.last_modified = validator("Last-Modified");
        } else if (error == QNetworkReply::SslHandshakeFailedError && !m_with_system
                   && !m_request.extra_ca_file.empty()) {
            // The bundle's roots alone did not vouch for this host: once more with the system store.
            // The system store is read on the pool; the GUI thread goes on meanwhile.
            m_with_system = true;
            const Reason failed = describe(error);
            disconnect(m_reply, nullptr, this, nullptr);
            m_reply->deleteLater();
            m_reply = nullptr;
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
                    HttpResponse untrusted;
                    untrusted.error = failed;
                    report(std::move(untrusted));
                });
            return;
        } else {
            response.error = describe(error);
        }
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
    Reason describe(QNetworkReply::NetworkError error) const
    {
        const QString host = host_of(m_url);
        const auto with_host = [&host](const char *key) {
            return Reason(QString::fromLatin1(key), {{QStringLiteral("host"), host}});
        };
        switch (error) {
        case QNetworkReply::OperationCanceledError:
        case QNetworkReply::TimeoutError:
            // Only the per-wait limit cancels a reply we did not stop ourselves.
            return quiet_reason();
        case QNetworkReply::ConnectionRefusedError:
            return Reason(QStringLiteral("vpanel_reason_refused"),
                          {{QStringLiteral("host"), host}, {QStringLiteral("port"), port_of(m_url)}});
        case QNetworkReply::HostNotFoundError:
            return with_host("vpanel_reason_host_not_found");
        case QNetworkReply::SslHandshakeFailedError:
            return with_host(m_ssl_error ? "vpanel_reason_untrusted" : "vpanel_reason_secure_failed");
        case QNetworkReply::RemoteHostClosedError:
            if (m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
                return with_host("vpanel_reason_ended_early");
            return with_host("vpanel_reason_no_answer");
        case QNetworkReply::ProtocolUnknownError:
            return Reason(QStringLiteral("vpanel_reason_protocol"), {{QStringLiteral("scheme"), m_url.scheme()}});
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
        if (m_quiet)
            m_quiet->stop();
        if (m_reply)
            disconnect(m_reply, nullptr, this, nullptr);
        // Last line of defence: no error text may carry a header value.
        for (const auto &secret : secrets_of(m_request.headers)) {
            if (secret.size() >= 4 && mentions(response.error, QString::fromStdString(secret)))
                response.error = Reason(QStringLiteral("vpanel_reason_request_failed"));
        }
        deleteLater();
        m_done(std::move(response));
    }

private:
    HttpRequest m_request;
    Callback<HttpResponse> m_done;
    std::vector<std::pair<QByteArray, QByteArray>> m_headers;
    std::optional<QSslConfiguration> m_tls;
    QUrl m_origin;
    QUrl m_url;
    bool m_post = false;
    QNetworkReply *m_reply = nullptr;
    QTimer *m_quiet = nullptr;  // the wait for data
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
            note_extra_roots(setup);
            exchange->start(url, setup.config);
        });
}

}  // namespace vantrel
