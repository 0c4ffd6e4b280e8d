#pragma once

#include <QString>

#include <functional>
#include <string>

namespace vantrel {

std::string GIST_IP_URL();

// The sign-in server's address from the published address file, or empty text. Blocking
// (10 s limits, 30 s in all); start-up only. When it gives empty text it keeps the reason, and a
// sign-in handed the host-less URL names it.
QString _fetch_server_ip();
QString _fetch_server_ip(const std::string &url);  // seam for tests

// A host name (dot-separated labels of letters, digits and inner hyphens, 1 to 63 each), a
// dotted-quad IPv4 address or a bracketed IPv6 address; nothing else (no port, path or user part).
bool is_server_address(const QString &text);

// "http://" + address + ":8080"; "https://" in a build that signs in over TLS.
QString make_server_url(const QString &address);

struct AuthOutcome
{
    bool ok = false;
    QString api_key;  // when ok
    QString decrypt_key;  // when ok; may be empty
    QString error;  // when !ok: translation of vpanel_err_auth or vpanel_err_conn
};
// The sign-in exchange; blocking (10 s limits, 30 s in all), for a worker thread.
AuthOutcome _do_auth(const QString &api_key, const QString &server_url);

}  // namespace vantrel
