#include "app/desktop_notifier.h"
#include "app/main_window.h"
#include "app/program.h"
#include "app/startup.h"
#include "chart/vantrel_chart.h"
#include "core/credentials.h"
#include "core/i18n.h"
#include "core/settings.h"
#include "core/shown_text.h"
#include "fake_feeds.h"
#include "kit/theme.h"
#include "pages/analysis_tab.h"
#include "pages/help_window.h"
#include "pages/history_tab.h"
#include "pages/infobar.h"
#include "pages/login_dialog.h"
#include "pages/settings_tab.h"
#include "service/fernet.h"
#include "service/signin.h"
#include "service/test_server.h"
#include "support/json_fixture.h"
#include "support/late_store.h"
#include "support/page_widgets.h"
#include "support/shipped_catalogue.h"
#include "support/test_screens.h"
#include "support/tip_text.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace vantrel;
using vantrel::testing::FakeHost;
namespace ui = vantrel::testing::ui;
using vantrel::testing::FakeFeeds;
using vantrel::testing::has_named;
using vantrel::testing::LateStore;
using vantrel::testing::parse_fixture;
using vantrel::testing::test_screen;

namespace {

// An address file on a closed local port: the read is refused at once.
const QString CLOSED_ADDRESS = QStringLiteral("https://127.0.0.1:9/server_ip.txt");

struct WindowEnv
{
    QTemporaryDir dir;
    std::unique_ptr<CredentialStore> credentials = make_memory_store();
    SettingsStore settings{dir.path() + QStringLiteral("/.vantrel/settings.json"), *credentials};
    // Every download fails at once, as against a closed port.
    FakeFeeds feeds = [] {
        FakeFeeds f;
        f.fail_at_once = true;
        return f;
    }();

    // A stored key, so that the window's downloads reach the host.
    WindowEnv() { settings.set(KEY_DECRYPT, QStringLiteral("the-decrypt-key")); }
};

// `json` as a refresh brings it (the press, then the host's answer).
void show_record(MainWindow &w, FakeFeeds &feeds, const JsonRef &record)
{
    const bool failing = std::exchange(feeds.fail_at_once, false);
    w._fetch_latest();
    feeds.fail_at_once = failing;
    FakeHost::answer(feeds.latest.back(), record);
}

void show_failure(MainWindow &w, FakeFeeds &feeds, const QString &message)
{
    const bool failing = std::exchange(feeds.fail_at_once, false);
    w._fetch_latest();
    feeds.fail_at_once = failing;
    FakeHost::fail(feeds.latest.back(), message);
}

void show_history(MainWindow &w, FakeFeeds &feeds, const JsonRef &document)
{
    const bool failing = std::exchange(feeds.fail_at_once, false);
    ui::history_tab(w)->load_history();
    feeds.fail_at_once = failing;
    FakeHost::answer(feeds.history.back(), document);
}

void show_history_failure(MainWindow &w, FakeFeeds &feeds, const QString &message)
{
    const bool failing = std::exchange(feeds.fail_at_once, false);
    ui::history_tab(w)->load_history();
    feeds.fail_at_once = failing;
    FakeHost::fail(feeds.history.back(), message);
}

// Both downloads have ended: the latest one in the strip, the history one on its page.
void wait_for_both_downloads(MainWindow &w)
{
    QTRY_COMPARE_WITH_TIMEOUT(ui::status_line(w)->text(), QStringLiteral("vpanel_fetch_fail"), 10000);
    ui::history_tab(w)->ensure_built();
    QTRY_VERIFY_WITH_TIMEOUT(ui::history_status(*ui::history_tab(w))->text().startsWith(QStringLiteral("取得失敗: ")),
                             10000);
}

// Counts the close events a widget receives, as the window's close button would send one.
class CloseCounter final : public QObject
{
public:
    int closes = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        closes += event->type() == QEvent::Close;
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

class TestMainWindow final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // No catalogue at all: every text is its key.
        set_locales({});
        set_lang(QStringLiteral("ja"));
        init_theme(DEFAULT_ACCENT);
    }
    // Downloads a test left unanswered end here, not while the application object is torn down.
    void cleanup()
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void strip_above_the_tabs();
    void tab_keys_work_from_anywhere_data();
    void tab_keys_work_from_anywhere();
    void hidden_pages_are_made_when_shown();
    void downloads_wait_for_the_stored_key();
    void login_dialog_shows_with_the_stored_key_data();
    void login_dialog_shows_with_the_stored_key();
    void ctrl_q_closes_and_refresh_names_its_key();
    void address_read_waits_for_its_beginning();
    void refreshes_do_not_pile_up();
    void windows_fit_the_screen_they_open_on_data();
    void windows_fit_the_screen_they_open_on();
    void focus_stays_off_the_refresh_button();
    void exports_show_in_the_status_strip();
    void long_feed_texts_cut_data();
    void long_feed_texts_cut();
    void help_in_every_language_data();
    void help_in_every_language();
    void place_remembered_beside_the_settings();
    void place_on_a_screen_that_is_gone();
    void export_folder_remembered();
    void hostile_texts_on_every_surface_data();
    void hostile_texts_on_every_surface();
};

void TestMainWindow::strip_above_the_tabs()
{
    WindowEnv env;
    MainWindow w(env.settings, env.feeds.sources());
    QCOMPARE(w.windowTitle(), QStringLiteral("Vantrel AI Dashboard"));
    QCOMPARE(w.size(), QSize(1280, 760));
    QCOMPARE(ui::status_line(w)->text(), QStringLiteral("vpanel_loading"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    QWidget *strip = ui::status_line(w)->parentWidget();
    QCOMPARE(strip, ui::refresh(w)->parentWidget());
    QCOMPARE(strip->mapTo(&w, QPoint(0, 0)), QPoint(0, 0));
    QCOMPARE(strip->size(), QSize(w.width(), 26));
    // The tab bar starts below the strip.
    QCOMPARE(ui::tabs(w)->mapTo(&w, QPoint(0, 0)), QPoint(0, 26));
    QVERIFY(ui::tabs(w)->tabBar()->mapTo(&w, QPoint(0, 0)).y() >= 26);
    // Refresh at the strip's right end, inside its 10 px margin, the help button left of it.
    QCOMPARE(ui::refresh(w)->size(), QSize(54, 20));
    QCOMPARE(ui::help(w)->size(), QSize(20, 20));
    QCOMPARE(ui::refresh(w)->geometry().right() + 1, strip->width() - 10);
    QVERIFY(ui::help(w)->geometry().right() < ui::refresh(w)->geometry().left());
    QVERIFY(ui::refresh(w)->geometry().left() - ui::help(w)->geometry().right() <= 10);
    if (ui::data_age(w)->isVisible())
        QVERIFY(ui::data_age(w)->geometry().right() < ui::help(w)->geometry().left());
    QCOMPARE(ui::refresh(w)->text(), QStringLiteral("vpanel_refresh"));
    QCOMPARE(ui::help(w)->text(), QStringLiteral("?"));
    QCOMPARE(ui::help(w)->accessibleName(), QStringLiteral("vpanel_help_title"));
    QCOMPARE(ui::status_line(w)->geometry().left(), 10);

    QCOMPARE(ui::tabs(w)->count(), 3);
    QCOMPARE(ui::tabs(w)->tabText(0), QStringLiteral("  vpanel_tab_analysis  "));
    QCOMPARE(ui::tabs(w)->tabText(1), QStringLiteral("  vpanel_tab_history  "));
    QCOMPARE(ui::tabs(w)->tabText(2), QStringLiteral("  vpanel_tab_settings  "));
    QCOMPARE(ui::tabs(w)->widget(1), static_cast<QWidget *>(ui::history_tab(w)));
    QCOMPARE(ui::tabs(w)->widget(2), static_cast<QWidget *>(ui::settings_tab(w)));
    wait_for_both_downloads(w);
}

void TestMainWindow::exports_show_in_the_status_strip()
{
    WindowEnv env;
    MainWindow w(env.settings, env.feeds.sources());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    wait_for_both_downloads(w);
    const QString status = ui::status_line(w)->text();
    const QString missing = env.dir.filePath(QStringLiteral("missing/chart.png"));
    QVERIFY(!ui::chart(*ui::analysis_tab(w))->save_png(missing));
    QVERIFY2(ui::export_note(w)->text().startsWith(QStringLiteral("vpanel_export_fail")),
             qPrintable(ui::export_note(w)->text()));
    QVERIFY(ui::export_note(w)->isVisible());
    // In the failure colour; the record's status stays as it was beside it.
    QVERIFY(ui::export_note(w)->styleSheet().contains(theme().C_RED));
    QCOMPARE(ui::status_line(w)->text(), status);

    // A written file is confirmed by its name, in the text colour.
    QVERIFY(ui::chart(*ui::analysis_tab(w))->save_png(env.dir.filePath(QStringLiteral("day.png"))));
    QVERIFY2(ui::export_note(w)->text().startsWith(QStringLiteral("vpanel_export_done")),
             qPrintable(ui::export_note(w)->text()));
    QVERIFY(!ui::export_note(w)->styleSheet().contains(theme().C_RED));

    // The history page's chart, made when the page is first shown, reports the same way.
    ui::tabs(w)->setCurrentIndex(1);
    QVERIFY(has_named(*ui::history_tab(w), "history_chart"));
    QVERIFY(!ui::history_chart(*ui::history_tab(w))->save_csv(env.dir.filePath(QStringLiteral("missing/data.csv"))));
    QVERIFY2(ui::export_note(w)->text().startsWith(QStringLiteral("vpanel_export_fail")),
             qPrintable(ui::export_note(w)->text()));
    QVERIFY(ui::history_chart(*ui::history_tab(w))->save_csv(env.dir.filePath(QStringLiteral("day.csv"))));
    QVERIFY2(ui::export_note(w)->text().startsWith(QStringLiteral("vpanel_export_done")),
             qPrintable(ui::export_note(w)->text()));
}

void TestMainWindow::hidden_pages_are_made_when_shown()
{
    WindowEnv env;
    env.settings.set(KEY_API, QStringLiteral("the-key"));
    MainWindow w(env.settings, env.feeds.sources());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(!has_named(*ui::settings_tab(w), "key_edit"));
    QVERIFY(ui::settings_tab(w)->findChildren<QWidget *>().isEmpty());

    ui::tabs(w)->setCurrentIndex(2);
    QVERIFY(has_named(*ui::settings_tab(w), "key_edit"));
    QTRY_VERIFY(ui::key_edit(*ui::settings_tab(w))->isVisible());
    QCOMPARE(ui::key_edit(*ui::settings_tab(w))->text(), QStringLiteral("the-key"));
    QVERIFY(ui::save(*ui::settings_tab(w))->isVisible());

    ui::tabs(w)->setCurrentIndex(1);
    QVERIFY(has_named(*ui::history_tab(w), "date_list"));
    QTRY_VERIFY(ui::date_list(*ui::history_tab(w))->isVisible());
    wait_for_both_downloads(w);
}

void TestMainWindow::downloads_wait_for_the_stored_key()
{
    QTemporaryDir dir;
    LateStore store;
    SettingsStore settings(dir.path() + QStringLiteral("/settings.json"), store);
    settings._load_settings();
    FakeFeeds feeds;
    feeds.fail_at_once = true;
    MainWindow w(settings, feeds.sources());
    // A download started now would fail at once and its outcome arrive.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Nothing has started.
    QTest::qWait(300);
    QCOMPARE(w.latest_channel()->state().refreshes_out, 1);
    QVERIFY(!w.latest_channel()->state().last_failed && !w.history_channel()->state().last_failed);
    QVERIFY(feeds.latest.empty() && feeds.history.empty());
    QCOMPARE(ui::status_line(w)->text(), QStringLiteral("vpanel_loading"));

    QCOMPARE(store.waiting.size(), std::size_t(2));
    store.answer_now();
    wait_for_both_downloads(w);
}

// The dialog appears once the address read has ended (here: refused at once) and the store has
// answered, with the stored key already in its field; a store that stays silent holds it up only a
// short while, and its late answer still fills the untouched field.
void TestMainWindow::login_dialog_shows_with_the_stored_key_data()
{
    QTest::addColumn<bool>("store_answers_first");  // before the dialog is built, else once it is shown
    QTest::addColumn<QString>("key_in_first_frame");
    QTest::newRow("store answers before the dialog is built") << true << QStringLiteral("stored-key");
    QTest::newRow("store answers once the dialog is shown") << false << QString();
}

// The dialog waits for the address, never for the store: a late key goes into the field.
void TestMainWindow::login_dialog_shows_with_the_stored_key()
{
    QFETCH(bool, store_answers_first);
    QFETCH(QString, key_in_first_frame);
    QTemporaryDir dir;
    Startup startup;
    auto late = std::make_unique<LateStore>();
    LateStore &store = *late;
    store.values.insert(QString::fromLatin1(KEY_API.name), QStringLiteral("stored-key"));
    startup.credentials = std::move(late);
    startup.settings =
        std::make_unique<SettingsStore>(dir.path() + QStringLiteral("/settings.json"), *startup.credentials);
    startup.settings->_load_settings();
    AddressRead address(CLOSED_ADDRESS.toStdString());

    std::optional<QString> key_when_shown;
    ProgramOptions options;
    options.address_file_url = CLOSED_ADDRESS.toStdString();
    options.on_login_dialog = [&key_when_shown](QDialog &dialog) { key_when_shown = ui::key_edit(dialog)->text(); };
    auto flow = std::make_unique<LoginFlow>(startup, address, options);
    // Built from the event loop, after the store has been asked.
    QVERIFY(flow->dialog() == nullptr);
    QVERIFY(!store.asked.isEmpty());
    if (store_answers_first)
        store.answer_now();
    QTRY_VERIFY(flow->dialog() != nullptr);
    std::unique_ptr<LoginDialog> dialog(flow->dialog());
    QTRY_VERIFY_WITH_TIMEOUT(key_when_shown.has_value(), 20000);
    QCOMPARE(*key_when_shown, key_in_first_frame);
    QTRY_VERIFY(dialog->isVisible());
    store.answer_now();
    QCOMPARE(ui::key_edit(*dialog)->text(), QStringLiteral("stored-key"));
    flow.reset();
}

// Made early, the read asks for nothing until begin(); then it reads and reports on the GUI thread.
void TestMainWindow::address_read_waits_for_its_beginning()
{
    test::TestServer server([](const test::Request &) {
        test::Reply reply;
        reply.body = "203.0.113.7\n";
        return reply;
    });
    AddressRead address(server.url("/server_ip.txt"), false);
    QObject context;
    std::optional<QString> server_url;
    address.when_done(&context, [&server_url](const QString &url) { server_url = url; });
    // A read begun too early would end here, as the one begun below does.
    QVERIFY(!QTest::qWaitFor([&server_url] { return server_url.has_value(); }, 300));
    QCOMPARE(server.connections(), 0);

    address.begin();
    address.begin();
    QTRY_VERIFY(server_url.has_value());
    QCOMPARE(*server_url, make_server_url(QStringLiteral("203.0.113.7")));
    QCOMPARE(server.connections(), 1);
}

// Against a host that drips its answer: the window's first download and one press make two
// downloads; a third press (F5) meanwhile starts nothing and leaves the strip as it is; once both
// have ended, a press downloads again.
void TestMainWindow::refreshes_do_not_pile_up()
{
    const std::string key = fernet_generate_key();
    test::Reply drip;
    drip.body = fernet_seal(R"({"date":"2024-05-01","current_price":1,"trend":"UP"})", key, 1);
    drip.mode = test::Reply::Mode::Drip;
    drip.drip_bytes = 3;
    drip.drip_interval_ms = 1000;
    test::TestServer server([&drip](const test::Request &) { return drip; });
    const std::string url = server.url("/acct/id/raw/vantrel_latest.json.enc");

    WindowEnv env;
    env.settings.set(KEY_DECRYPT, QString::fromStdString(key));
    FeedSources sources = env.feeds.sources();
    sources.latest = [url](const std::string &key_text, const FeedValidators &since, QObject *context, GistDone done) {
        _decrypt_gist(url, key_text, since, context, std::move(done));
    };
    MainWindow w(env.settings, sources);
    QSignalSpy outcomes(w.latest_channel(), &FeedChannel::changed);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    ui::refresh(w)->click();
    QTRY_COMPARE(server.connections(), 2);
    ui::status_line(w)->setText(QStringLiteral("as it was"));
    QTest::keyClick(&w, Qt::Key_F5);
    // The press says it is loading, as every press does, and waits for the two out; a third
    // download would show as a connection well within this while.
    QCOMPARE(ui::status_line(w)->text(), QStringLiteral("vpanel_loading"));
    QVERIFY(!QTest::qWaitFor([&server] { return server.connections() > 2; }, 500));

    QTRY_VERIFY_WITH_TIMEOUT(ui::status_line(w)->text().startsWith(QStringLiteral("vpanel_status")), 10000);
    const auto ended = [&outcomes] {
        int n = 0;
        for (const QList<QVariant> &change : outcomes)
            n += change.at(0).value<FeedState>().step != FeedState::Step::Started;
        return n;
    };
    QTRY_COMPARE_WITH_TIMEOUT(ended(), 2, 10000);
    for (const QList<QVariant> &change : outcomes)
        QVERIFY(change.at(0).value<FeedState>().step != FeedState::Step::Failed);
    ui::refresh(w)->click();
    QTRY_COMPARE(server.connections(), 3);
}

// Texts of any length from the feed reach the window cut, with the whole text (bounded) as a
// tooltip; none makes the window wider than the screen.
void TestMainWindow::hostile_texts_on_every_surface_data()
{
    QTest::addColumn<QString>("text");
    for (const auto &[name, text] : test::hostile_texts())
        QTest::newRow(name) << text;
}

// Every record text, a failure text and a history date, all hostile at once: every label, list
// item, tooltip and accessible text that shows them is plain, free of controls, and closes the
// directions it opens; every tooltip lays out as one paragraph of text.
void TestMainWindow::hostile_texts_on_every_surface()
{
    QFETCH(QString, text);
    set_locales(_load_locales(QStringLiteral(VANTREL_SOURCE_DIR "/data/locales.json")));
    const auto restore = qScopeGuard([] { set_locales({}); });
    WindowEnv env;
    MainWindow w(env.settings, env.feeds.sources());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Long enough that every surface cuts it and shows the whole in a tooltip.
    const QString full = text + QString(SHOWN_MESSAGE_MAX, QLatin1Char('x')) + text;
    std::string json = "{\"current_price\": 1";
    for (const char *member : {"date", "trend", "market_regime", "factor"}) {
        json += std::string(", \"") + member + "\": ";
        append_json_string(json, full.toStdString());
    }
    json += '}';
    show_record(w, env.feeds, parse_fixture(json));
    std::string history = "{";
    append_json_string(history, full.toStdString());
    history += ": {\"current_price\": 1}}";
    show_history(w, env.feeds, parse_fixture(history));
    show_history_failure(w, env.feeds, full);

    const auto check = [](const QString &where, const QString &shown, const QString &tip, const QString &name,
                          const QString &description) {
        QVERIFY2(test::shown_safely(shown), qPrintable(where + QStringLiteral(" text")));
        QVERIFY2(test::shown_safely(name) && test::shown_safely(description), qPrintable(where));
        QVERIFY2(test::tip_is_only_text(tip), qPrintable(where + QStringLiteral(" tooltip: ") + tip.left(200)));
        QVERIFY2(test::shown_safely(test::tip_text(tip), true), qPrintable(where + QStringLiteral(" tooltip")));
    };
    const InfoBar *bar = ui::info_bar(*ui::analysis_tab(w));
    const QList<std::pair<QString, const QLabel *>> labels{
        {QStringLiteral("date"), ui::date(*bar)},
        {QStringLiteral("trend"), ui::trend(*bar)},
        {QStringLiteral("regime"), ui::regime(*bar)},
        {QStringLiteral("factor"), ui::factor(*bar)},
        {QStringLiteral("status strip"), ui::status_line(w)},
        {QStringLiteral("history status"), ui::history_status(*ui::history_tab(w))}};
    for (const auto &[where, label] : labels) {
        QVERIFY(label != nullptr);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        check(where, label->text(), label->toolTip(), label->accessibleName(), label->accessibleDescription());
    }
    // The cut surfaces carry the whole text in their tooltips.
    QVERIFY(!ui::date(*bar)->toolTip().isEmpty());
    QVERIFY(!ui::status_line(w)->toolTip().isEmpty());
    QCOMPARE(ui::date_list(*ui::history_tab(w))->count(), 1);
    const QListWidgetItem *item = ui::date_list(*ui::history_tab(w))->item(0);
    QVERIFY(!item->toolTip().isEmpty());
    check(QStringLiteral("history item"), item->text(), item->toolTip(), {}, {});
    // The key itself is kept for the look-up (as the JSON text carried it).
    QCOMPARE(item->data(Qt::UserRole).toString(), QString::fromStdString(full.toStdString()));

    show_failure(w, env.feeds, full);
    check(QStringLiteral("failure"), ui::status_line(w)->text(), ui::status_line(w)->toolTip(), {}, {});
    // A notification's one line.
    check(QStringLiteral("notification"),
          notification_line(vantrel::tr(QStringLiteral("vpanel_notify_new"),
                                        {{QStringLiteral("date"), shown_plain(full, SHOWN_DATE_MAX)},
                                         {QStringLiteral("price"), 1.0},
                                         {QStringLiteral("trend"), shown_plain(full, SHOWN_WORD_MAX)}})),
          {}, {}, {});
}

void TestMainWindow::long_feed_texts_cut_data()
{
    QTest::addColumn<QString>("member");  // of the record; "error": a failure text instead
    QTest::addColumn<QString>("text");
    const QString long_x(65536, QLatin1Char('x'));
    QTest::newRow("64 KiB date") << QStringLiteral("date") << long_x;
    QTest::newRow("64 KiB trend") << QStringLiteral("trend") << long_x;
    QTest::newRow("64 KiB market regime") << QStringLiteral("market_regime") << long_x;
    // One of the widest characters there are.
    QTest::newRow("16 k wide characters as the date") << QStringLiteral("date") << QString(16384, QChar(0xFDFD));
    QTest::newRow("64 KiB failure text") << QStringLiteral("error") << long_x;
}

void TestMainWindow::long_feed_texts_cut()
{
    QFETCH(QString, member);
    QFETCH(QString, text);
    // The shipped texts, so that the strip quotes the record's date and trend.
    set_locales(_load_locales(QStringLiteral(VANTREL_SOURCE_DIR "/data/locales.json")));
    const auto restore = qScopeGuard([] { set_locales({}); });
    WindowEnv env;
    MainWindow w(env.settings, env.feeds.sources());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const int screen_width = w.screen()->availableGeometry().width();
    show_record(
        w, env.feeds,
        parse_fixture(R"({"date": "2024-05-01", "trend": "UP", "market_regime": "Range", "current_price": 1})"));
    const int ordinary_width = w.minimumSizeHint().width();

    if (member == QLatin1String("error")) {
        show_failure(w, env.feeds, text);
    } else {
        std::string json = "{\"date\": \"2024-05-01\", \"trend\": \"UP\", \"current_price\": 1, \"";
        json += member.toStdString();
        json += "\": ";
        append_json_string(json, text.toStdString());
        json += '}';
        show_record(w, env.feeds, parse_fixture(json));
    }
    QVERIFY(ui::status_line(w)->text().size() < 400);
    const InfoBar *bar = ui::info_bar(*ui::analysis_tab(w));
    for (const QLabel *label :
         std::initializer_list<const QLabel *>{ui::date(*bar), ui::trend(*bar), ui::regime(*bar), ui::status_line(w)}) {
        QVERIFY2(label->text().size() < 100 || label == ui::status_line(w), qPrintable(label->text().left(200)));
        QVERIFY(test::tip_text(label->toolTip()).size() <= SHOWN_TIP_MAX + SHOWN_TIP_MAX / SHOWN_TIP_LINE + 2);
    }
    // The cut shows, and its tooltip holds the start of the whole text.
    const QLabel *quoted = member == QLatin1String("date") ? ui::date(*bar)
        : member == QLatin1String("trend")                 ? ui::trend(*bar)
        : member == QLatin1String("error")                 ? ui::status_line(w)
                                                           : ui::regime(*bar);
    QVERIFY2(quoted->text().contains(QChar(0x2026)), qPrintable(quoted->text()));
    QVERIFY(test::tip_text(quoted->toolTip()).startsWith(text.left(SHOWN_TIP_LINE)));

    QCoreApplication::processEvents();
    const int width = w.minimumSizeHint().width();
    QVERIFY2(
        width <= std::max(ordinary_width, screen_width),
        qPrintable(QStringLiteral("%1 (ordinary %2, screen %3)").arg(width).arg(ordinary_width).arg(screen_width)));
}

void TestMainWindow::ctrl_q_closes_and_refresh_names_its_key()
{
    // The shipped tooltip names the key in every language.
    const Catalogue shipped = _load_locales(QStringLiteral(VANTREL_SOURCE_DIR "/data/locales.json"));
    QCOMPARE(shipped.size(), 4);
    for (auto it = shipped.constBegin(); it != shipped.constEnd(); ++it)
        QVERIFY2(it.value().value(QStringLiteral("vpanel_refresh_tip")).contains(QStringLiteral("F5")),
                 qPrintable(it.key()));

    WindowEnv env;
    MainWindow w(env.settings, env.feeds.sources());
    QCOMPARE(ui::refresh(w)->toolTip(), QStringLiteral("vpanel_refresh_tip"));
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    wait_for_both_downloads(w);

    CloseCounter counter;
    w.installEventFilter(&counter);
    QSignalSpy closed(&w, &MainWindow::closed);
    QTest::keyClick(&w, Qt::Key_Q);  // without Ctrl, nothing
    QVERIFY(w.isVisible());
    QTest::keyClick(ui::tabs(w), Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(!w.isVisible());
    QCOMPARE(counter.closes, 1);
    QCOMPARE(closed.count(), 1);  // which ends the program
    // Like the close button, it writes nothing.
    QVERIFY(!QFile::exists(env.dir.path() + QStringLiteral("/.vantrel/settings.json")));
}

namespace {

// Where a window's widget lies on the screen.
QRect global_rect(const QWidget *widget)
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

}  // namespace

void TestMainWindow::windows_fit_the_screen_they_open_on_data()
{
    QTest::addColumn<bool>("dialog");
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QPoint>("offset");  // from the screen's top-left corner, where the window first lies
    QTest::newRow("main window, large screen") << false << "big" << QPoint(0, 0);
    QTest::newRow("main window, small screen") << false << "small" << QPoint(0, 0);
    QTest::newRow("main window, small screen, placed low and right") << false << "small" << QPoint(300, 200);
    QTest::newRow("login dialog, large screen") << true << "big" << QPoint(0, 0);
    QTest::newRow("login dialog, small screen") << true << "small" << QPoint(0, 0);
    QTest::newRow("login dialog, small screen, placed low and right") << true << "small" << QPoint(300, 200);
}

// Each window keeps its size where the screen has room for it with its frame, and otherwise fits
// inside the screen's available area with its buttons on screen; the dialog's height comes from its
// rows and cannot be stretched.
void TestMainWindow::windows_fit_the_screen_they_open_on()
{
    QFETCH(bool, dialog);
    QFETCH(QString, screen);
    QFETCH(QPoint, offset);
    QScreen *target = test_screen(screen);
    if (target == nullptr)
        QSKIP("needs the offscreen platform's test screens");
    const QRect area = target->availableGeometry();
    const bool small = area.height() < 760;

    WindowEnv env;
    std::unique_ptr<QWidget> window;
    QWidget *button = nullptr;
    LoginDialog *login = nullptr;
    if (dialog) {
        login = new LoginDialog(env.settings, QString());
        window.reset(login);
        button = ui::sign_in(*login);
    } else {
        auto *main = new MainWindow(env.settings, env.feeds.sources());
        window.reset(main);
        button = ui::refresh(*main);
    }
    window->setScreen(target);
    window->move(area.topLeft() + offset);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QTRY_VERIFY2(area.contains(window->frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(window->frameGeometry().x())
                                .arg(window->frameGeometry().y())
                                .arg(window->frameGeometry().width())
                                .arg(window->frameGeometry().height())));
    QVERIFY(area.contains(global_rect(button)));

    if (dialog) {
        QCOMPARE(window->width(), 520);
        QCOMPARE(window->minimumHeight(), window->maximumHeight());
        const QSize before = window->size();
        window->resize(520, before.height() + 200);
        QCOMPARE(window->size(), before);
        // The disclaimer gives up height where the screen is low, keeping a couple of lines.
        const int disclaimer = ui::disclaimer(*login)->height();
        if (small) {
            QVERIFY(disclaimer < 160);
            QVERIFY(disclaimer >= 2 * ui::disclaimer(*login)->fontMetrics().lineSpacing());
        } else {
            QCOMPARE(disclaimer, 160);
        }
    } else if (small) {
        QCOMPARE(window->frameGeometry().size(), area.size());
    } else {
        QCOMPARE(window->size(), QSize(1280, 760));
    }
}

// After the sign-in the keyboard is on the tabs: Ctrl+Tab switches pages at once, and neither the
// first focus nor a click on a tab leaves the refresh button focused, where Space would download.
void TestMainWindow::focus_stays_off_the_refresh_button()
{
    WindowEnv env;
    MainWindow w(env.settings, env.feeds.sources());
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    wait_for_both_downloads(w);
    const std::size_t downloads = env.feeds.latest.size();

    QTRY_VERIFY(QApplication::focusWidget() != nullptr);
    QVERIFY(QApplication::focusWidget() != ui::refresh(w));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(ui::tabs(w)->currentIndex(), 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(ui::tabs(w)->currentIndex(), 2);

    // Focus inside a page, then a click on another tab hides that page.
    ui::tabs(w)->setCurrentIndex(2);
    ui::key_edit(*ui::settings_tab(w))->setFocus();
    QTRY_VERIFY(ui::key_edit(*ui::settings_tab(w))->hasFocus());
    QTabBar *bar = ui::tabs(w)->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(0).center());
    QCOMPARE(ui::tabs(w)->currentIndex(), 0);
    QVERIFY(QApplication::focusWidget() != nullptr);
    QVERIFY(QApplication::focusWidget() != ui::refresh(w));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QCOMPARE(env.feeds.latest.size(), downloads);
    QCOMPARE(ui::status_line(w)->text(), QStringLiteral("vpanel_fetch_fail"));
}

// Ctrl+Tab and Ctrl+Shift+Tab change tabs from wherever the focus is: the buttons of the status
// strip and a field inside a page included.
void TestMainWindow::tab_keys_work_from_anywhere_data()
{
    QTest::addColumn<QString>("focus");
    QTest::newRow("refresh") << QStringLiteral("refresh");
    QTest::newRow("help") << QStringLiteral("help");
    QTest::newRow("settings key field") << QStringLiteral("key field");
}

void TestMainWindow::tab_keys_work_from_anywhere()
{
    QFETCH(QString, focus);
    WindowEnv env;
    MainWindow w(env.settings, env.feeds.sources());
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QWidget *target = ui::refresh(w);
    if (focus == QStringLiteral("help"))
        target = ui::help(w);
    if (focus == QStringLiteral("key field")) {
        ui::tabs(w)->setCurrentIndex(2);
        target = ui::key_edit(*ui::settings_tab(w));
    }
    const int start = ui::tabs(w)->currentIndex();
    target->setFocus();
    QTRY_VERIFY(target->hasFocus());
    QTest::keyClick(target, Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(ui::tabs(w)->currentIndex(), (start + 1) % 3);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(ui::tabs(w)->currentIndex(), start);
}

void TestMainWindow::help_in_every_language_data()
{
    QTest::addColumn<QString>("lang");
    for (const QString &lang : {QStringLiteral("ja"), QStringLiteral("en"), QStringLiteral("zh"), QStringLiteral("es")})
        QTest::newRow(qPrintable(lang)) << lang;
}

// F1 and the "?" button open one dark help window, in the interface language: what the program
// shows, its keys, its version, where its files are and the licences.
void TestMainWindow::help_in_every_language()
{
    QFETCH(QString, lang);
    set_locales(vantrel::test::shipped_catalogue());
    set_lang(lang);
    const auto restore = qScopeGuard([] {
        set_locales({});
        set_lang(QStringLiteral("ja"));
    });
    WindowEnv env;
    MainWindow w(env.settings, env.feeds.sources());
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QCOMPARE(w.help_window(), nullptr);
    QTest::keyClick(&w, Qt::Key_F1);
    HelpWindow *help = w.help_window();
    QVERIFY(help);
    QTRY_VERIFY(help->isVisible());
    QCOMPARE(help->windowTitle(), tr_in(lang, QStringLiteral("vpanel_help_title")));
    const QString text = help->text();
    for (const char *key : {"vpanel_help_keys", "vpanel_help_age", "vpanel_help_files", "vpanel_help_licence"})
        QVERIFY2(text.contains(tr_in(lang, QString::fromLatin1(key))), key);
    // Every data-age state is explained by the words the strip shows.
    QVERIFY(text.contains(tr_in(lang, QStringLiteral("vpanel_not_current"))));
    QVERIFY(text.contains(tr_in(lang, QStringLiteral("vpanel_age_offline")).section(QStringLiteral(" \u00b7"), 0, 0)));
    // The text has the focus when the window opens, and shows it: a frame in the accent.
    auto *body = help->findChild<QPlainTextEdit *>(QStringLiteral("help_text"));
    QVERIFY(body);
    QTRY_VERIFY(body->hasFocus());
    const QImage frame = body->grab().toImage();
    QVERIFY(frame.pixelColor(frame.width() / 2, 0) == QColor(theme().C_BLUE)
            || frame.pixelColor(frame.width() / 2, 1) == QColor(theme().C_BLUE));
    QVERIFY(text.contains(QStringLiteral("F1")) && text.contains(QStringLiteral("F5"))
            && text.contains(QStringLiteral("Ctrl+Q")));
    QVERIFY(text.contains(QStringLiteral(VANTREL_VERSION_TEXT)));
    QVERIFY(text.contains(env.settings.file()));
    QVERIFY(text.contains(env.dir.path() + QStringLiteral("/.vantrel/state.json")));
    for (const char *licence : {"GPL-3.0-or-later", "QCustomPlot", "LGPL-3.0", "BSD-3-Clause", "Apache-2.0"})
        QVERIFY2(text.contains(QLatin1String(licence)), licence);
    QCOMPARE(help->grab().toImage().pixelColor(2, 2), QColor(theme().C_BG));

    // The button brings the same window forward rather than a second one.
    help->hide();
    ui::help(w)->click();
    QCOMPARE(w.help_window(), help);
    QVERIFY(help->isVisible());
    QCOMPARE(w.findChildren<HelpWindow *>().size(), 1);
}

// The window opens where and as large as it was closed; the place is kept in a file of its own
// beside settings.json, which closing the window does not write.
void TestMainWindow::place_remembered_beside_the_settings()
{
    QScreen *big = test_screen(QStringLiteral("big"));
    if (big == nullptr)
        QSKIP("needs the offscreen platform's test screens");
    WindowEnv env;
    const QString state = env.dir.path() + QStringLiteral("/.vantrel/state.json");
    {
        MainWindow w(env.settings, env.feeds.sources());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.move(150, 120);
        w.resize(900, 640);
        QTRY_COMPARE(w.size(), QSize(900, 640));
        QTRY_COMPARE(w.pos(), QPoint(150, 120));
        QVERIFY(!QFile::exists(state));
        QVERIFY(w.close());
    }
    QVERIFY(QFile::exists(state));
    QVERIFY(!QFile::exists(env.settings.file()));
    MainWindow again(env.settings, env.feeds.sources());
    QCOMPARE(again.size(), QSize(900, 640));
    again.show();
    QVERIFY(QTest::qWaitForWindowExposed(&again));
    QTRY_COMPARE(again.pos(), QPoint(150, 120));
    QCOMPARE(again.size(), QSize(900, 640));
}

// A place on a screen that is no longer there is fitted onto the screen there is.
void TestMainWindow::place_on_a_screen_that_is_gone()
{
    QScreen *big = test_screen(QStringLiteral("big"));
    if (big == nullptr)
        QSKIP("needs the offscreen platform's test screens");
    WindowEnv env;
    QDir().mkpath(env.dir.path() + QStringLiteral("/.vantrel"));
    QFile file(env.dir.path() + QStringLiteral("/.vantrel/state.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"window": {"x": 40000, "y": 30000, "width": 5000, "height": 4000, "maximized": false}})");
    file.close();
    MainWindow w(env.settings, env.feeds.sources());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_VERIFY2(big->availableGeometry().contains(w.frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2").arg(w.frameGeometry().x()).arg(w.frameGeometry().y())));
    QVERIFY(w.width() >= MAIN_WINDOW_MIN.width() && w.height() >= MAIN_WINDOW_MIN.height());
}

// Both charts' save dialogs open where the last export went, in this run and the next.
void TestMainWindow::export_folder_remembered()
{
    WindowEnv env;
    const QString folder = env.dir.path() + QStringLiteral("/charts");
    QVERIFY(QDir().mkpath(folder));
    {
        MainWindow w(env.settings, env.feeds.sources());
        QVERIFY(ui::chart(*ui::analysis_tab(w))->suggested_path(QStringLiteral("png")).startsWith(QDir::homePath()));
        Q_EMIT ui::chart(*ui::analysis_tab(w))->exported_to(folder);
        QVERIFY(ui::chart(*ui::analysis_tab(w))
                    ->suggested_path(QStringLiteral("png"))
                    .startsWith(folder + QLatin1Char('/')));
        ui::history_tab(w)->ensure_built();
        QVERIFY(ui::history_chart(*ui::history_tab(w))
                    ->suggested_path(QStringLiteral("csv"))
                    .startsWith(folder + QLatin1Char('/')));
    }
    MainWindow next(env.settings, env.feeds.sources());
    QVERIFY(ui::chart(*ui::analysis_tab(next))
                ->suggested_path(QStringLiteral("png"))
                .startsWith(folder + QLatin1Char('/')));
    // A folder that is gone since: back to the home folder.
    QVERIFY(QDir(folder).removeRecursively());
    QVERIFY(ui::chart(*ui::analysis_tab(next))->suggested_path(QStringLiteral("png")).startsWith(QDir::homePath()));
}

int main(int argc, char *argv[])
{
    QTemporaryFile screens;
    vantrel::testing::use_test_screens(screens);
    QApplication app(argc, argv);
    TestMainWindow test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_main_window.moc"
