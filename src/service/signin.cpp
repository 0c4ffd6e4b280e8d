#include "service/signin.h"

#include "core/i18n.h"
#include "core/json.h"
#include "service/endpoints.h"
#include "service/http.h"

#include <QCoreApplication>
#include <QPointer>

#include <arpa/inet.h>

#include <QTimer>

namespace vantrel {

namespace {

constexpr int SIGNIN_TIMEOUT_S = 10;
// Both the address read and the sign-in end within this, however slowly the server trickles bytes.
constexpr int SIGNIN_TOTAL_TIMEOUT_S = 30;
constexpr qsizetype MAX_ADDRESS_CHARS = 63;
// An address or a key and its JSON wrapper need far less; a server sending more is not the service.
constexpr std::size_t MAX_ADDRESS_FILE = 4u << 10;
constexpr std::size_t MAX_SIGNIN_ANSWER = 64u << 10;

// The sign-in answer's member that carries the feed's key: the server's name, which only happens to
// match the settings key (KEY_DECRYPT) the key is then kept under.
constexpr char ANSWER_KEY_MEMBER[] = "decrypt_key";

const QString NO_ADDRESS = QStringLiteral("the sign-in server address is empty");
const QString NOT_AN_ADDRESS = QStringLiteral("the sign-in server address is not a host name or IP address");

QString server_scheme()
{
    return endpoints::SIGNIN_TLS ? QStringLiteral("https") : QStringLiteral("http");
}

AuthOutcome conn_failure(const QString &description)
{
    AuthOutcome outcome;
    outcome.error = vantrel::tr(QStringLiteral("vpanel_err_conn"), {{QStringLiteral("msg"), description}});
    return outcome;
}

// Header values travel as ISO 8859-1; a control character (CR, LF, ...) would end the header line
// and let the key smuggle in headers of its own.
bool header_safe(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u > 0xff || u < 0x20 || (u >= 0x7f && u <= 0x9f))
            return false;
    }
    return true;
}

bool all_digits(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// Exactly four decimal parts of 0 to 255 without leading zeros: the resolver reads "010" as octal
// and "127.1" as 127.0.0.1, so only the one unambiguous spelling is let through.
bool is_dotted_quad(QStringView text)
{
    const auto parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QStringView part : parts) {
        if (!all_digits(part) || part.size() > 3 || (part.size() > 1 && part.front() == QLatin1Char('0'))
            || part.toInt() > 255)
            return false;
    }
    return true;
}

// A name whose last label is a number would be read as an IPv4 address in one of its odd spellings
// ("1.2.3", "0x7f.1"); such a name must be a dotted quad instead.
bool looks_numeric(QStringView label)
{
    if (all_digits(label))
        return true;
    if (label.size() < 2 || label[0] != QLatin1Char('0')
        || (label[1] != QLatin1Char('x') && label[1] != QLatin1Char('X')))
        return false;
    for (const QChar c : label.mid(2)) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
            return false;
    }
    return true;
}

bool is_host_name(QStringView text)
{
    if (text.isEmpty() || text.size() > 253)
        return false;
    const auto labels = text.split(QLatin1Char('.'));
    for (const QStringView label : labels) {
        if (label.isEmpty() || label.size() > 63 || label.front() == QLatin1Char('-')
            || label.back() == QLatin1Char('-'))
            return false;
        for (const QChar c : label) {
            const char16_t u = c.unicode();
            const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-';
            if (!ok)
                return false;
        }
    }
    return !looks_numeric(labels.back());
}

bool is_bracketed_ipv6(QStringView text)
{
    if (text.size() < 4 || text.front() != QLatin1Char('[') || text.back() != QLatin1Char(']'))
        return false;
    const QStringView inner = text.mid(1, text.size() - 2);
    for (const QChar c : inner) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F') || u == ':' || u == '.'))
            return false;  // also keeps out a zone ("%eth0"), which names an interface of this machine
    }
    in6_addr parsed{};
    return inet_pton(AF_INET6, inner.toLatin1().constData(), &parsed) == 1;
}

// What the sign-in reports for a server URL that is not "<scheme>://<address>:<port>", or empty
// text when it is one.
QString server_url_problem(const QString &server_url, const QString &address_problem)
{
    const QString prefix = server_scheme() + QStringLiteral("://");
    if (!server_url.startsWith(prefix)) {
        return endpoints::SIGNIN_TLS
            ? QStringLiteral("the sign-in server URL does not start with https:// (this build signs in over TLS only)")
            : QStringLiteral("the sign-in server URL does not start with http://");
    }
    const QStringView authority = QStringView(server_url).mid(prefix.size());
    const qsizetype colon = authority.lastIndexOf(QLatin1Char(':'));
    const QStringView host = colon < 0 ? authority : authority.left(colon);
    if (host.isEmpty())
        return (address_problem.isEmpty() ? NO_ADDRESS : address_problem) + QStringLiteral(" (")
            + QLatin1String(URL_NO_HOST) + QLatin1Char(')');
    const QStringView port = colon < 0 ? QStringView() : authority.mid(colon + 1);
    if (!is_server_address(host.toString()))
        return NOT_AN_ADDRESS;
    if (!all_digits(port) || port.size() > 5 || port.toInt() < 1 || port.toInt() > 65535)
        return QStringLiteral("the sign-in server URL has no valid port");
    return {};
}

ServerAddress read_server_address(const HttpResponse &response)
{
    const QString unreadable = QStringLiteral("the sign-in server address could not be read: ");
    if (!response.ok)
        return {{}, unreadable + QString::fromStdString(response.error)};
    if (response.status >= 400)
        return {{}, unreadable + QStringLiteral("the address file answered with HTTP status %1").arg(response.status)};
    const QString address = QString::fromUtf8(response.body).trimmed();
    if (address.isEmpty())
        return {{}, NO_ADDRESS};
    // Counted in characters (code points), not UTF-16 units or bytes.
    if (address.toUcs4().size() > MAX_ADDRESS_CHARS)
        return {{}, QStringLiteral("the sign-in server address is longer than %1 characters").arg(MAX_ADDRESS_CHARS)};
    // Anything more than a host would steer the key elsewhere: "host:port/path#" turns the sign-in
    // URL into another port and path.
    if (!is_server_address(address))
        return {{}, NOT_AN_ADDRESS};
    return {address, {}};
}

AuthOutcome read_auth_answer(const QString &api_key, const HttpResponse &response)
{
    if (!response.ok)
        return conn_failure(QString::fromStdString(response.error));
    if (response.status >= 400) {
        AuthOutcome outcome;
        outcome.error = vantrel::tr(QStringLiteral("vpanel_err_auth"),
                                    {{QStringLiteral("code"), static_cast<long long>(response.status)}});
        return outcome;
    }
    // At most 64 KiB: read here, on the GUI thread, in well under a millisecond.
    const std::optional<JsonRef> answer = parse_json(response.body);
    if (!answer)
        return conn_failure(QStringLiteral("the sign-in server's answer is not JSON"));
    if (!answer->isObject())
        return conn_failure(QStringLiteral("the sign-in server's answer is not a JSON object"));
    const JsonRef key = (*answer)[ANSWER_KEY_MEMBER];
    // null is taken as absent: a success with no key, which the feed then reports as missing.
    if (key.present() && !key.isNull() && !key.isString())
        return conn_failure(
            QStringLiteral("the sign-in server's %1 is not a text").arg(QLatin1String(ANSWER_KEY_MEMBER)));

    AuthOutcome outcome;
    outcome.ok = true;
    outcome.api_key = api_key;
    outcome.decrypt_key = key.toQString();
    return outcome;
}

// An outcome known before anything is sent still arrives through the event loop.
template <typename T>
void deliver_later(QObject *context, std::function<void(T)> done, T value)
{
    QPointer<QObject> guard(context);
    const bool had_context = context != nullptr;
    QTimer::singleShot(0, context ? context : QCoreApplication::instance(),
                       [guard, had_context, done = std::move(done), value = std::move(value)] {
                           if (done && (!had_context || guard))
                               done(value);
                       });
}

}  // namespace

std::string GIST_IP_URL()
{
    return std::string(endpoints::GIST_HOST) + "/" + endpoints::GIST_ACCOUNT + "/" + endpoints::IP_GIST_ID
        + "/raw/server_ip.txt";
}

void _fetch_server_ip(QObject *context, AddressDone done)
{
    _fetch_server_ip(GIST_IP_URL(), context, std::move(done));
}

void _fetch_server_ip(const std::string &url, QObject *context, AddressDone done)
{
    HttpRequest request;
    request.url = url;
    request.timeout_s = SIGNIN_TIMEOUT_S;
    request.total_timeout_s = SIGNIN_TOTAL_TIMEOUT_S;
    request.max_body = MAX_ADDRESS_FILE;
    http_request(request, context,
                 [done = std::move(done)](const HttpResponse &response) { done(read_server_address(response)); });
}

bool is_server_address(const QString &text)
{
    return is_dotted_quad(text) || is_bracketed_ipv6(text) || is_host_name(text);
}

QString make_server_url(const QString &address)
{
    return server_scheme() + QStringLiteral("://") + address + QStringLiteral(":8080");
}

void _do_auth(const QString &api_key, const QString &server_url, const QString &address_problem, QObject *context,
              AuthDone done)
{
    if (!header_safe(api_key)) {
        deliver_later(context, std::move(done),
                      conn_failure(QStringLiteral("the API key holds a character that cannot be sent in a request "
                                                  "header (control character or outside ISO 8859-1)")));
        return;
    }
    if (const QString problem = server_url_problem(server_url, address_problem); !problem.isEmpty()) {
        deliver_later(context, std::move(done), conn_failure(problem));
        return;
    }

    HttpRequest request;
    request.url = (server_url + QStringLiteral("/api/vantrel/auth")).toStdString();
    request.post = true;
    request.timeout_s = SIGNIN_TIMEOUT_S;
    request.total_timeout_s = SIGNIN_TOTAL_TIMEOUT_S;
    request.max_body = MAX_SIGNIN_ANSWER;
    request.headers.push_back("Authorization: Bearer " + api_key.toLatin1().toStdString());
    http_request(request, context, [api_key, done = std::move(done)](const HttpResponse &response) {
        done(read_auth_answer(api_key, response));
    });
}

}  // namespace vantrel
