#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace vantrel {

// What one read learnt about an entry. Unknown (refused, timed out) is not Absent: nothing may be
// overwritten or removed on the strength of it.
struct CredentialAnswer
{
    enum class State { Value, Absent, Unknown };
    State state = State::Unknown;
    QString value;  // when Value, never empty

    static CredentialAnswer of(const QString &value)
    {
        return value.isEmpty() ? CredentialAnswer{State::Absent, {}} : CredentialAnswer{State::Value, value};
    }
};

// Where the two credentials live. Used from the GUI thread only; nothing here ever waits.
class CredentialStore
{
public:
    virtual ~CredentialStore() = default;

    // Asks for one entry. `done` runs once, on the GUI thread, within the store's time bound
    // (possibly before this returns), unless `context` is gone by then (a null context: always).
    virtual void read(const QString &name, QObject *context, std::function<void(CredentialAnswer)> done) = 0;

    // Queues a write (an empty value removes the entry). `done` runs once, later or before this
    // returns, with whether the store now holds the value, unless `context` is gone by then.
    virtual void write(const QString &name, const QString &value, QObject *context,
                       std::function<void(bool ok)> done) = 0;

    // True once no store could be reached: values then live in memory for this run only.
    virtual bool memory_only() const = 0;

    // Runs `done` once no write is under way any more, or after `ms` milliseconds at the latest
    // (possibly before this returns), unless `context` is gone by then. The exit path uses it to
    // give queued writes a bounded while to land; nothing waits here.
    virtual void when_idle(QObject *context, int ms, std::function<void()> done) = 0;
};

// Service name under which the entries are kept; never change it, or stored keys are lost.
inline constexpr char KEYCHAIN_SERVICE[] = "Vantrel Dashboard";

// The operating system's store through QtKeychain, every call time-bounded. A slow or refusing store
// stays in use for later calls; only a store that does not exist at all turns into memory for the
// run, and then every write reports that nothing was stored. Needs a QCoreApplication.
std::unique_ptr<CredentialStore> make_keychain_store(int timeout_ms = 3000);
// A store in memory that takes every write (tests).
std::unique_ptr<CredentialStore> make_memory_store();

}  // namespace vantrel
