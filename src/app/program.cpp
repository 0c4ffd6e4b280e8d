#include "program.h"

#include "app/main_window.h"
#include "app/startup.h"
#include "core/session_bus.h"
#include "kit/tip_description.h"
#include "pages/login_dialog.h"
#include "service/kept_feed.h"

#include <QFileInfo>

#include <QApplication>
#include <QIcon>
#include <QTimer>

#include <clocale>

namespace vantrel {

namespace {

QIcon app_icon()
{
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/vantrel-%1.png").arg(size), QSize(size, size));
    return icon;
}

}  // namespace

LoginFlow::LoginFlow(Startup &startup, AddressRead &address, const ProgramOptions &options)
    : QObject(QCoreApplication::instance())
    , m_startup(startup)
    , m_options(options)
{
    // The dialog is built from the event loop, after the requests queued so far have started: the
    // address read's TLS exchange (on its own thread) and the credential store's D-Bus exchange
    // then run while it is built, instead of waiting for the loop until it is done.
    QTimer::singleShot(0, this, [this] { build_dialog(); });
    address.when_done(this, [this, &address](const QString &server_url) {
        step("address known");
        m_server_url = server_url;
        m_address_problem = address.problem();
        m_address_known = true;
        if (m_dialog)
            m_dialog->set_server_url(m_server_url, m_address_problem);
        show_when_ready();
    });
}

void LoginFlow::build_dialog()
{
    m_dialog = new LoginDialog(*m_startup.settings, m_server_url);
    if (m_address_known)
        m_dialog->set_server_url(m_server_url, m_address_problem);
    connect(m_dialog, &QDialog::finished, this, &LoginFlow::on_finished);
    step("dialog built");
    // With no credential store nothing is kept, so nothing is offered either.
    m_startup.settings->when_credentials_ready(m_dialog, [this] {
        if (!m_startup.credentials->memory_only())
            m_dialog->set_kept_available(
                QFileInfo::exists(kept_folder() + QLatin1Char('/') + QLatin1String(KEPT_LATEST_FILE)));
    });
    // The dialog is not held back for the stored key: it puts the key into its field when it
    // arrives, unless the user has typed meanwhile (a keyring's exchange takes several turns of
    // this thread's loop). Noted for the start-up figures.
    m_startup.settings->when_credential_ready(KEY_API, this, [this] { step("credentials known"); });
    // What showing would do first, done while the answers are still on their way: styles
    // applied, sizes laid out, the native window made (not mapped).
    if (!m_address_known) {
        m_dialog->ensurePolished();
        m_dialog->adjustSize();
        m_dialog->winId();
        step("dialog prepared");
    }
    show_when_ready();
}

void LoginFlow::show_when_ready()
{
    if (m_shown || m_dialog == nullptr || !m_address_known)
        return;
    m_shown = true;
    step("dialog shown");
    if (m_options.on_login_dialog)
        m_options.on_login_dialog(*m_dialog);
    m_dialog->setWindowModality(Qt::ApplicationModal);
    m_dialog->show();
}

void LoginFlow::step(const char *name) const
{
    if (m_options.on_step)
        m_options.on_step(name);
}

void LoginFlow::on_finished(int result)
{
    m_dialog->deleteLater();
    if (result != QDialog::Accepted && result != LoginDialog::OPEN_KEPT) {
        finish(0);
        return;
    }
    FeedSources sources;
    if (!m_startup.credentials->memory_only())
        sources.kept_folder = kept_folder();
    // Opened without a sign-in: the kept analysis first, marked offline, then the usual downloads.
    sources.open_kept = result == LoginDialog::OPEN_KEPT;
    auto *window = new MainWindow(*m_startup.settings, std::move(sources));
    // Closing the main window ends the program, as the last window's close would.
    connect(window, &MainWindow::closed, this, [this] { finish(0); });
    window->show();
}

void LoginFlow::finish(int status)
{
    // Credential writes still queued get a bounded while to land; the one event loop goes on
    // meanwhile and ends after, so nothing waits inside a handler.
    m_startup.credentials->when_idle(this, EXIT_WRITE_WAIT_MS, [status] { QCoreApplication::exit(status); });
}

void run_program(int argc, char *argv[], const ProgramOptions &options)
{
    // Before any thread exists and before anything asks for the session bus.
    keep_session_bus_from_autolaunching();
    // Before any thread exists. The application object would switch to the desktop's locale
    // later, while fontconfig parses its numbers on the preload thread: on a decimal-comma
    // desktop "1.2" then reads as no number. Switching first gives that thread one locale.
    std::setlocale(LC_ALL, "");
    const FontConfigPreload fonts;

    if (options.on_step)
        options.on_step("main");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantrel Dashboard"));
    QApplication::setDesktopFileName(QStringLiteral("com.vantrel.Dashboard"));
    QApplication::setWindowIcon(app_icon());
    // The program ends through LoginFlow::finish, never because no window is open (none is,
    // between the dialog's end and the main window's start).
    QApplication::setQuitOnLastWindowClosed(false);
    describe_tooltips(&app);

    // Start-up step 1 goes out at once; its own thread connects and reads while the rest of
    // start-up and the dialog's construction go on here.
    AddressRead address(options.address_file_url);
    if (options.on_step)
        options.on_step("application object");
    Startup startup = run_startup();
    if (options.on_step)
        options.on_step("settings, catalogue, theme");
    new LoginFlow(startup, address, options);
    const int status = QApplication::exec();
    end_process(status);
}

}  // namespace vantrel
