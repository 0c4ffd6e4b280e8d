#include "credentials.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHash>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace vantrel {

namespace {

// Tells `done` unless its context is gone; a null context means nobody asked to be told.
void report(const QPointer<QObject> &context, bool had_context, const std::function<void(bool)> &done, bool ok)
{
    if (done && had_context && context)
        done(ok);
}

class MemoryStore final : public CredentialStore
{
public:
    std::optional<QString> read(const QString &name) override
    {
        const QString value = m_values.value(name);
        if (value.isEmpty())
            return std::nullopt;
        return value;
    }

    void write(const QString &name, const QString &value, QObject *context,
               std::function<void(bool ok)> done) override
    {
        m_values.insert(name, value);
        report(QPointer<QObject>(context), context != nullptr, done, true);
    }

    bool memory_only() const override { return true; }
    void wait_idle(int) override {}

private:
    QHash<QString, QString> m_values;
};

// State shared with the callbacks of jobs and timers, which may run after the store is gone:
// they hold it by shared_ptr and never touch the store itself.
struct KeychainState
{
    bool dead = false;                // given up on for this run: memory only
    QHash<QString, QString> memory;   // the run's current values
    QHash<QString, QString> stored;   // what the keychain holds as far as we know ("" = no entry)
    int pending = 0;                  // writes not yet settled
    QPointer<QEventLoop> idle_waiter; // wait_idle's loop, quit when pending reaches 0
};

// One write: settled once, by the job's answer or by its time bound, whichever comes first.
struct WriteOp
{
    bool settled = false;
};

bool store_unavailable(QKeychain::Error error)
{
    return error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented
        || error == QKeychain::OtherError;
}

class KeychainStore final : public CredentialStore
{
public:
    explicit KeychainStore(int timeout_ms) : m_timeout_ms(timeout_ms)
    {
        // QtKeychain needs the application's event loop; without an application object there is none.
        if (!QCoreApplication::instance())
            m_state->dead = true;
    }

    std::optional<QString> read(const QString &name) override
    {
        if (!m_state->dead) {
            QEventLoop loop;
            bool answered = false;
            // The loop is the context: it is gone once the wait ends, and the answer always comes
            // within the time bound anyway.
            read_from_keychain(name, &loop, [&answered, &loop] {
                answered = true;
                loop.quit();
            });
            if (!answered)
                loop.exec();
        }
        return memory_value(name);
    }

    void read_async(const QString &name, QObject *context,
                    std::function<void(std::optional<QString> value)> done) override
    {
        if (m_state->dead) {
            done(memory_value(name));
            return;
        }
        auto state = m_state;
        read_from_keychain(name, context, [state, name, done] {
            const QString value = state->memory.value(name);
            done(value.isEmpty() ? std::nullopt : std::optional<QString>(value));
        });
    }

    void write(const QString &name, const QString &value, QObject *context,
               std::function<void(bool ok)> done) override
    {
        m_state->memory.insert(name, value);
        const QPointer<QObject> guard(context);
        const bool had_context = context != nullptr;
        const auto known = m_state->stored.constFind(name);
        if (m_state->dead || (known != m_state->stored.constEnd() && *known == value)) {
            report(guard, had_context, done, true);
            return;
        }

        QKeychain::Job *job = nullptr;
        if (value.isEmpty()) {
            job = new QKeychain::DeletePasswordJob(QString::fromLatin1(KEYCHAIN_SERVICE));
        } else {
            auto *writer = new QKeychain::WritePasswordJob(QString::fromLatin1(KEYCHAIN_SERVICE));
            writer->setTextData(value);
            job = writer;
        }
        prepare(job, name);

        auto state = m_state;
        auto op = std::make_shared<WriteOp>();
        ++state->pending;
        auto settle = [state, op, guard, had_context, done](bool ok) {
            if (op->settled)
                return;
            op->settled = true;
            if (--state->pending == 0 && state->idle_waiter)
                state->idle_waiter->quit();
            report(guard, had_context, done, ok);
        };
        // The job is its own context: it deletes itself once finished, which also cancels the timer.
        // A job that never finishes is left alone (deleting it would make its late answer write
        // into freed memory).
        QObject::connect(job, &QKeychain::Job::finished, job, [state, name, value, settle](QKeychain::Job *j) {
            const QKeychain::Error error = j->error();
            const bool removed_missing = value.isEmpty() && error == QKeychain::EntryNotFound;
            if (error == QKeychain::NoError || removed_missing) {
                state->stored.insert(name, value);
                settle(true);
                return;
            }
            state->stored.remove(name);
            if (store_unavailable(error)) {
                // No store to be had: the value lives in memory for the run, as it would anyway.
                state->dead = true;
                settle(true);
                return;
            }
            settle(false);
        });
        QTimer::singleShot(m_timeout_ms, job, [state, settle] {
            // Jobs run one at a time: one stuck job would block every later one.
            state->dead = true;
            settle(false);
        });
        job->start();
    }

    bool memory_only() const override { return m_state->dead; }

    void wait_idle(int ms) override
    {
        if (m_state->pending == 0 || ms <= 0 || !QCoreApplication::instance())
            return;
        QEventLoop loop;
        m_state->idle_waiter = &loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
        m_state->idle_waiter = nullptr;
    }

private:
    static void prepare(QKeychain::Job *job, const QString &name)
    {
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        job->setKey(name);
    }

    std::optional<QString> memory_value(const QString &name) const
    {
        const QString value = m_state->memory.value(name);
        if (value.isEmpty())
            return std::nullopt;
        return value;
    }

    // Asks the keychain for one entry and records the answer in the shared state; `answered` runs
    // once, by the job's answer or by the time bound, unless `context` is gone (a null context:
    // always).
    void read_from_keychain(const QString &name, QObject *context, std::function<void()> answered)
    {
        auto *job = new QKeychain::ReadPasswordJob(QString::fromLatin1(KEYCHAIN_SERVICE));
        prepare(job, name);

        auto state = m_state;
        auto settled = std::make_shared<bool>(false);
        const QPointer<QObject> guard(context);
        const bool had_context = context != nullptr;
        auto settle = [settled, guard, had_context, answered] {
            if (*settled)
                return;
            *settled = true;
            if (!had_context || guard)
                answered();
        };
        // The job is the context: it deletes itself once finished, which also cancels the timer.
        QObject::connect(job, &QKeychain::Job::finished, job, [state, name, settle](QKeychain::Job *j) {
            const QKeychain::Error error = j->error();
            if (store_unavailable(error)) {
                state->dead = true;
            } else if (error == QKeychain::NoError) {
                const QString value = static_cast<QKeychain::ReadPasswordJob *>(j)->textData();
                state->memory.insert(name, value);
                state->stored.insert(name, value);
            } else if (error == QKeychain::EntryNotFound) {
                state->stored.insert(name, QString());
            }
            // Access refused by the user: no value, and the store stays in use.
            settle();
        });
        QTimer::singleShot(m_timeout_ms, job, [state, settle] {
            // Jobs run one at a time: one stuck job would block every later one.
            state->dead = true;
            settle();
        });
        job->start();
    }

    int m_timeout_ms;
    std::shared_ptr<KeychainState> m_state = std::make_shared<KeychainState>();
};

}  // namespace

std::unique_ptr<CredentialStore> make_keychain_store(int timeout_ms)
{
    return std::make_unique<KeychainStore>(timeout_ms);
}

std::unique_ptr<CredentialStore> make_memory_store()
{
    return std::make_unique<MemoryStore>();
}

}  // namespace vantrel
