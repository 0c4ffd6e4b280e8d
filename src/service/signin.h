#pragma once

#include <QString>

#include <functional>
#include <string>

namespace vantrel {

std::string GIST_IP_URL();

// The sign-in server's address from the published address file, or empty text. Blocking
// (10 s limits); start-up only.
QString _fetch_server_ip();
QString _fetch_server_ip(const std::string &url);  // seam for tests

// "http://" + address + ":8080"
QString make_server_url(const QString &address);

struct AuthOutcome
{
    bool ok = false;
    QString api_key;      // when ok
    QString decrypt_key;  // when ok; may be empty
    QString message;      // when !ok: translation of vpanel_err_auth or vpanel_err_conn
};
// The sign-in exchange; blocking, for a worker thread.
AuthOutcome _do_auth(const QString &api_key, const QString &server_url);

}  // namespace vantrel
