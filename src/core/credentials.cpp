#include "credentials.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHash>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <utility>
#include <vector>

namespace vantrel {

namespace {

// Runs `done` once with the first value offered, unless the caller's context is gone by then;
// later offers (a job answering after its time bound) are ignored.
template <typename T>
class Once
{
public:
    Once(QObject *context, std::function<void(T)> done)
        : m_guard(context)
        , m_had_context(context != nullptr)
        , m_done(std::move(done))
    {
    }
    // Returns false when already settled.
    bool settle(const T &value)
    {
        if (m_settled)
            return false;
        m_settled = true;
        if (m_done && (!m_had_context || m_guard))
            m_done(value);
        return true;
    }

private:
    QPointer<QObject> m_guard;
    bool m_had_context;
    std::function<void(T)> m_done;
    bool m_settled = false;
};

class MemoryStore final : public CredentialStore
{
public:
    void read(const QString &name, QObject *context, std::function<void(CredentialAnswer)> done) override
    {
        Once<CredentialAnswer>(context, std::move(done)).settle(CredentialAnswer::of(m_values.value(name)));
    }

    void write(const QString &name, const QString &value, QObject *context, std::function<void(bool ok)> done) override
    {
        m_values.insert(name, value);
        Once<bool>(context, std::move(done)).settle(true);
    }

    bool memory_only() const override { return false; }
    void when_idle(QObject *, int, std::function<void()> done) override
    {
        if (done)
            done();
    }

private:
    QHash<QString, QString> m_values;
};

// State shared with the callbacks of jobs and timers, which may run after the store is gone:
// they hold it by shared_ptr and never touch the store itself. GUI thread only.
struct KeychainState
{
    bool missing = false;  // no store exists: memory for the run
    QHash<QString, QString> memory;  // values kept while missing
    int pending = 0;  // writes not yet settled
    std::vector<std::shared_ptr<Once<bool>>> idle_waiters;  // settled when pending reaches 0
};

bool store_unavailable(QKeychain::Error error)
{
    return error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented
        || error == QKeychain::OtherError;
}

// How a job ended, as the GUI thread learns it.
struct JobEnd
{
    QKeychain::Error error = QKeychain::NoError;
    QString text;  // what a read found
};

// QtKeychain's jobs run on a thread of their own, with its own event loop: the keyring's answers
// (several D-Bus round trips, and loading the keyring library on the first) then arrive while the
// GUI thread is busy, at start-up building the login dialog, instead of waiting for it.
class KeychainThread
{
public:
    static KeychainThread &instance()
    {
        // Lives until the process ends; the application's end stops its loop (see below).
        static auto *const thread = new KeychainThread;
        return *thread;
    }

    // Makes and starts a job on the keychain thread; `ended` runs on the GUI thread once it has
    // finished, unless the application is gone by then. A job that never finishes is left alone
    // (deleting it would make its late answer write into freed memory); it deletes itself if it
    // ever does.
    void run(std::function<QKeychain::Job *()> make, std::function<void(JobEnd)> ended)
    {
        QPointer<QCoreApplication> app(QCoreApplication::instance());
        QMetaObject::invokeMethod(
            m_home,
            [make = std::move(make), ended = std::move(ended), app]() mutable {
                QKeychain::Job *job = make();
                job->setAutoDelete(true);
                QObject::connect(job, &QKeychain::Job::finished, job, [ended, app](QKeychain::Job *j) {
                    JobEnd end{j->error(), {}};
                    if (auto *reader = qobject_cast<QKeychain::ReadPasswordJob *>(j))
                        end.text = reader->textData();
                    if (app)
                        QMetaObject::invokeMethod(
                            app, [ended, end] { ended(end); }, Qt::QueuedConnection);
                });
                job->start();
            },
            Qt::QueuedConnection);
    }

private:
    KeychainThread()
    {
        m_thread.setObjectName(QStringLiteral("keychain"));
        m_home->moveToThread(&m_thread);
        m_thread.start();
        // Before the application object goes: its loop ends (a job still waiting for the keyring is
        // dropped with it), bounded, so that no keychain code runs while the program's globals are
        // torn down.
        qAddPostRoutine([] {
            KeychainThread &self = instance();
            self.m_thread.quit();
            self.m_thread.wait(QDeadlineTimer(2000));
        });
    }

    QThread m_thread;
    QObject *m_home = new QObject;  // the thread's context object; never deleted (see instance)
};

class KeychainStore final : public CredentialStore
{
public:
    explicit KeychainStore(int timeout_ms)
        : m_timeout_ms(timeout_ms)
    {
        // QtKeychain needs the application's event loop; without an application object there is none.
        if (!QCoreApplication::instance())
            m_state->missing = true;
    }

    void read(const QString &name, QObject *context, std::function<void(CredentialAnswer)> done) override
    {
        auto once = std::make_shared<Once<CredentialAnswer>>(context, std::move(done));
        if (m_state->missing) {
            once->settle(CredentialAnswer::of(m_state->memory.value(name)));
            return;
        }
        auto state = m_state;
        KeychainThread::instance().run(
            [name] {
                auto *job = new QKeychain::ReadPasswordJob(QString::fromLatin1(KEYCHAIN_SERVICE));
                prepare(job, name);
                return job;
            },
            [state, name, once](const JobEnd &end) {
                if (end.error == QKeychain::NoError) {
                    once->settle(CredentialAnswer::of(end.text));
                } else if (end.error == QKeychain::EntryNotFound) {
                    once->settle(CredentialAnswer::of(QString()));
                } else if (store_unavailable(end.error)) {
                    state->missing = true;
                    once->settle(CredentialAnswer::of(state->memory.value(name)));
                } else {
                    // Refused (a dismissed prompt) or failed: what is stored stays unknown, and untouched.
                    once->settle(CredentialAnswer{});
                }
            });
        // A locked or prompting keyring may take any time; the answer is unknown meanwhile, and the
        // store stays in use: a keyring unlocked later answers later calls.
        QTimer::singleShot(m_timeout_ms, QCoreApplication::instance(), [once] { once->settle(CredentialAnswer{}); });
    }

    void write(const QString &name, const QString &value, QObject *context, std::function<void(bool ok)> done) override
    {
        auto once = std::make_shared<Once<bool>>(context, std::move(done));
        if (m_state->missing) {
            m_state->memory.insert(name, value);
            once->settle(false);
            return;
        }

        auto state = m_state;
        ++state->pending;
        auto settle = [state, once](bool ok) {
            if (!once->settle(ok) || --state->pending != 0)
                return;
            for (const auto &waiter : std::exchange(state->idle_waiters, {}))
                waiter->settle(true);
        };
        KeychainThread::instance().run(
            [name, value]() -> QKeychain::Job * {
                if (value.isEmpty()) {
                    auto *remover = new QKeychain::DeletePasswordJob(QString::fromLatin1(KEYCHAIN_SERVICE));
                    prepare(remover, name);
                    return remover;
                }
                auto *writer = new QKeychain::WritePasswordJob(QString::fromLatin1(KEYCHAIN_SERVICE));
                writer->setTextData(value);
                prepare(writer, name);
                return writer;
            },
            [state, name, value, settle](const JobEnd &end) {
                const bool removed_missing = value.isEmpty() && end.error == QKeychain::EntryNotFound;
                if (end.error == QKeychain::NoError || removed_missing) {
                    settle(true);
                    return;
                }
                if (store_unavailable(end.error)) {
                    state->missing = true;
                    state->memory.insert(name, value);
                }
                settle(false);
            });
        QTimer::singleShot(m_timeout_ms, QCoreApplication::instance(), [settle] { settle(false); });
    }

    bool memory_only() const override { return m_state->missing; }

    void when_idle(QObject *context, int ms, std::function<void()> done) override
    {
        if (m_state->pending == 0 || ms <= 0 || !QCoreApplication::instance()) {
            if (done)
                done();
            return;
        }
        auto waiter = std::make_shared<Once<bool>>(context, [done = std::move(done)](bool) {
            if (done)
                done();
        });
        m_state->idle_waiters.push_back(waiter);
        QTimer::singleShot(ms, context ? context : QCoreApplication::instance(), [waiter] { waiter->settle(true); });
    }

private:
    static void prepare(QKeychain::Job *job, const QString &name)
    {
        job->setInsecureFallback(false);
        job->setKey(name);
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
