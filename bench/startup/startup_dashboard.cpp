#include "app/main_window.h"
#include "app/startup.h"
#include "first_paint.h"
#include "service/http.h"

#include <QApplication>

// The program's own start-up steps and main window, with the address file on a local port that
// refuses at once (no network) and without the login dialog, which waits for a person.
int main(int argc, char *argv[])
{
    vantrel::http_global_init();
    const vantrel::FontConfigPreload fonts;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantrel Dashboard"));
    vantrel::Startup startup = vantrel::run_startup("https://127.0.0.1:9/none/raw/server_ip.txt");
    auto *window = new vantrel::MainWindow(*startup.settings);
    new QuitOnFirstPaint(window);
    window->show();
    vantrel::end_process(QApplication::exec(), startup.credentials.get());
}
