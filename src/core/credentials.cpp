#include "credentials.h"

#include "async.h"
#include "log.h"
#include "session_bus.h"

#include <QCoreApplication>
#include <QHash>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <utility>
#include <vector>

namespace vantrel {

namespace {

class MemoryStore final : public CredentialStore
{
public:
    void read(const QString &name, QObject *context, std::function<void(CredentialAnswer)> done) override
    {
        Callback<CredentialAnswer>(context, std::move(done))(CredentialAnswer::of(m_values.value(name)));
    }

    void write(const QString &name, const QString &value, QObject *context, std::function<void(bool ok)> done) override
    {
        m_values.insert(name, value);
        Callback<bool>(context, std::move(done))(true);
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
    std::vector<std::shared_ptr<Callback<>>> idle_waiters;  // settled when pending reaches 0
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

// Starts a job on the GUI thread (QtKeychain's jobs talk to the keyring asynchronously); `ended`
// runs through the event loop once it has finished. A job that never finishes is left alone
// (deleting it would make its late answer write into freed memory); it deletes itself if it ever
// does.
void run_job(QKeychain::Job *job, std::function<void(JobEnd)> ended)
{
    job->setAutoDelete(true);
    QObject::connect(job, &QKeychain::Job::finished, QCoreApplication::instance(),
                     [ended = std::move(ended)](QKeychain::Job *j) {
                         JobEnd end{j->error(), {}};
                         if (auto *reader = qobject_cast<QKeychain::ReadPasswordJob *>(j))
                             end.text = reader->textData();
                         QTimer::singleShot(0, QCoreApplication::instance(), [ended, end] { ended(end); });
                     });
    job->start();
}

class KeychainStore final : public CredentialStore
{
public:
    explicit KeychainStore(int timeout_ms)
        : m_timeout_ms(timeout_ms)
    {
        // QtKeychain needs the application's event loop; without an application object there is none.
        if (!QCoreApplication::instance())
            m_state->missing = true;
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
        // Without a session bus the store's library would start one of its own (and a keyring
        // that asks for a new password), outliving the program: no store for this run.
        if (!session_bus_present())
            m_state->missing = true;
#endif
    }

    void read(const QString &name, QObject *context, std::function<void(CredentialAnswer)> done) override
    {
        auto once = shared_callback(context, std::move(done));
        if (m_state->missing) {
            (*once)(CredentialAnswer::of(m_state->memory.value(name)));
            return;
        }
        auto state = m_state;
        auto *reader = new QKeychain::ReadPasswordJob(QString::fromLatin1(KEYCHAIN_SERVICE));
        prepare(reader, name);
        run_job(reader, [state, name, once](const JobEnd &end) {
            if (end.error == QKeychain::NoError) {
                (*once)(CredentialAnswer::of(end.text));
            } else if (end.error == QKeychain::EntryNotFound) {
                (*once)(CredentialAnswer::of(QString()));
            } else if (store_unavailable(end.error)) {
                if (!state->missing)
                    qCWarning(lc_settings)
                        << "no credential store (error" << int(end.error) << "); keys are held in memory for this run";
                state->missing = true;
                (*once)(CredentialAnswer::of(state->memory.value(name)));
            } else {
                // Refused (a dismissed prompt) or failed: what is stored stays unknown, and untouched.
                qCWarning(lc_settings) << "credential store refused to read" << name << "(error" << int(end.error)
                                       << ")";
                (*once)(CredentialAnswer{});
            }
        });
        // A locked or prompting keyring may take any time; the answer is unknown meanwhile, and the
        // store stays in use: a keyring unlocked later answers later calls.
        QTimer::singleShot(m_timeout_ms, QCoreApplication::instance(), [once, name, ms = m_timeout_ms] {
            if ((*once)(CredentialAnswer{}))
                qCWarning(lc_settings) << "credential store did not answer for" << name << "within" << ms << "ms";
        });
    }

    void write(const QString &name, const QString &value, QObject *context, std::function<void(bool ok)> done) override
    {
        auto once = shared_callback(context, std::move(done));
        if (m_state->missing) {
            m_state->memory.insert(name, value);
            (*once)(false);
            return;
        }

        auto state = m_state;
        ++state->pending;
        auto settle = [state, once](bool ok) {
            if (!(*once)(ok) || --state->pending != 0)
                return;
            for (const auto &waiter : std::exchange(state->idle_waiters, {}))
                (*waiter)();
        };
        QKeychain::Job *job = nullptr;
        if (value.isEmpty()) {
            job = new QKeychain::DeletePasswordJob(QString::fromLatin1(KEYCHAIN_SERVICE));
        } else {
            auto *writer = new QKeychain::WritePasswordJob(QString::fromLatin1(KEYCHAIN_SERVICE));
            writer->setTextData(value);
            job = writer;
        }
        prepare(job, name);
        run_job(job, [state, name, value, settle](const JobEnd &end) {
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

    bool memory_only() const override
    {
        return m_state->missing;
    }

    void when_idle(QObject *context, int ms, std::function<void()> done) override
    {
        if (m_state->pending == 0 || ms <= 0 || !QCoreApplication::instance()) {
            if (done)
                done();
            return;
        }
        auto waiter = shared_callback(context, std::move(done));
        m_state->idle_waiters.push_back(waiter);
        QTimer::singleShot(ms, context ? context : QCoreApplication::instance(), [waiter] { (*waiter)(); });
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
