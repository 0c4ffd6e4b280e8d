#pragma once

#include "core/credentials.h"
#include "core/i18n.h"
#include "core/settings.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace vantrel {

// Everything start-up fixes for the run besides the server address.
struct Startup
{
    std::unique_ptr<CredentialStore> credentials;
    std::unique_ptr<SettingsStore> settings;
};

// Loads the font configuration on a helper thread, so that it is ready when the first window lays
// out its text instead of being loaded then (a few milliseconds of reading configuration files).
// Made at the top of main and kept for the run.
class FontConfigPreload
{
public:
    FontConfigPreload();
    ~FontConfigPreload();
    FontConfigPreload(const FontConfigPreload &) = delete;
    FontConfigPreload &operator=(const FontConfigPreload &) = delete;

private:
    std::thread m_thread;
};

// The server address read (start-up step 1): one asynchronous request on a thread of its own, so
// the rest of start-up and the login dialog's construction run meanwhile; the outcome is handed to
// the GUI thread. Needs the application object.
class AddressRead
{
public:
    // With `begin_now` false nothing is asked until begin().
    explicit AddressRead(std::string address_file_url, bool begin_now = true);

    // Starts a waiting read; more calls change nothing.
    void begin();

    // Runs `fn` on the GUI thread with the sign-in server's base address once the read has ended
    // (always through the event loop), unless `context` is gone by then. Call once.
    void when_done(QObject *context, std::function<void(const QString &server_url)> fn);

    // Why the read gave no address (empty while it runs or when it gave one).
    Reason problem() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// Start-up steps 2 to 9, in their fixed order: settings (the credential store is asked at once and
// answers through the event loop), languages, catalogue, current language, palette and accent,
// accent table, shared styles. Needs the application object and no window.
Startup run_startup();

// Ends the process without static destructors: the address read's thread and the pool may still be inside
// a connection, TLS or a parse, and the runtime's exit-time clean-up must not pull their state away
// from under them. Queued credential
// writes have had their while before the event loop ended (LoginFlow).
[[noreturn]] void end_process(int status);

}  // namespace vantrel
