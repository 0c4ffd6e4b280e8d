#include "startup.h"

#include "core/async.h"
#include "core/i18n.h"
#include "kit/theme.h"
#include "service/signin.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <fontconfig/fontconfig.h>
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
    std::string url;
    bool begun = false;
    bool done = false;
    QString server_url;
    Reason problem;
    bool waiting = false;  // when_done has been called
    Callback<const QString &> fn;

    void deliver() { fn(server_url); }
};

AddressRead::AddressRead(std::string address_file_url, bool begin_now)
    : m_state(std::make_shared<State>())
{
    m_state->url = std::move(address_file_url);
    if (begin_now)
        begin();
}

void AddressRead::begin()
{
    if (m_state->begun)
        return;
    m_state->begun = true;
    // On a thread of its own with its own event loop: the TLS set-up, the
    // exchange and the reply's handling then go on while the GUI thread builds the login dialog,
    // instead of each waiting for that thread's queue. Only the outcome comes back to the GUI
    // thread. The thread ends itself after the read (its limits bound it) and then goes away;
    // nothing waits for it at the program's end.
    auto *thread = new QThread;
    auto *reader = new QObject;
    reader->moveToThread(thread);
    const QPointer<QObject> gui = QCoreApplication::instance();
    QObject::connect(thread, &QThread::started, reader, [reader, gui, thread, state = m_state] {
        _fetch_server_ip(state->url, reader, [gui, thread, state](const ServerAddress &found) {
            // The state, not this object, is what the answer reaches: it may come after this is gone.
            if (!gui)
                return thread->quit();
            QMetaObject::invokeMethod(gui, [state, found] {
                state->server_url = make_server_url(found.address);
                state->problem = found.problem;
                state->done = true;
                if (state->waiting)
                    state->deliver();
            });
            thread->quit();
        });
    });
    QObject::connect(thread, &QThread::finished, reader, &QObject::deleteLater);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void AddressRead::when_done(QObject *context, std::function<void(const QString &)> fn)
{
    m_state->fn = Callback<const QString &>(context, std::move(fn));
    m_state->waiting = true;
    if (m_state->done)
        later(context, [state = m_state] { state->deliver(); });
}

Reason AddressRead::problem() const
{
    return m_state->problem;
}

Startup run_startup()
{
    Startup s;
    s.credentials = make_keychain_store();
    s.settings = std::make_unique<SettingsStore>(default_settings_file(), *s.credentials);
    s.settings->_load_settings();

    set_locales(_load_locales(locales_path()));
    set_lang(s.settings->text(KEY_UI_LANG));

    init_theme(s.settings->text(KEY_ACCENT));
    return s;
}

void end_process(int status)
{
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}

}  // namespace vantrel
