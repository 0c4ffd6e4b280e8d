#include "startup.h"

#include "core/i18n.h"
#include "core/theme.h"
#include "service/signin.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QTimer>

#include <cstdio>
#include <fontconfig/fontconfig.h>
#include <functional>
#include <unistd.h>

namespace vantrel {

namespace {

// Asks the credential store for the credentials once the first window has been painted: its
// round trips (and loading its client library) would otherwise come before that first picture.
// Whatever needs a credential earlier asks for it itself and waits.
class CredentialRequestAfterFirstPaint final : public QObject
{
public:
    explicit CredentialRequestAfterFirstPaint(const SettingsStore &settings)
        : QObject(QCoreApplication::instance()), m_request(settings.credential_requester())
    {
        QCoreApplication::instance()->installEventFilter(this);
        // Should no window ever paint, the credentials are still asked for.
        QTimer::singleShot(FALLBACK_MS, this, &CredentialRequestAfterFirstPaint::request);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            QCoreApplication::instance()->removeEventFilter(this);
            // After the paint has reached the screen, not in the middle of it.
            QTimer::singleShot(0, this, &CredentialRequestAfterFirstPaint::request);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static constexpr int FALLBACK_MS = 1000;

    void request()
    {
        if (m_request)
            m_request();
        m_request = nullptr;
        deleteLater();
    }

    std::function<void()> m_request;
};

}  // namespace

FontConfigPreload::FontConfigPreload()
    : m_thread([] { FcInit(); })
{
}

FontConfigPreload::~FontConfigPreload()
{
    m_thread.join();
}

Startup run_startup(const std::string &address_file_url)
{
    Startup s;
    s.server_url = make_server_url(_fetch_server_ip(address_file_url));

    s.credentials = make_keychain_store();
    s.settings = std::make_unique<SettingsStore>(default_settings_file(), *s.credentials);
    s.settings->_load_settings(SettingsStore::CredentialRead::OnRequest);
    if (QCoreApplication::instance())
        new CredentialRequestAfterFirstPaint(*s.settings);
    else
        s.settings->request_credentials();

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
