#pragma once

#include "core/credentials.h"
#include "core/settings.h"

#include <QObject>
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
// Made at the top of main, after the HTTP library's global set-up, and kept for the run.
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

// The server address read (start-up step 1), on a worker thread of its own so that the rest of
// start-up runs meanwhile. May be made before the application object exists.
class AddressRead
{
public:
    // With `begin_now` false the thread exists but waits for begin(): its first download loads
    // the network module, and while the dynamic loader works no other thread can load a library
    // or even start a thread, so the program lets it begin once its own threads and plugins are
    // in place.
    explicit AddressRead(std::string address_file_url, bool begin_now = true);

    // Lets a waiting read begin; more calls change nothing.
    void begin();

    // Runs `fn` on the GUI thread with the sign-in server's base address once the read has ended
    // (always through the event loop), unless `context` is gone by then. Call once, after the
    // application object exists.
    void when_done(QObject *context, std::function<void(const QString &server_url)> fn);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// Start-up steps 2 to 9, in their fixed order: settings (the credential store is asked at once and
// answers through the event loop), languages, catalogue, current language, palette and accent,
// accent table, shared styles. Needs the application object and no window.
Startup run_startup();

// Ends the process without static destructors: workers may still be blocked in libcurl or TLS, and
// the runtime's exit-time clean-up must not pull their state away from under them. Queued credential
// writes have had their while before the event loop ended (LoginFlow).
[[noreturn]] void end_process(int status);

}  // namespace vantrel
