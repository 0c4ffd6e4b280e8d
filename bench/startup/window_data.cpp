#include "app/main_window.h"
#include "core/credentials.h"
#include "core/i18n.h"
#include "core/settings.h"
#include "first_paint.h"

#include "kit/theme.h"
#include "service/feed_channel.h"
#include <QLabel>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <memory>

// The main window from its construction to the first frame that shows the latest record: either
// downloaded over HTTPS from the local simulator (this build's endpoints point there), or opened
// from the kept copy while the servers do not answer. Prints "record frame MS" on stdout.
// Usage: bench_window_data online|kept KEY_FILE KEPT_FOLDER
int main(int argc, char *argv[])
{
    // A fifth argument: a PNG file to save the window to, as drawn in that frame (to look at it).
    if (argc != 4 && argc != 5)
        return 2;
    const QString picture = argc == 5 ? QString::fromLocal8Bit(argv[4]) : QString();
    const bool kept = std::strcmp(argv[1], "kept") == 0;
    QApplication app(argc, argv);
    QFile key_file(QString::fromLocal8Bit(argv[2]));
    if (!key_file.open(QIODevice::ReadOnly))
        return 2;
    const QString key = QString::fromLatin1(key_file.readAll()).trimmed();
    vantrel::set_locales(
        vantrel::_load_locales(QCoreApplication::applicationDirPath() + QStringLiteral("/locales.json")));
    vantrel::set_lang(QStringLiteral("en"));
    vantrel::init_theme(vantrel::DEFAULT_ACCENT);
    QTemporaryDir home;
    std::unique_ptr<vantrel::CredentialStore> store = vantrel::make_memory_store();
    vantrel::SettingsStore settings(home.path() + QStringLiteral("/settings.json"), *store);
    settings.set(vantrel::KEY_DECRYPT, key);

    vantrel::FeedSources sources;
    sources.kept_folder = QString::fromLocal8Bit(argv[3]);
    if (kept) {
        // The servers do not answer: the downloads never end.
        sources.latest = [](const std::string &, const vantrel::FeedValidators &, QObject *, vantrel::GistDone) {};
        sources.history = sources.latest;
        sources.open_kept = true;
    }
    const long long start = now_ns();
    auto *window = new vantrel::MainWindow(settings, sources);
    QObject::connect(window->latest_channel(), &vantrel::FeedChannel::changed, window,
                     [window, start, picture](const vantrel::FeedState &state) {
                         if (state.step != vantrel::FeedState::Step::Changed)
                             return;
                         std::fprintf(stderr, "record shown %.2f\n", double(now_ns() - start) / 1e6);
                         // The status strip shows the record's date, price and trend from now on.
                         auto *status = window->findChild<QLabel *>(QStringLiteral("status_line"));
                         new QuitOnFirstPaint(status, [start, window, picture] {
                             if (!picture.isEmpty())
                                 window->grab().save(picture);
                             std::fprintf(stderr, "record frame %.2f\n", double(now_ns() - start) / 1e6);
                         });
                         status->update();
                     });
    std::fprintf(stderr, "window built %.2f\n", double(now_ns() - start) / 1e6);
    window->show();
    return QApplication::exec();
}
