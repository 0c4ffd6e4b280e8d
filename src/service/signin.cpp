#include "service/signin.h"

#include "core/async.h"
#include "core/i18n.h"
#include "core/json.h"
#include "service/endpoints.h"
#include "service/http.h"

#include <arpa/inet.h>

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

Reason not_an_address()
{
    return Reason(QStringLiteral("vpanel_reason_address_invalid"));
}

QString server_scheme()
{
    return endpoints::SIGNIN_TLS ? QStringLiteral("https") : QStringLiteral("http");
}

// Worded here, on the thread that asked, as the outcome arrives: in the language of that moment.
AuthOutcome conn_failure(const Reason &reason, bool unreachable = false)
{
    AuthOutcome outcome;
    outcome.unreachable = unreachable;
    outcome.error = vantrel::tr(QStringLiteral("vpanel_err_conn"), {{QStringLiteral("msg"), reason.text()}});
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
Reason server_url_problem(const QString &server_url, const Reason &address_problem)
{
    const QString prefix = server_scheme() + QStringLiteral("://");
    if (!server_url.startsWith(prefix))
        return Reason(QStringLiteral("vpanel_reason_url_scheme"), {{QStringLiteral("scheme"), server_scheme()}});
    const QStringView authority = QStringView(server_url).mid(prefix.size());
    const qsizetype colon = authority.lastIndexOf(QLatin1Char(':'));
    const QStringView host = colon < 0 ? authority : authority.left(colon);
    // No host: the address read's own reason says why, when there is one.
    if (host.isEmpty())
        return address_problem.empty() ? no_host_reason() : address_problem;
    const QStringView port = colon < 0 ? QStringView() : authority.mid(colon + 1);
    if (!is_server_address(host.toString()))
        return not_an_address();
    if (!all_digits(port) || port.size() > 5 || port.toInt() < 1 || port.toInt() > 65535)
        return Reason(QStringLiteral("vpanel_reason_url_port"));
    return {};
}

ServerAddress read_server_address(const HttpResponse &response)
{
    const QString unreadable = QStringLiteral("vpanel_reason_address_unread");
    if (!response.ok)
        return {{}, Reason(unreadable, {}, response.error)};
    if (response.status >= 400)
        return {{},
                Reason(unreadable, {},
                       Reason(QStringLiteral("vpanel_reason_http_status"),
                              {{QStringLiteral("status"), static_cast<long long>(response.status)}}))};
    const QString address = QString::fromUtf8(response.body).trimmed();
    if (address.isEmpty())
        return {{}, Reason(QStringLiteral("vpanel_reason_address_empty"))};
    // Counted in characters (code points), not UTF-16 units or bytes.
    if (address.toUcs4().size() > MAX_ADDRESS_CHARS)
        return {{},
                Reason(QStringLiteral("vpanel_reason_address_long"),
                       {{QStringLiteral("limit"), static_cast<long long>(MAX_ADDRESS_CHARS)}})};
    // Anything more than a host would steer the key elsewhere: "host:port/path#" turns the sign-in
    // URL into another port and path.
    if (!is_server_address(address))
        return {{}, not_an_address()};
    return {address, {}};
}

AuthOutcome read_auth_answer(const QString &api_key, const HttpResponse &response)
{
    // No HTTP answer at all (refused, reset, time-out, TLS): the server could not be reached.
    if (!response.ok)
        return conn_failure(response.error, true);
    if (response.status >= 400) {
        AuthOutcome outcome;
        outcome.error = vantrel::tr(QStringLiteral("vpanel_err_auth"),
                                    {{QStringLiteral("code"), static_cast<long long>(response.status)}});
        return outcome;
    }
    // At most 64 KiB: read here, on the GUI thread, in well under a millisecond.
    const std::optional<JsonRef> answer = parse_json(response.body);
    if (!answer)
        return conn_failure(Reason(QStringLiteral("vpanel_reason_answer_not_json")));
    if (!answer->isObject())
        return conn_failure(Reason(QStringLiteral("vpanel_reason_answer_not_object")));
    const JsonRef key = (*answer)[ANSWER_KEY_MEMBER];
    // null is taken as absent: a success with no key, which the feed then reports as missing.
    if (key.present() && !key.isNull() && !key.isString())
        return conn_failure(Reason(QStringLiteral("vpanel_reason_answer_key"),
                                   {{QStringLiteral("member"), QString::fromLatin1(ANSWER_KEY_MEMBER)}}));

    AuthOutcome outcome;
    outcome.ok = true;
    outcome.api_key = api_key;
    outcome.decrypt_key = key.toQString();
    return outcome;
}

// A failure known before anything is sent still arrives through the event loop, worded then.
void fail_later(QObject *context, AuthDone done, Reason reason, bool unreachable)
{
    later(context, [done = std::move(done), reason = std::move(reason), unreachable] {
        if (done)
            done(conn_failure(reason, unreachable));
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

void _do_auth(const QString &api_key, const QString &server_url, const Reason &address_problem, QObject *context,
              AuthDone done)
{
    if (!header_safe(api_key)) {
        fail_later(context, std::move(done), Reason(QStringLiteral("vpanel_reason_key_chars")), false);
        return;
    }
    if (Reason problem = server_url_problem(server_url, address_problem); !problem.empty()) {
        // No usable address: the server cannot be reached.
        fail_later(context, std::move(done), std::move(problem), true);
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
