#pragma once

#include "core/i18n.h"

#include <QObject>
#include <QString>

#include <functional>
#include <string>

namespace vantrel {

std::string GIST_IP_URL();

// What the address read found: the sign-in server's address, or empty text and the reason, which a
// sign-in handed the host-less URL names.
struct ServerAddress
{
    QString address;
    Reason problem;  // why the address is empty; worded when shown
};

// Reads the published address file (10 s limits, 30 s in all); `done` runs on the calling thread
// through the event loop, unless `context` is gone by then.
using AddressDone = std::function<void(ServerAddress)>;
void _fetch_server_ip(QObject *context, AddressDone done);
void _fetch_server_ip(const std::string &url, QObject *context, AddressDone done);  // seam for tests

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
    QString error;  // when !ok: translation of vpanel_err_auth or vpanel_err_conn, made when the outcome arrives
    // When !ok: no HTTP answer came (no address, refused, reset, time-out, TLS failure). Any answer
    // from the server, a refusal above all, is not this: a refused key may have been revoked.
    bool unreachable = false;
};
// The sign-in exchange (10 s limits, 30 s in all). `address_problem` is the address read's reason
// for giving no address, named when `server_url` has no host. `done` runs on the calling thread
// through the event loop, unless `context` is gone by then.
using AuthDone = std::function<void(AuthOutcome)>;
void _do_auth(const QString &api_key, const QString &server_url, const Reason &address_problem, QObject *context,
              AuthDone done);

}  // namespace vantrel
