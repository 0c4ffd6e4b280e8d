#pragma once

#include "core/credentials.h"

#include <QObject>
#include <QTest>

#include <optional>

namespace vantrel::testing {

// One read of a store, waited for in the test's own event loop (nullopt: no answer in time).
inline std::optional<CredentialAnswer> read_and_wait(CredentialStore &store, const QString &name, int ms = 10000)
{
    QObject context;
    std::optional<CredentialAnswer> answer;
    store.read(name, &context, [&answer](CredentialAnswer a) { answer = a; });
    if (!QTest::qWaitFor([&answer] { return answer.has_value(); }, ms))
        return std::nullopt;
    return answer;
}

// The value a read found, or nullopt when it found none or did not know.
inline std::optional<QString> stored_value(CredentialStore &store, const QString &name)
{
    const auto answer = read_and_wait(store, name);
    if (!answer || answer->state != CredentialAnswer::State::Value)
        return std::nullopt;
    return answer->value;
}

}  // namespace vantrel::testing
