#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vantrel {

// Where the two credentials live. Used from the GUI thread only.
class CredentialStore
{
public:
    virtual ~CredentialStore() = default;

    // Waits (bounded) for the value; nullopt when the store holds none or cannot answer.
    virtual std::optional<QString> read(const QString &name) = 0;

    // The same answer without waiting: `done` runs once, on the GUI thread, within the store's time
    // bound (possibly before this returns), unless `context` is gone by then (a null context: always).
    virtual void read_async(const QString &name, QObject *context,
                            std::function<void(std::optional<QString> value)> done)
    {
        const QPointer<QObject> guard(context);
        const std::optional<QString> value = read(name);
        if (context == nullptr || guard)
            done(value);
    }

    // Stores the value (an empty value removes the entry). `done` runs later on the GUI thread with
    // whether the store took it, unless `context` is gone by then.
    virtual void write(const QString &name, const QString &value, QObject *context,
                       std::function<void(bool ok)> done) = 0;

    // True once the store has been given up on for this run and values live in memory only.
    virtual bool memory_only() const = 0;

    // At exit: lets writes still under way finish, for at most `ms` milliseconds.
    virtual void wait_idle(int ms) = 0;
};

// Service name under which the entries are kept; never change it, or stored keys are lost.
inline constexpr char KEYCHAIN_SERVICE[] = "Vantrel Dashboard";

// The operating system's store through QtKeychain, every call time-bounded; after a time-out or when
// no store answers, it keeps values in memory for the rest of the run. Needs a QCoreApplication.
std::unique_ptr<CredentialStore> make_keychain_store(int timeout_ms = 3000);
// Memory only (tests, and no store at all).
std::unique_ptr<CredentialStore> make_memory_store();

}  // namespace vantrel
