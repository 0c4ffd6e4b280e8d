#include "core/credentials.h"
#include "core/i18n.h"
#include "core/settings.h"
#include "first_paint.h"
#include "kit/theme.h"
#include "pages/login_dialog.h"

#include <QApplication>
#include <QIcon>

#include <clocale>
#include <cstdio>

// The floor for the dashboard's start-up: the real login dialog with the same widget tree, style
// sheets, catalogue texts and icon, drawn by a program that does nothing else. Its inputs are fixed
// and in memory: the catalogue is compiled in, the credential store is the memory one, no settings
// file is read and no address is fetched. Whatever the dashboard takes beyond this is its own work.
int main(int argc, char *argv[])
{
    // The same steps as the dashboard's, on stderr, for the side-by-side table.
    const auto step = [](const char *name) { std::fprintf(stderr, "%s %lld\n", name, now_ns()); };
    std::setlocale(LC_ALL, "");
    step("main");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantrel Dashboard"));
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/vantrel-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);

    const auto credentials = vantrel::make_memory_store();
    vantrel::SettingsStore settings(QString(), *credentials);
    vantrel::set_locales(vantrel::_load_locales(QStringLiteral(":/bench/locales.json")));
    vantrel::set_lang(QStringLiteral("ja"));
    vantrel::init_theme(vantrel::DEFAULT_ACCENT);
    step("settings, catalogue, theme");

    vantrel::LoginDialog dialog(settings, QStringLiteral("http://127.0.0.1:8080"),
                                [](const QString &, const QString &, QObject *, vantrel::AuthDone) {});
    step("dialog built");
    require_dialog_inputs("bench_startup_dialog_only", dialog);
    new QuitOnFirstPaint(&dialog, [] { std::fprintf(stderr, "first frame %lld\n", now_ns()); });
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    step("dialog shown");
    return QApplication::exec();
}
