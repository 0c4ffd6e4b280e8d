#pragma once

#include "core/credentials.h"
#include "core/settings.h"

#include <QString>

#include <memory>
#include <string>

namespace vantrel {

// Everything start-up fixes for the run, made before any window exists.
struct Startup
{
    QString server_url;
    std::unique_ptr<CredentialStore> credentials;
    std::unique_ptr<SettingsStore> settings;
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
