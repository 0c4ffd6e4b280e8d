#pragma once

// The sign-in calls as the service tests make them: each waits for its outcome.

#include "core/i18n.h"
#include "service/signin.h"
#include "support/await.h"

#include <QString>

#include <string>

namespace vantrel::test {

inline ServerAddress read_address(const std::string &url)
{
    return await_outcome<ServerAddress>([&url](QObject *context, std::function<void(ServerAddress)> done) {
        _fetch_server_ip(url, context, std::move(done));
    });
}

inline AuthOutcome exchange(const QString &key, const QString &server_url, const Reason &address_problem = {})
{
    return await_outcome<AuthOutcome>([&](QObject *context, std::function<void(AuthOutcome)> done) {
        _do_auth(key, server_url, address_problem, context, std::move(done));
    });
}

// The English connection-failure text around `msg`.
inline QString conn(const QString &msg)
{
    return QStringLiteral("Connection error: ") + msg;
}

}  // namespace vantrel::test
