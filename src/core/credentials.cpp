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
        if (!m_state->dead)
            read_from_keychain(name);
        const QString value = m_state->memory.value(name);
        if (value.isEmpty())
            return std::nullopt;
        return value;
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

    void read_from_keychain(const QString &name)
    {
        struct Answer
        {
            bool finished = false;
            QKeychain::Error error = QKeychain::NoError;
            QString value;
        };
        auto answer = std::make_shared<Answer>();
        auto *job = new QKeychain::ReadPasswordJob(QString::fromLatin1(KEYCHAIN_SERVICE));
        prepare(job, name);

        QEventLoop loop;
        // The loop is the context: an answer after the wait has ended reaches nobody.
        QObject::connect(job, &QKeychain::Job::finished, &loop, [answer, &loop](QKeychain::Job *j) {
            answer->finished = true;
            answer->error = j->error();
            if (answer->error == QKeychain::NoError)
                answer->value = static_cast<QKeychain::ReadPasswordJob *>(j)->textData();
            loop.quit();
        });
        QTimer::singleShot(m_timeout_ms, &loop, &QEventLoop::quit);
        job->start();
        loop.exec();

        if (!answer->finished || store_unavailable(answer->error)) {
            m_state->dead = true;
            return;
        }
        if (answer->error == QKeychain::NoError) {
            m_state->memory.insert(name, answer->value);
            m_state->stored.insert(name, answer->value);
        } else if (answer->error == QKeychain::EntryNotFound) {
            m_state->stored.insert(name, QString());
        }
        // Access refused by the user: no value, and the store stays in use.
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
