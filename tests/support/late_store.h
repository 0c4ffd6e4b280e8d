#pragma once

#include "core/credentials.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace vantrel::testing {

// A credential store whose reads are answered only when the test says so, as a slow keychain
// would; the answers come from `values`.
class LateStore final : public CredentialStore
{
public:
    QHash<QString, QString> values;
    QStringList asked;
    std::vector<std::pair<QString, std::function<void(std::optional<QString>)>>> waiting;

    std::optional<QString> read(const QString &name) override
    {
        const QString v = values.value(name);
        return v.isEmpty() ? std::nullopt : std::optional<QString>(v);
    }
    void read_async(const QString &name, QObject *, std::function<void(std::optional<QString>)> done) override
    {
        asked << name;
        waiting.emplace_back(name, std::move(done));
    }
    // Answers every read asked so far, now.
    void answer_now()
    {
        auto pending = std::move(waiting);
        waiting.clear();
        for (auto &[name, done] : pending)
            done(read(name));
    }
    // Answers every read asked so far, later through the event loop as the keychain does.
    void answer_later()
    {
        auto pending = std::move(waiting);
        waiting.clear();
        for (auto &[name, done] : pending)
            QTimer::singleShot(0, [this, name = name, done = std::move(done)] { done(read(name)); });
    }
    void write(const QString &name, const QString &value, QObject *context,
               std::function<void(bool)> done) override
    {
        values.insert(name, value);
        if (context && done)
            done(true);
    }
    bool memory_only() const override { return false; }
    void wait_idle(int) override {}
};

}  // namespace vantrel::testing
