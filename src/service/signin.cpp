#include "service/signin.h"

#include "core/i18n.h"
#include "core/json.h"
#include "service/endpoints.h"
#include "service/http.h"

namespace vantrel {

namespace {

constexpr int SIGNIN_TIMEOUT_S = 10;
constexpr qsizetype MAX_ADDRESS_CHARS = 63;

AuthOutcome conn_failure(const QString &description)
{
    AuthOutcome outcome;
    outcome.message = vantrel::tr(QStringLiteral("vpanel_err_conn"), {{QStringLiteral("msg"), description}});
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

// Why a URL without a host has none: nothing between the scheme and the port, or an unusable address.
QString no_host_description(const QString &url)
{
    const qsizetype start = url.indexOf(QLatin1String("://"));
    const QString authority = start < 0 ? QString() : url.mid(start + 3).section(QLatin1Char('/'), 0, 0);
    if (authority.isEmpty() || authority.startsWith(QLatin1Char(':')))
        return QStringLiteral("the sign-in server address is empty (URL has no host)");
    return QStringLiteral("the sign-in server address is not a valid host name");
}

}  // namespace

std::string GIST_IP_URL()
{
    return std::string(endpoints::GIST_HOST) + "/" + endpoints::GIST_ACCOUNT + "/" + endpoints::IP_GIST_ID
        + "/raw/server_ip.txt";
}

QString _fetch_server_ip()
{
    return _fetch_server_ip(GIST_IP_URL());
}

QString _fetch_server_ip(const std::string &url)
{
    HttpRequest request;
    request.url = url;
    request.timeout_s = SIGNIN_TIMEOUT_S;
    const HttpResponse response = http_request(request);
    if (!response.ok || response.status >= 400)
        return {};
    const QString address = QString::fromUtf8(response.body).trimmed();
    // Counted in characters (code points), not UTF-16 units or bytes.
    const qsizetype chars = address.toUcs4().size();
    if (chars < 1 || chars > MAX_ADDRESS_CHARS)
        return {};
    return address;
}

QString make_server_url(const QString &address)
{
    return QStringLiteral("http://") + address + QStringLiteral(":8080");
}

AuthOutcome _do_auth(const QString &api_key, const QString &server_url)
{
    if (!header_safe(api_key))
        return conn_failure(QStringLiteral(
            "the API key holds a character that cannot be sent in a request header (control character or "
            "outside ISO 8859-1)"));

    const QString url = server_url + QStringLiteral("/api/vantrel/auth");
    const std::string url_text = url.toStdString();
    if (url_host(url_text).empty())
        return conn_failure(no_host_description(url));

    HttpRequest request;
    request.url = url_text;
    request.post = true;
    request.timeout_s = SIGNIN_TIMEOUT_S;
    request.headers.push_back("Authorization: Bearer " + api_key.toLatin1().toStdString());
    const HttpResponse response = http_request(request);
    if (!response.ok)
        return conn_failure(QString::fromStdString(response.error));
    if (response.status >= 400) {
        AuthOutcome outcome;
        outcome.message = vantrel::tr(QStringLiteral("vpanel_err_auth"),
                                      {{QStringLiteral("code"), static_cast<long long>(response.status)}});
        return outcome;
    }

    const std::optional<JsonRef> answer = parse_json(response.body);
    if (!answer)
        return conn_failure(QStringLiteral("the sign-in server's answer is not JSON"));
    if (!answer->isObject())
        return conn_failure(QStringLiteral("the sign-in server's answer is not a JSON object"));
    const JsonRef key = (*answer)["decrypt_key"];
    // null is taken as absent: a success with no key, which the feed then reports as missing.
    if (key.present() && !key.isNull() && !key.isString())
        return conn_failure(QStringLiteral("the sign-in server's decrypt_key is not a text"));

    AuthOutcome outcome;
    outcome.ok = true;
    outcome.api_key = api_key;
    outcome.decrypt_key = key.toQString();
    return outcome;
}

}  // namespace vantrel
