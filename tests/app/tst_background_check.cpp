/*
 * Drives a whole MainWindow through its background checks, with a fake feed in place of each
 * download, and compares what the screen then says. Env builds the settings, the feeds and the
 * window; a test usually calls start_up() to answer the two start-up downloads, then checked() to
 * start a check and a FakeFeeds call to end it with an answer, an unchanged or a failure. The
 * downloads pile up in feeds.latest and feeds.history, so their sizes tell whether something was
 * asked for and their entries tell with which validators. Two data-driven tests need no window and
 * call the text functions directly.
 */
#include "app/background_check.h"
#include "app/desktop_notifier.h"
#include "app/main_window.h"
#include "core/credentials.h"
#include "core/i18n.h"
#include "core/record.h"
#include "core/settings.h"
#include "fake_feeds.h"
#include "kit/theme.h"
#include "pages/analysis_tab.h"
#include "pages/data_age.h"
#include "pages/history_tab.h"
#include "pages/infobar.h"
#include "service/fernet.h"
#include "service/kept_feed.h"
#include "support/page_widgets.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>

using namespace vantrel;
namespace ui = vantrel::testing::ui;
using vantrel::testing::FakeFeeds;
using vantrel::testing::FeedStart;

namespace {

// This record and the revised one share a date and differ in price, so a test can tell new content
// on the same day from a new day, which RECORD_15 brings.
const std::string RECORD_14 = R"({"date":"2026-12-14","current_price":97123.4,"trend":"UP"})";
const std::string RECORD_14_REVISED = R"({"date":"2026-12-14","current_price":97200,"trend":"UP"})";
const std::string RECORD_15 = R"({"date":"2026-12-15","current_price":98000,"trend":"DOWN"})";
const std::string HISTORY_2 = R"({"2026-12-13":{"date":"2026-12-13"},"2026-12-14":{"date":"2026-12-14"}})";
const std::string HISTORY_3 =
    R"({"2026-12-13":{"date":"2026-12-13"},"2026-12-14":{"date":"2026-12-14"},"2026-12-15":{"date":"2026-12-15"}})";
// The inner quotes belong to the ETag and are sent back with it. H1 leaves the modification time
// empty, so the history is asked about by ETag alone.
const FeedValidators V1{"\"v1\"", "Mon, 14 Dec 2026 09:00:00 GMT"};
const FeedValidators V2{"\"v2\"", "Tue, 15 Dec 2026 09:00:00 GMT"};
const FeedValidators H1{"\"h1\"", ""};

// Builds the expected status line from the same catalogue entry and record readers, so a
// comparison fails on a wrong record and not on a change of wording. Text that does not parse
// gives an empty record, and the fallbacks "" and 0.0 fill the line.
QString status_of(const std::string &json)
{
    const JsonRef rec = parse_json(json).value_or(JsonRef{});
    return vantrel::tr(QStringLiteral("vpanel_status"),
                       {{QStringLiteral("date"), record::text(rec, "date", QString())},
                        {QStringLiteral("price"), record::number(rec, "current_price", 0.0)},
                        {QStringLiteral("trend"), record::text(rec, "trend", QString())}});
}

// A main window whose start-up downloads have brought RECORD_14 (validators V1) and HISTORY_2.
struct Env
{
    // Members are destroyed in reverse order: the window goes first, then the feeds, the settings,
    // the credentials and last the folder. Keep an object above whatever is built from it.
    QTemporaryDir dir;
    std::unique_ptr<CredentialStore> credentials = make_memory_store();
    std::unique_ptr<SettingsStore> settings;
    FakeFeeds feeds;
    std::unique_ptr<MainWindow> window;

    // Writes the given bytes as the settings file, loads them through a real SettingsStore and
    // builds the window last. Taking raw JSON lets a test pass values of the wrong type, such as
    // "5" or null.
    explicit Env(const QByteArray &settings_json = "{}", const std::function<void(FeedSources &)> &adjust = {},
                 const QString &key = QStringLiteral("the-decrypt-key"))
    {
        // QFile does not create missing folders, so the path has to exist before the file is
        // opened.
        QDir().mkpath(dir.path() + QStringLiteral("/.vantrel"));
        QFile file(dir.path() + QStringLiteral("/.vantrel/settings.json"));
        if (!file.open(QIODevice::WriteOnly) || file.write(settings_json) != settings_json.size())
            qFatal("cannot write the settings fixture");
        // Closing flushes what QFile has buffered; before that the load below could read an empty
        // or partial file.
        file.close();
        settings = std::make_unique<SettingsStore>(file.fileName(), *credentials);
        settings->_load_settings();
        settings->set(KEY_DECRYPT, key);
        // The sources are moved into the window, so `adjust` has to change them here, before it is
        // built.
        FeedSources sources = feeds.sources();
        if (adjust)
            adjust(sources);
        window = std::make_unique<MainWindow>(*settings, std::move(sources));
    }

    MainWindow &w() { return *window; }
    // Reads the fixed English description for assistive tools, so what a test expects here does
    // not depend on the language set.
    QString age() const { return ui::data_age(*window)->accessibleDescription(); }
    // isVisibleTo() asks whether the mark would show if the window did. Most tests never show the
    // window, and there isVisible() would be false whatever the mark's state.
    bool marked_stale() const { return ui::stale_mark(*ui::analysis_tab(*window))->isVisibleTo(window.get()); }
    BackgroundCheck &check() { return *vantrel::testing::named<BackgroundCheck>(*window, "background_check"); }

    // Waits in the event loop until both downloads have been asked for, then answers them by hand.
    // Afterwards each list holds one entry, which is why later tests expect the first check at
    // index 1.
    void start_up()
    {
        QTRY_COMPARE(feeds.latest.size(), std::size_t(1));
        QTRY_COMPARE(feeds.history.size(), std::size_t(1));
        FakeFeeds::answer(feeds.latest[0], RECORD_14, V1);
        FakeFeeds::answer(feeds.history[0], HISTORY_2, H1);
        QCOMPARE(ui::status_line(w())->text(), status_of(RECORD_14));
    }

    // Starts one check and returns it.
    const FeedStart &checked()
    {
        // check_now() may decline to start, so the count is compared at once, without turning the
        // event loop. The reference returned points into feeds.latest and holds only until another
        // download is added there; a test that starts one meanwhile must keep a copy.
        const std::size_t before = feeds.latest.size();
        check().check_now();
        if (feeds.latest.size() != before + 1)
            qFatal("no check started");
        return feeds.latest.back();
    }
};

}  // namespace

// Qt Test runs the private slots in the order declared, except that initTestCase comes first and
// cleanupTestCase last wherever they stand. A slot ending in _data fills the table for the test of
// the same name.
class TestBackgroundCheck final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The pool's threads end here, while OpenSSL still frees a thread's error state as it ends;
    // one that outlived OpenSSL's exit handler would leave that state behind for the leak check.
    void cleanupTestCase() { QThreadPool::globalInstance()->waitForDone(); }
    void initTestCase()
    {
        // The shipped catalogue, so the texts compared are the users' texts.
        set_locales(_load_locales(QStringLiteral(VANTREL_SOURCE_DIR "/data/locales.json")));
        // The expected texts below are mostly English; data_age_texts switches to Japanese for a
        // moment and has to switch back for the tests after it.
        set_lang(QStringLiteral("en"));
        init_theme(DEFAULT_ACCENT);
    }

    void interval_from_the_settings_data();
    void interval_from_the_settings();
    void unchanged_feed_changes_nothing();
    void new_record_shown_without_a_loading_text();
    void same_content_again_is_no_news();
    void failed_check_leaves_the_screen_and_tries_again();
    void never_beside_another_check_or_a_refresh();
    void new_day_renews_the_history_keeping_the_selection();
    void same_day_leaves_the_history_alone();
    void check_after_a_failed_start_up_shows_the_record();
    void data_age_texts_data();
    void data_age_texts();
    void data_age_follows_the_outcomes();
    void each_press_says_how_it_ended();
    void checks_back_off_after_failures_data();
    void checks_back_off_after_failures();
    void downloads_are_kept_and_opened_offline();
    void notification_is_one_bounded_line_data();
    void notification_is_one_bounded_line();
};

// The setting counts minutes and the check's interval milliseconds, so 5 becomes 5 * 60000 =
// 300000. A value of the wrong type is not converted: "5" gives the default 15 minutes, not 5, and
// true does not count as 1.
void TestBackgroundCheck::interval_from_the_settings_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<int>("interval_ms");  // -1: off

    QTest::newRow("absent: 15 minutes") << QByteArray("{}") << 900000;
    QTest::newRow("5 minutes") << QByteArray(R"({"auto_refresh_minutes":5})") << 300000;
    QTest::newRow("half a minute") << QByteArray(R"({"auto_refresh_minutes":0.5})") << 30000;
    QTest::newRow("0: off") << QByteArray(R"({"auto_refresh_minutes":0})") << -1;
    QTest::newRow("negative: off") << QByteArray(R"({"auto_refresh_minutes":-3})") << -1;
    QTest::newRow("text: as absent") << QByteArray(R"({"auto_refresh_minutes":"5"})") << 900000;
    QTest::newRow("null: as absent") << QByteArray(R"({"auto_refresh_minutes":null})") << 900000;
    QTest::newRow("true: as absent") << QByteArray(R"({"auto_refresh_minutes":true})") << 900000;
    QTest::newRow("NaN: as absent") << QByteArray(R"({"auto_refresh_minutes":NaN})") << 900000;
    // 1e-9 minutes is 0.00006 ms, which would round to a timer firing without pause, so one second
    // is the floor. At the other end 1e300 does not fit an int; the ceiling of 7 * 24 * 3600 *
    // 1000 = 604800000 does.
    QTest::newRow("tiny: one second") << QByteArray(R"({"auto_refresh_minutes":1e-9})") << 1000;
    QTest::newRow("huge: a week") << QByteArray(R"({"auto_refresh_minutes":1e300})") << 604800000;
}

void TestBackgroundCheck::interval_from_the_settings()
{
    QFETCH(QByteArray, settings);
    QFETCH(int, interval_ms);
    Env env(settings);
    // For the rows marked -1 the comparison expects an inactive check, and the interval, which
    // then has no meaning, is not looked at.
    QCOMPARE(env.check().active(), interval_ms > 0);
    if (interval_ms > 0)
        QCOMPARE(env.check().interval(), interval_ms);
    // Checks off or on, the start-up downloads are the same.
    env.start_up();
    // Nothing has been downloaded yet, so there is nothing to ask about: both requests go out
    // without validators and fetch the whole file.
    QCOMPARE(env.feeds.latest[0].since.empty(), true);
    QCOMPARE(env.feeds.history[0].since.empty(), true);
}

void TestBackgroundCheck::unchanged_feed_changes_nothing()
{
    Env env;
    env.start_up();
    const FeedStart &check = env.checked();
    // Asked conditionally, with the last answer's validators; no loading text.
    QCOMPARE(check.since.etag, V1.etag);
    QCOMPARE(check.since.last_modified, V1.last_modified);
    // The key that Env put in the settings reaches the request, so a check can open a sealed
    // answer just as a refresh does.
    QCOMPARE(check.key, std::string("the-decrypt-key"));
    QCOMPARE(ui::status_line(env.w())->text(), status_of(RECORD_14));
    FakeFeeds::unchanged(check);
    QCOMPARE(ui::status_line(env.w())->text(), status_of(RECORD_14));
    // An unchanged answer ends the check, which leaves room for the next one, and gives no reason
    // to ask for the history.
    QVERIFY(!env.check().checking());
    QCOMPARE(env.feeds.history.size(), std::size_t(1));
}

void TestBackgroundCheck::new_record_shown_without_a_loading_text()
{
    Env env;
    env.start_up();
    // The label is kept and its text copied, so the same widget can be compared before and after
    // the answer.
    const QLabel *price = ui::price(*ui::info_bar(*ui::analysis_tab(env.w())));
    const QString price_before = price->text();
    const FeedStart &check = env.checked();
    // A refresh would say it is loading now; a check says nothing until it has news.
    QCOMPARE(ui::status_line(env.w())->text(), status_of(RECORD_14));
    FakeFeeds::answer(check, RECORD_15, V2);
    QCOMPARE(ui::status_line(env.w())->text(), status_of(RECORD_15));
    // The analysis page shows it as a refresh would.
    QVERIFY2(price->text() != price_before && price->text().contains(QStringLiteral("98,000")),
             qPrintable(price->text()));
    // The next check asks about this answer.
    QCOMPARE(env.checked().since.etag, V2.etag);
}

void TestBackgroundCheck::same_content_again_is_no_news()
{
    Env env;
    env.start_up();
    QSignalSpy changes(env.w().latest_channel(), &FeedChannel::changed);
    // The channel's signal can report other steps too, so counting signals would not do; this adds
    // one for each signal whose state says Changed.
    const auto news = [&changes] {
        int n = 0;
        for (const QList<QVariant> &change : changes)
            n += change.at(0).value<FeedState>().step == FeedState::Step::Changed;
        return n;
    };
    // Re-sealed with the same content: a new ETag, the same plaintext.
    FakeFeeds::answer(env.checked(), RECORD_14, V2);
    QCOMPARE(news(), 0);
    // The new ETag is taken over even though the content was no news; otherwise the server would
    // send the same file in full at every check. The check started here stays out and is the one
    // answered next.
    QCOMPARE(env.checked().since.etag, V2.etag);
    // Revised content on the same day is shown.
    FakeFeeds::answer(env.feeds.latest.back(), RECORD_14_REVISED, V1);
    QCOMPARE(news(), 1);
    QCOMPARE(ui::status_line(env.w())->text(), status_of(RECORD_14_REVISED));
}

void TestBackgroundCheck::failed_check_leaves_the_screen_and_tries_again()
{
    // 0.02 minutes is 0.02 * 60000 = 1200 ms, short enough for the test to wait for the real timer
    // instead of calling check_now().
    Env env(R"({"auto_refresh_minutes":0.02})");  // 1.2 s
    env.start_up();
    QCOMPARE(env.check().interval(), 1200);
    QTRY_COMPARE_WITH_TIMEOUT(env.feeds.latest.size(), std::size_t(2), 5000);
    // The wait after a failure starts at a minute but is never longer than the usual interval, so
    // here it stays at 1.2 s and the third request comes well within the 5 s allowed.
    FakeFeeds::fail(env.feeds.latest.back(), QStringLiteral("HTTP status 500"));
    QCOMPARE(ui::status_line(env.w())->text(), status_of(RECORD_14));
    // The timer goes on: the next interval asks again, with the same validators.
    QTRY_COMPARE_WITH_TIMEOUT(env.feeds.latest.size(), std::size_t(3), 5000);
    QCOMPARE(env.feeds.latest.back().since.etag, V1.etag);
    FakeFeeds::answer(env.feeds.latest.back(), RECORD_15, V2);
    QCOMPARE(ui::status_line(env.w())->text(), status_of(RECORD_15));
}

void TestBackgroundCheck::never_beside_another_check_or_a_refresh()
{
    Env env;
    // While the start-up download is out, no check starts.
    QTRY_COMPARE(env.feeds.latest.size(), std::size_t(1));
    env.check().check_now();
    QCOMPARE(env.feeds.latest.size(), std::size_t(1));
    FakeFeeds::answer(env.feeds.latest[0], RECORD_14, V1);

    // A second check while one is out: nothing.
    const FeedStart first = env.checked();
    // feeds.latest now holds the start-up download at 0 and the check at 1. The refresh below
    // becomes 2, and `first` is a copy because that addition can move the entries.
    env.check().check_now();
    QCOMPARE(env.feeds.latest.size(), std::size_t(2));

    // A refresh pressed meanwhile runs as ever; the check's late outcome is dropped, the refresh's shown.
    QTest::mouseClick(ui::refresh(env.w()), Qt::LeftButton);
    QCOMPARE(env.feeds.latest.size(), std::size_t(3));
    QCOMPARE(ui::status_line(env.w())->text(), vantrel::tr(QStringLiteral("vpanel_loading")));
    // This answer is valid and newer, yet the refresh has taken its place: showing it would
    // replace the loading text while the refresh is still out.
    FakeFeeds::answer(first, RECORD_15, V2);
    QCOMPARE(ui::status_line(env.w())->text(), vantrel::tr(QStringLiteral("vpanel_loading")));
    // While the refresh is out, no check either.
    env.check().check_now();
    QCOMPARE(env.feeds.latest.size(), std::size_t(3));
    FakeFeeds::answer(env.feeds.latest[2], RECORD_14, V1);
    QCOMPARE(ui::status_line(env.w())->text(), status_of(RECORD_14));
    // Afterwards checks run again, asking about what the refresh brought.
    QCOMPARE(env.checked().since.etag, V1.etag);
}

void TestBackgroundCheck::new_day_renews_the_history_keeping_the_selection()
{
    Env env;
    env.w().show();
    env.start_up();
    HistoryTab &history = *ui::history_tab(env.w());
    // The date list exists once the page is built, so this comes before any look at its rows.
    history.ensure_built();
    QCOMPARE(ui::date_list(history)->count(), 2);
    // The list runs from the newest day down: of the two days in HISTORY_2, the 14th is row 0 and
    // the 13th row 1.
    QListWidgetItem *item = ui::date_list(history)->item(1);
    QCOMPARE(item->text(), QStringLiteral("2026-12-13"));
    // Selecting a row from code does not emit itemClicked, so the page's click handler is called
    // as well to stand for a user's click.
    ui::date_list(history)->setCurrentItem(item);
    history._on_item_click(item);

    // The record's date moves from the 14th to the 15th, and that change is what makes the window
    // ask for the history again.
    FakeFeeds::answer(env.checked(), RECORD_15, V2);
    QCOMPARE(env.feeds.history.size(), std::size_t(2));
    // Conditionally, with the history's own validators, and without a loading text.
    QCOMPARE(env.feeds.history[1].since.etag, H1.etag);
    QVERIFY(ui::history_status(history)->text() != QStringLiteral("履歴を読み込み中..."));
    FakeFeeds::answer(env.feeds.history[1], HISTORY_3, {"\"h2\"", ""});
    QCOMPARE(ui::date_list(history)->count(), 3);
    QCOMPARE(ui::date_list(history)->item(0)->text(), QStringLiteral("2026-12-15"));
    // The selection follows the date and not the row: the 15th comes in on top, so the 13th moves
    // from row 1 to row 2 and has to be selected there.
    const QList<QListWidgetItem *> selected = ui::date_list(history)->selectedItems();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected.first()->text(), QStringLiteral("2026-12-13"));

    // The next day's renewal finds the document unchanged: the list stays as it is.
    FakeFeeds::answer(env.checked(), R"({"date":"2026-12-16"})", V1);
    QCOMPARE(env.feeds.history.size(), std::size_t(3));
    // The validators are those of the last history answer, "h2", and no longer H1.
    QCOMPARE(env.feeds.history[2].since.etag, std::string("\"h2\""));
    FakeFeeds::unchanged(env.feeds.history[2]);
    QCOMPARE(ui::date_list(history)->count(), 3);
    QCOMPARE(ui::date_list(history)->selectedItems().first()->text(), QStringLiteral("2026-12-13"));
}

void TestBackgroundCheck::same_day_leaves_the_history_alone()
{
    Env env;
    env.start_up();
    FakeFeeds::answer(env.checked(), RECORD_14_REVISED, V2);
    QCOMPARE(ui::status_line(env.w())->text(), status_of(RECORD_14_REVISED));
    // The price changed but the date did not, so no second history request went out.
    QCOMPARE(env.feeds.history.size(), std::size_t(1));
}

void TestBackgroundCheck::check_after_a_failed_start_up_shows_the_record()
{
    Env env;
    QTRY_COMPARE(env.feeds.latest.size(), std::size_t(1));
    FakeFeeds::fail(env.feeds.latest[0]);
    FakeFeeds::fail(env.feeds.history[0]);
    QVERIFY(ui::status_line(env.w())->text().contains(QStringLiteral("connection refused")));
    const FeedStart &check = env.checked();
    QVERIFY(check.since.empty());  // nothing known yet: the whole file
    HistoryTab &history = *ui::history_tab(env.w());
    history.ensure_built();
    // The history page's own texts are compared in Japanese although the language is set to
    // English; they do not follow set_lang().
    QVERIFY(ui::history_status(history)->text().startsWith(QStringLiteral("取得失敗: ")));
    FakeFeeds::answer(check, RECORD_14, V1);
    QCOMPARE(ui::status_line(env.w())->text(), status_of(RECORD_14));
    // The history that failed is asked for again, with its loading text, and its list follows.
    QCOMPARE(env.feeds.history.size(), std::size_t(2));
    // The failed download left no validators, so the history is asked for in full.
    QVERIFY(env.feeds.history[1].since.empty());
    QCOMPARE(ui::history_status(history)->text(), QStringLiteral("履歴を読み込み中..."));
    FakeFeeds::answer(env.feeds.history[1], HISTORY_2, H1);
    QCOMPARE(ui::date_list(history)->count(), 2);
    QCOMPARE(ui::history_status(history)->text(), QStringLiteral("2日分の履歴を読み込みました"));
    // Once it is current, another check of the latest record does not ask for it again.
    FakeFeeds::unchanged(env.checked());
    QCOMPARE(env.feeds.history.size(), std::size_t(2));
}

// The state travels as an int and is cast back in the test, which spares registering the enum with
// Qt's meta-type system. A time from today stands alone, one from another day gets its month and
// day, and the offline copy shows the year too.
void TestBackgroundCheck::data_age_texts_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QDate>("downloaded");  // at 09:05; checked on 2026-12-14 at 21:40, today
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("outdated");
    using S = DataAge::State;
    const QDate today(2026, 12, 14);
    const QDate earlier(2026, 12, 1);
    QTest::newRow("current") << int(S::Current) << today << QStringLiteral("current; downloaded 09:05; checked 21:40")
                             << QStringLiteral("Downloaded 09:05 · checked 21:40") << false;
    // A download of another day carries its date.
    QTest::newRow("current, downloaded earlier")
        << int(S::Current) << earlier << QStringLiteral("current; downloaded 12-01 09:05; checked 21:40")
        << QStringLiteral("Downloaded 12-01 09:05 · checked 21:40") << false;
    QTest::newRow("stale") << int(S::Stale) << earlier << QStringLiteral("stale; downloaded 12-01 09:05; failed 21:40")
                           << QStringLiteral("Not current · downloaded 12-01 09:05 · failed 21:40") << true;
    // Today's download whose check failed: only the check is known to have failed.
    QTest::newRow("check failed today") << int(S::Stale) << today
                                        << QStringLiteral("stale; downloaded 09:05; failed 21:40")
                                        << QStringLiteral("Downloaded 09:05 · check failed 21:40") << false;
    QTest::newRow("offline") << int(S::Offline) << earlier << QStringLiteral("offline; downloaded 2026-12-01 09:05")
                             << QStringLiteral("Offline copy · downloaded 2026-12-01 09:05") << true;
    // A download date is passed here as well, but without data neither text may mention it, and
    // nothing on screen counts as outdated.
    QTest::newRow("nothing yet, failed") << int(S::NoData) << earlier << QStringLiteral("no data; failed 21:40")
                                         << QStringLiteral("No data · failed 21:40") << false;
}

// Fixed English with 24-hour local times for assistive tools; the user's language on screen.
void TestBackgroundCheck::data_age_texts()
{
    QFETCH(int, state);
    QFETCH(QDate, downloaded);
    QFETCH(QString, description);
    QFETCH(QString, text);
    QFETCH(bool, outdated);
    // Today's date is a field of DataAge, so the test fixes it and the result does not depend on
    // the day it runs.
    DataAge age;
    age.state = DataAge::State(state);
    age.downloaded = QDateTime(downloaded, QTime(9, 5));
    age.checked = QDateTime(QDate(2026, 12, 14), QTime(21, 40));
    age.today = QDate(2026, 12, 14);
    QCOMPARE(data_age_description(age), description);
    QCOMPARE(data_age_text(age), text);
    QCOMPARE(age.outdated(), outdated);
    // The on-screen text must change with the language while the description stays the same.
    set_lang(QStringLiteral("ja"));
    QVERIFY(data_age_text(age) != text);
    QCOMPARE(data_age_description(age), description);
    set_lang(QStringLiteral("en"));
}

void TestBackgroundCheck::data_age_follows_the_outcomes()
{
    Env env;
    QCOMPARE(ui::data_age(env.w())->accessibleName(), QStringLiteral("Data age"));
    // Before the first outcome there is no age to tell, so the label is hidden.
    QVERIFY(!ui::data_age(env.w())->isVisibleTo(env.window.get()));
    env.start_up();
    const FeedState &latest = env.w().latest_channel()->state();
    // The strip shows hours and minutes. The expected times come from the channel's state and not
    // from the clock, so a minute that turns during the test does no harm.
    const auto hhmm = [](const QDateTime &t) { return t.toString(QStringLiteral("HH:mm")); };
    QCOMPARE(env.age(),
             QStringLiteral("current; downloaded %1; checked %2").arg(hhmm(latest.downloaded), hhmm(latest.checked)));
    QVERIFY(!env.marked_stale());
    // A failed check of today's download: the check failed, which says nothing of the record's age,
    // so the chart is not marked; the status line keeps the record.
    FakeFeeds::fail(env.checked());
    QCOMPARE(env.age(),
             QStringLiteral("stale; downloaded %1; failed %2").arg(hhmm(latest.downloaded), hhmm(latest.checked)));
    QVERIFY(ui::data_age(env.w())->text().contains(QStringLiteral("check failed")));
    QVERIFY(!env.marked_stale());
    QCOMPARE(ui::status_line(env.w())->text(), status_of(RECORD_14));
    // A 304 counts as checked.
    FakeFeeds::unchanged(env.checked());
    QVERIFY2(env.age().startsWith(QStringLiteral("current; downloaded ")), qPrintable(env.age()));
    QVERIFY(!env.marked_stale());
}

// The user's presses during an outage each say they are loading and then how they ended; the
// checks between them fail quietly.
void TestBackgroundCheck::each_press_says_how_it_ended()
{
    Env env;
    env.start_up();
    // Called directly, this acts as the user's press: it shows the loading text and reports its
    // own failure, which a check does not.
    env.w()._fetch_latest();
    FakeFeeds::fail(env.feeds.latest.back(), QStringLiteral("connection refused"));
    QVERIFY(ui::status_line(env.w())->text().contains(QStringLiteral("connection refused")));
    env.w()._fetch_latest();
    QCOMPARE(ui::status_line(env.w())->text(), vantrel::tr(QStringLiteral("vpanel_loading")));
    FakeFeeds::fail(env.feeds.latest.back(), QStringLiteral("connection reset"));
    QVERIFY(ui::status_line(env.w())->text().contains(QStringLiteral("connection reset")));
    QVERIFY(env.age().startsWith(QStringLiteral("stale; ")));
    FakeFeeds::fail(env.checked(), QStringLiteral("time-out"));
    // The check's own reason, the time-out, is not shown; the line keeps what the last press ended
    // with.
    QVERIFY(ui::status_line(env.w())->text().contains(QStringLiteral("connection reset")));
    // The outage ends with the next success, and the strip says what is shown again.
    FakeFeeds::unchanged(env.checked());
    QCOMPARE(ui::status_line(env.w())->text(), status_of(RECORD_14));
    env.w()._fetch_latest();
    QCOMPARE(ui::status_line(env.w())->text(), vantrel::tr(QStringLiteral("vpanel_loading")));
}

void TestBackgroundCheck::checks_back_off_after_failures_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QList<int>>("intervals");  // after the 1st, 2nd, ... failure
    // The wait after the nth failure in a row is 60000 * 2^(n-1) ms, capped at the usual interval.
    // The fifth would be 960000 and becomes 900000; with 3 minutes the third would be 240000 and
    // becomes 180000.
    QTest::newRow("every 15 minutes") << QByteArray("{}") << QList<int>{60000, 120000, 240000, 480000, 900000, 900000};
    QTest::newRow("every 3 minutes") << QByteArray(R"({"auto_refresh_minutes":3})")
                                     << QList<int>{60000, 120000, 180000, 180000};
}

void TestBackgroundCheck::checks_back_off_after_failures()
{
    QFETCH(QByteArray, settings);
    QFETCH(QList<int>, intervals);
    Env env(settings);
    // Read before any failure, since the same interval() then gives the lengthened wait.
    const int usual = env.check().interval();
    env.start_up();
    for (int expected : intervals) {
        FakeFeeds::fail(env.checked());
        QCOMPARE(env.check().interval(), expected);
        QVERIFY(env.check().active());
    }
    // One success, even an unchanged answer, brings back the usual interval at once instead of
    // stepping down.
    FakeFeeds::unchanged(env.checked());
    QCOMPARE(env.check().interval(), usual);
}

void TestBackgroundCheck::downloads_are_kept_and_opened_offline()
{
    // Declared outside the block so that it outlives the first Env; each Env has its own settings
    // folder, and this one carries the downloads from the first to the second.
    QTemporaryDir kept;
    const QString folder = kept.path() + QStringLiteral("/vantrel-dashboard");
    // The tokens here are really sealed and opened, which takes a proper Fernet key; Env's default
    // text is not one.
    const QString key = QString::fromStdString(fernet_generate_key());
    {
        // Online: each download's token is kept, still sealed.
        Env env(
            "{}", [&folder](FeedSources &s) { s.kept_folder = folder; }, key);
        // start_up() does not fit here, because these answers must also carry the sealed token
        // that is to be kept.
        QTRY_COMPARE(env.feeds.latest.size(), std::size_t(1));
        QTRY_COMPARE(env.feeds.history.size(), std::size_t(1));
        FakeFeeds::answer(env.feeds.latest[0], RECORD_14, V1, fernet_seal(RECORD_14, key.toStdString(), 1));
        FakeFeeds::answer(env.feeds.history[0], HISTORY_2, H1, fernet_seal(HISTORY_2, key.toStdString(), 1));
        // Waits until the file can be opened with the key, so that both copies are complete before
        // this window goes and the next one looks for them.
        QTRY_VERIFY(open_kept(folder + QStringLiteral("/latest.kept"), key.toStdString()).result.ok);
        QTRY_VERIFY(open_kept(folder + QStringLiteral("/history.kept"), key.toStdString()).result.ok);
    }
    // Without the servers: the kept record and history, marked offline, until the downloads come.
    Env env(
        "{}",
        [&folder](FeedSources &s) {
            s.kept_folder = folder;
            s.open_kept = true;
        },
        key);
    // No feed has answered in this Env, so the record on screen can only have come from the kept
    // file.
    QTRY_COMPARE(ui::status_line(env.w())->text(), status_of(RECORD_14));
    const QDateTime downloaded = env.w().latest_channel()->state().downloaded;
    QCOMPARE(env.age(),
             QStringLiteral("offline; downloaded ") + downloaded.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    QVERIFY(env.marked_stale());
    HistoryTab &history = *ui::history_tab(env.w());
    history.ensure_built();
    QTRY_COMPARE(ui::date_list(history)->count(), 2);
    QTRY_COMPARE(env.feeds.latest.size(), std::size_t(1));
    FakeFeeds::fail(env.feeds.latest[0]);
    FakeFeeds::fail(env.feeds.history[0]);
    QVERIFY(env.age().startsWith(QStringLiteral("offline; ")));
    // The kept history stays listed, says it is the offline copy, and has dates to choose from.
    QCOMPARE(ui::date_list(history)->count(), 2);
    // The date placeholder is filled with nothing and the result trimmed, which leaves the fixed
    // words of the offline phrase to look for, whatever date stands beside them.
    QVERIFY2(ui::history_status(history)->text().contains(
                 vantrel::tr(QStringLiteral("vpanel_age_offline"), {{QStringLiteral("down"), QString()}}).trimmed()),
             qPrintable(ui::history_status(history)->text()));
    QCOMPARE(ui::history_chart(history)->empty_text(), vantrel::tr(QStringLiteral("vpanel_chart_pick_date")));
    // Choosing the newest kept day shows it (its record has no closes to draw).
    history._on_item_click(ui::date_list(history)->item(0));
    QVERIFY(ui::history_chart(history)->empty_text() != vantrel::tr(QStringLiteral("vpanel_chart_pick_date")));
    // The servers answer again: the latest record is current, and the history is asked for once more.
    env.w()._fetch_latest();
    FakeFeeds::answer(env.feeds.latest.back(), RECORD_15, V2);
    QCOMPARE(ui::status_line(env.w())->text(), status_of(RECORD_15));
    QVERIFY(env.age().startsWith(QStringLiteral("current; ")));
    QVERIFY(!env.marked_stale());
    // The history's own download failed and the list shows the kept copy, so a success of the
    // latest record triggers a second request.
    QCOMPARE(env.feeds.history.size(), std::size_t(2));
    QVERIFY(ui::history_status(history)->text().startsWith(QStringLiteral("履歴を読み込み中...")));
    FakeFeeds::answer(env.feeds.history[1], HISTORY_3, {"\"h2\"", ""});
    QCOMPARE(ui::date_list(history)->count(), 3);
    // The whole text is compared, so the note about the offline copy has to be gone.
    QCOMPARE(ui::history_status(history)->text(), QStringLiteral("3日分の履歴を読み込みました"));
}

void TestBackgroundCheck::notification_is_one_bounded_line_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("line");
    const QString usual = QStringLiteral("New analysis 2026-12-15  |  Price $98,000  |  Trend DOWN");
    QTest::newRow("usual: as it is") << usual << usual;
    // Each breaking character becomes one space, so \r\n leaves two, and the separator U+2028
    // counts as a break too.
    QTest::newRow("line breaks") << QStringLiteral("a\nb\r\nc\u2028d") << QStringLiteral("a b  c d");
    QTest::newRow("200: as it is") << QString(200, QLatin1Char('x')) << QString(200, QLatin1Char('x'));
    // The limit is 200 characters with the ellipsis included: 199 of the text are kept and U+2026
    // is the last. The row above, at exactly 200, is not cut.
    QTest::newRow("a trend of a megabyte") << usual + QString(1 << 20, QLatin1Char('x'))
                                           << usual + QString(199 - usual.size(), QLatin1Char('x')) + QChar(0x2026);
    // The bell character becomes a space. U+202E would turn the direction of what follows, so the
    // line is wrapped: U+2068 opens an isolate, U+202C ends the override and U+2069 closes the
    // isolate. A line without such characters gets no wrapping, as the first row shows.
    QTest::newRow("controls and an override")
        << QStringLiteral(u"Trend \u202eDOWN\u0007") << QStringLiteral(u"\u2068Trend \u202eDOWN \u202c\u2069");
}

void TestBackgroundCheck::notification_is_one_bounded_line()
{
    QFETCH(QString, text);
    QFETCH(QString, line);
    QCOMPARE(notification_line(text), line);
}

// Supplies main() with the application object that widgets need. The class with Q_OBJECT stands in
// a .cpp file, so its moc output has to be included below it.
QTEST_MAIN(TestBackgroundCheck)
#include "tst_background_check.moc"
