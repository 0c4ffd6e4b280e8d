#include "startup.h"

#include "core/i18n.h"
#include "kit/theme.h"
#include "service/signin.h"

#include <QCoreApplication>
#include <QPointer>

#include <condition_variable>
#include <cstdio>
#include <fontconfig/fontconfig.h>
#include <mutex>
#include <unistd.h>

namespace vantrel {

FontConfigPreload::FontConfigPreload()
    : m_thread([] { FcInit(); })
{
}

FontConfigPreload::~FontConfigPreload()
{
    m_thread.join();
}

struct AddressRead::State
{
    std::mutex mutex;
    std::condition_variable may_begin;
    bool begun = false;
    bool done = false;
    QString server_url;
    bool waiting = false;  // when_done has been called
    QPointer<QObject> context;
    std::function<void(const QString &)> fn;

    // GUI thread, through the event loop.
    void deliver()
    {
        if (context && fn)
            fn(server_url);
        fn = nullptr;
    }
};

AddressRead::AddressRead(std::string address_file_url, bool begin_now)
    : m_state(std::make_shared<State>())
{
    m_state->begun = begin_now;
    // Detached: never joined; the read is bounded in time, and the process never waits for it at exit.
    std::thread([state = m_state, url = std::move(address_file_url)] {
        {
            std::unique_lock lock(state->mutex);
            state->may_begin.wait(lock, [&state] { return state->begun; });
        }
        QString address;
        try {
            address = _fetch_server_ip(url);
        } catch (...) {
            // Out of memory and the like: an unreadable address, as any failed read.
            address.clear();
        }
        const QString server_url = make_server_url(address);
        const std::lock_guard lock(state->mutex);
        state->server_url = server_url;
        state->done = true;
        if (state->waiting)
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [state] { state->deliver(); }, Qt::QueuedConnection);
    }).detach();
}

void AddressRead::begin()
{
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->begun = true;
    }
    m_state->may_begin.notify_one();
}

void AddressRead::when_done(QObject *context, std::function<void(const QString &)> fn)
{
    const std::lock_guard lock(m_state->mutex);
    m_state->context = context;
    m_state->fn = std::move(fn);
    m_state->waiting = true;
    if (m_state->done) {
        auto state = m_state;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [state] { state->deliver(); }, Qt::QueuedConnection);
    }
}

Startup run_startup()
{
    Startup s;
    s.credentials = make_keychain_store();
    s.settings = std::make_unique<SettingsStore>(default_settings_file(), *s.credentials);
    s.settings->_load_settings();

    set_locales(_load_locales(locales_path()));
    set_lang(s.settings->text(KEY_UI_LANG, QStringLiteral("ja")));

    init_theme(s.settings->text(KEY_ACCENT, DEFAULT_ACCENT));
    return s;
}

void end_process(int status)
{
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}

}  // namespace vantrel
