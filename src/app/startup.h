#pragma once

#include "core/credentials.h"
#include "core/settings.h"

#include <QString>

#include <memory>
#include <string>
#include <thread>

namespace vantrel {

// Everything start-up fixes for the run, made before any window exists.
struct Startup
{
    QString server_url;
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

// Start-up steps 1 to 9, in their fixed order: server address, settings, languages, catalogue,
// current language, palette and accent, accent table, shared styles. Needs the application object
// (the credential store runs on its event loop) and no window.
Startup run_startup(const std::string &address_file_url);

// Ends the process without static destructors: workers may still be blocked in libcurl or TLS, and
// the runtime's exit-time clean-up must not pull their state away from under them. Lets pending
// credential writes finish first (bounded).
[[noreturn]] void end_process(int status, CredentialStore *credentials);

}  // namespace vantrel
