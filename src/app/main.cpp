#include "app/main_window.h"
#include "app/startup.h"
#include "pages/login_dialog.h"
#include "service/http.h"
#include "service/signin.h"

#include <QApplication>
#include <QDialog>
#include <QIcon>

namespace {

QIcon app_icon()
{
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/vantrel-%1.png").arg(size), QSize(size, size));
    return icon;
}

}  // namespace

int main(int argc, char *argv[])
{
    // Before any thread exists.
    vantrel::http_global_init();
    const vantrel::FontConfigPreload fonts;

    // The credential store answers through the event loop, so the application object comes first;
    // no window exists until the login dialog.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantrel Dashboard"));
    QApplication::setDesktopFileName(QStringLiteral("com.vantrel.Dashboard"));
    QApplication::setWindowIcon(app_icon());

    vantrel::Startup startup = vantrel::run_startup(vantrel::GIST_IP_URL());

    {
        vantrel::LoginDialog dialog(*startup.settings, startup.server_url);
        if (dialog.exec() != QDialog::Accepted)
            vantrel::end_process(0, startup.credentials.get());
    }

    auto *window = new vantrel::MainWindow(*startup.settings);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->show();
    const int status = QApplication::exec();
    vantrel::end_process(status, startup.credentials.get());
}
