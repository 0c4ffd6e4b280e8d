#include "startup.h"

#include "core/i18n.h"
#include "core/theme.h"
#include "service/signin.h"

#include <QFont>

#include <cstdio>
#include <unistd.h>

namespace vantrel {

Startup run_startup(const std::string &address_file_url)
{
    Startup s;
    s.server_url = make_server_url(_fetch_server_ip(address_file_url));

    s.credentials = make_keychain_store();
    s.settings = std::make_unique<SettingsStore>(default_settings_file(), *s.credentials);
    s.settings->_load_settings();

    set_locales(_load_locales(locales_path()));
    set_lang(s.settings->text("ui_lang", QStringLiteral("ja")));

    init_theme(s.settings->text("accent_color", DEFAULT_ACCENT));
    return s;
}

void end_process(int status, CredentialStore *credentials)
{
    if (credentials)
        credentials->wait_idle(3000);
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}

}  // namespace vantrel
