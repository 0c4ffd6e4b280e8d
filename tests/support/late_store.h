#pragma once

#include "core/credentials.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <utility>
#include <vector>

namespace vantrel::testing {

// A credential store under the test's control: reads are answered only when the test says so, as a
// slow keychain would; the answers come from `values` (Unknown for names in `refused`, as after a
// dismissed prompt); writes land in `values` unless `accept_writes` is false.
class LateStore : public CredentialStore
{
public:
    QHash<QString, QString> values;
    QSet<QString> refused;
    bool accept_writes = true;
    QStringList asked;
    QStringList written;  // "name=value", in order; an empty value is a removal
    std::vector<std::pair<QString, std::function<void(CredentialAnswer)>>> waiting;
    int answered = 0;  // reads answered so far, at once or later

    CredentialAnswer answer_for(const QString &name) const
    {
        if (refused.contains(name))
            return CredentialAnswer{};
        return CredentialAnswer::of(values.value(name));
    }
    void read(const QString &name, QObject *, std::function<void(CredentialAnswer)> done) override
    {
        asked << name;
        waiting.emplace_back(name, std::move(done));
    }
    // Answers every read asked so far, now.
    void answer_now()
    {
        auto pending = std::move(waiting);
        waiting.clear();
        for (auto &[name, done] : pending) {
            ++answered;
            done(answer_for(name));
        }
    }
    // Answers the reads of one name asked so far, now.
    void answer_now(const QString &only)
    {
        for (auto it = waiting.begin(); it != waiting.end();) {
            if (it->first == only) {
                auto done = std::move(it->second);
                it = waiting.erase(it);
                ++answered;
                done(answer_for(only));
            } else {
                ++it;
            }
        }
    }
    // Answers every read asked so far, later through the event loop as the keychain does.
    void answer_later(int ms = 0)
    {
        auto pending = std::move(waiting);
        waiting.clear();
        for (auto &[name, done] : pending)
            QTimer::singleShot(ms, [this, name = name, done = std::move(done)] {
                ++answered;
                done(answer_for(name));
            });
    }
    void write(const QString &name, const QString &value, QObject *, std::function<void(bool)> done) override
    {
        written << name + QLatin1Char('=') + value;
        if (accept_writes)
            values.insert(name, value);
        if (done)
            done(accept_writes);
    }
    bool memory_only() const override { return false; }
    void when_idle(QObject *, int, std::function<void()> done) override
    {
        if (done)
            done();
    }
};

// The same store, answering every read at once.
class PromptStore final : public LateStore
{
public:
    void read(const QString &name, QObject *context, std::function<void(CredentialAnswer)> done) override
    {
        LateStore::read(name, context, std::move(done));
        answer_now();
    }
};

}  // namespace vantrel::testing
