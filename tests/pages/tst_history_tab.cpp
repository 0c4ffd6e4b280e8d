/*
 * Drives the history page through a fake feed and checks what the user would see. A test feeds a
 * document in through HistoryFeed, either as a ready outcome or as the answer to a download that
 * was started, and the page then fills its date list, status line and forecast record. A click or
 * key on a date carries that day's record on to the summary strip, the check line and the chart.
 * Labels, accessible descriptions and painted pixels are compared at the end of that path. Tests
 * that need focus or geometry first wait for the window to be active or exposed.
 */
#include "chart/qcp.h"
#include "chart/vantrel_chart.h"
#include "core/shown_text.h"
#include "page_env.h"
#include "pages/history_tab.h"
#include "pages/infobar.h"
#include "pages/track_view.h"
#include "support/history_feed.h"
#include "support/json_fixture.h"
#include "support/page_widgets.h"
#include "support/tip_text.h"
#include "support/track_fixture.h"

#include <QImage>
#include <QListWidget>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>

#include <string>
#include <thread>

using namespace vantrel;
using namespace vantrel::testing;

namespace {

// One day's record with ten closes, enough for the chart to have something to draw. The date goes
// into the JSON unescaped, so it must hold no quote or backslash.
std::string record_json(const QString &date)
{
    return QStringLiteral(R"({"date": "%1", "current_price": 97000, "trend": "UP",
        "price_history": {"close": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]}})")
        .arg(date)
        .toStdString();
}

// Thirty days written out of order.
std::string thirty_days()
{
    std::string text = "{";
    for (int i = 0; i < 30; ++i) {
        // 7 and 30 share no factor, so i = 0 to 29 gives each day from 1 to 30 exactly once: 1, 8,
        // 15, 22, 29, 6 and so on.
        const int day = (i * 7) % 30 + 1;
        // Padded to two digits, so that the order of the texts is also the order of the days.
        const QString date = QStringLiteral("2024-05-%1").arg(day, 2, 10, QLatin1Char('0'));
        text += (i ? ", \"" : "\"") + date.toStdString() + "\": " + record_json(date);
    }
    return text + "}";
}

// Reads the rows from top to bottom, so a comparison with the result checks the order as well as
// the content.
QStringList list_texts(const QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

using Columns = std::vector<std::size_t>;

// The summary strip shows a date in square brackets; the label is matched whole, so the brackets
// have to be part of it.
QString date_label(const QString &date)
{
    return QLatin1Char('[') + date + QLatin1Char(']');
}

}  // namespace

// A slot ending in _data supplies the rows for the test of the same name, which Qt Test then runs
// once for each row. The tests build the settings, the feed and the tab in that order, because
// each is made from the one before; C++ takes them down in reverse.
class TestHistoryTab final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { init_page_env(); }
    // Runs before every test and every data row. Some tests switch the language, the accent or the
    // whole catalogue, which are global, and the next test would otherwise start with them.
    void init() { init_page_env(); }

    void built_state();
    void step_numbers_never_touch_data();
    void step_numbers_never_touch();
    void tints_follow_the_accent();
    void load_history_starts_one_download();
    void document_lists_dates_newest_first_data();
    void document_lists_dates_newest_first();
    void outcomes_follow_the_feed();
    void renewed_history_shows_the_chosen_day_again();
    void tabbing_into_the_list_lands_on_a_row();
    void long_history_listed_while_the_window_answers();
    void click_on_a_date_without_a_record_does_nothing_data();
    void click_on_a_date_without_a_record_does_nothing();
    void only_a_mouse_click_shows_a_record();
    void focus_ring_leaves_the_items_alone_data();
    void focus_ring_leaves_the_items_alone();
    void track_record_over_the_history_data();
    void track_record_over_the_history();
    void chosen_day_shows_what_happened();
    void export_failure_reaches_the_tab();
    void return_or_space_shows_the_highlighted_date_data();
    void return_or_space_shows_the_highlighted_date();
    void selected_date_lines_up_with_the_others_data();
    void selected_date_lines_up_with_the_others();
    void splitter_handle_has_nothing_to_drag();
    void empty_chart_says_what_it_waits_for();
    void long_dates_listed_cut();
};

// Column numbers count from 0, so the last of 29 columns is 28. The rows differ in how far that
// last column lies from the last multiple of the stride.
void TestHistoryTab::step_numbers_never_touch_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("every");
    QTest::addColumn<Columns>("expected");
    QTest::newRow("none") << 0 << 3 << Columns{};
    QTest::newRow("one") << 1 << 3 << Columns{0};
    QTest::newRow("room for all") << 5 << 1 << Columns{0, 1, 2, 3, 4};
    // The stride alone would give column 0. The last column, 1, is nearer to it than the stride of
    // 3, and the last one wins, so 0 is dropped.
    QTest::newRow("two, room for one") << 2 << 3 << Columns{1};
    // 28 is a multiple of 4, so the stride ends on the last column by itself and nothing is
    // dropped.
    QTest::newRow("the last on the stride") << 29 << 4 << Columns{0, 4, 8, 12, 16, 20, 24, 28};
    // The stride would reach 27, one short of the last column, 28. 27 gives way, which leaves a
    // wider gap from 24 to 28 rather than two numbers side by side.
    QTest::newRow("one before the last left out") << 29 << 3 << Columns{0, 3, 6, 9, 12, 15, 18, 21, 24, 28};
    // Here 27 is two columns from the last, 29. That is still less than the stride of 3, so it
    // gives way as well.
    QTest::newRow("two before the last left out") << 30 << 3 << Columns{0, 3, 6, 9, 12, 15, 18, 21, 24, 29};
    // A stride of 0 would never advance; it is taken as 1.
    QTest::newRow("a stride of nothing") << 3 << 0 << Columns{0, 1, 2};
}

// Where the columns are too narrow for every step's number, the numbers shown never run into each
// other: "28" and "29" drawn over one another read as one wrong number.
void TestHistoryTab::step_numbers_never_touch()
{
    QFETCH(int, count);
    QFETCH(int, every);
    QFETCH(Columns, expected);
    QCOMPARE(labelled_columns(std::size_t(count), every), expected);
}

void TestHistoryTab::built_state()
{
    SettingsEnv env;
    HistoryFeed feed(env.settings);
    HistoryTab tab(feed.channel);
    // Nothing is made until the page is first shown.
    QVERIFY(!has_named(tab, "date_list"));
    // The list's absence alone would not show that the page is unbuilt: no child widget of any
    // kind may exist yet.
    QVERIFY(tab.findChildren<QWidget *>().isEmpty());
    QVERIFY(!feed.channel.state().record.present());

    tab.resize(1000, 600);
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    QVERIFY(has_named(tab, "date_list"));
    QVERIFY(ui::date_list(tab)->isVisible());
    // With no download started, the status line shows its placeholder, not a count or an error.
    QCOMPARE(ui::history_status(tab)->text(), vantrel::tr(QStringLiteral("vpanel_history_wip")));
    QVERIFY(shows_label(&tab, vantrel::tr(QStringLiteral("vpanel_history_nav"))));
    QCOMPARE(ui::date_list(tab)->count(), 0);
    QCOMPARE(ui::date_list(tab)->accessibleName(), vantrel::tr(QStringLiteral("vpanel_history_nav")));

    // The list pane keeps its width; the record pane takes the rest.
    auto *splitter = tab.findChild<QSplitter *>();
    // Stops the test here if there is no splitter, before the pointer is used.
    QVERIFY(splitter != nullptr);
    QCOMPARE(splitter->widget(0)->width(), 160);
    tab.resize(1400, 600);
    // Of 1400 pixels the splitter gets 1400 - 16 = 1384; the list pane takes 160 of them and the
    // handle its own width. The new size may reach the panes only after events are handled, hence
    // the retrying comparison.
    QTRY_COMPARE(splitter->widget(1)->width(), 1400 - 16 - 160 - splitter->handleWidth());
    QCOMPARE(splitter->widget(0)->width(), 160);
}

void TestHistoryTab::tints_follow_the_accent()
{
    // Has to come before the page is built, since the colours are written into the style sheet as
    // numbers. #123456 is 18, 52, 86 in decimal, the three values looked for below.
    init_theme(QStringLiteral("#123456"));
    SettingsEnv env;
    HistoryFeed feed(env.settings);
    HistoryTab tab(feed.channel);
    // Builds the page without showing it; the style sheet can be read without a window.
    tab.ensure_built();
    const QString style = ui::date_list(tab)->styleSheet();
    QVERIFY2(style.contains(QStringLiteral("QListWidget::item:hover { background: rgba(18, 52, 86, 34); }")),
             qPrintable(style));
    // The searched text stops after the background, so the selected rule may go on with other
    // properties. Its alpha of 68 is twice that of the hover rule, which keeps the chosen row
    // stronger than one merely pointed at.
    QVERIFY2(style.contains(QStringLiteral("QListWidget::item:selected { background: rgba(18, 52, 86, 68);")),
             qPrintable(style));
}

void TestHistoryTab::load_history_starts_one_download()
{
    SettingsEnv env;
    // Stored before the download starts, so that the key can be followed from the settings into
    // the request.
    env.settings.set(KEY_DECRYPT, QStringLiteral("the-decrypt-key"));
    HistoryFeed feed(env.settings);
    HistoryTab tab(feed.channel);

    tab.load_history();
    // The feed records each start instead of going to the network, so the size of the list is the
    // number of downloads asked for.
    QCOMPARE(feed.starts.size(), std::size_t(1));
    QCOMPARE(feed.starts[0].key, std::string("the-decrypt-key"));
    QVERIFY(feed.starts[0].since.empty());  // the first download asks unconditionally
    // Starting the download does not make the page; the page, once made, says it is loading.
    QVERIFY(!has_named(tab, "history_status"));
    tab.ensure_built();
    // The page was built after the download began, so it has to take its text from the feed's
    // present state; the notice of the start came too early for it.
    QCOMPARE(ui::history_status(tab)->text(), QStringLiteral("履歴を読み込み中..."));
}

void TestHistoryTab::document_lists_dates_newest_first_data()
{
    QTest::addColumn<QString>("document");
    QTest::addColumn<QStringList>("expected");

    QStringList thirty;
    // Counts down from 30, while thirty_days() writes the same days in mixed order: only a sorted
    // list can match.
    for (int day = 30; day >= 1; --day)
        thirty << QStringLiteral("2024-05-%1").arg(day, 2, 10, QLatin1Char('0'));
    QTest::newRow("thirty days") << QString::fromStdString(thirty_days()) << thirty;
    QTest::newRow("no days") << QStringLiteral("{}") << QStringList();
    // U+1F600 is above U+FF10 by code point, but below it by UTF-16 unit (0xD83D < 0xFF10).
    QTest::newRow("code point order") << QStringLiteral(R"({"a": {}, "\uFF10": {}, "\uD83D\uDE00": {}, "\u00E9": {}})")
                                      << QStringList{QStringLiteral("\U0001F600"), QStringLiteral("\uFF10"),
                                                     QStringLiteral("\u00E9"), QStringLiteral("a")};
    // The first name comes twice in the object. It must give one row, or the list and the count in
    // the status line would both be one too high.
    QTest::newRow("repeated name listed once")
        << QStringLiteral(R"({"2024-01-01": {}, "2024-01-02": {}, "2024-01-01": {"date": "x"}})")
        << QStringList{QStringLiteral("2024-01-02"), QStringLiteral("2024-01-01")};
}

void TestHistoryTab::document_lists_dates_newest_first()
{
    QFETCH(QString, document);
    QFETCH(QStringList, expected);
    SettingsEnv env;
    HistoryFeed feed(env.settings);
    HistoryTab tab(feed.channel);
    tab.ensure_built();
    // A row from before the load. If the list were added to rather than replaced, this text would
    // turn up in the comparison.
    ui::date_list(tab)->addItem(QStringLiteral("left over"));

    feed.loaded(tab, parse_fixture(document.toStdString()));

    // Covers the empty document too: the list is then empty and the status line says 0 days.
    QCOMPARE(list_texts(ui::date_list(tab)), expected);
    QCOMPARE(ui::history_status(tab)->text(),
             QString::number(expected.size()) + QStringLiteral("日分の履歴を読み込みました"));
    // Loading shows no record yet.
    QVERIFY(shows_label(ui::history_info_bar(tab), QStringLiteral("$--")));
}

void TestHistoryTab::outcomes_follow_the_feed()
{
    SettingsEnv env;
    HistoryFeed feed(env.settings);
    HistoryTab tab(feed.channel);
    tab.load_history();
    // Answers the download that load_history() started, so this test takes the full path from
    // request to page; others hand the outcome over directly.
    FakeHost::answer(feed.starts.back(), parse_fixture(thirty_days()));
    // The outcome makes the page it is shown on.
    QVERIFY(has_named(tab, "date_list"));
    QCOMPARE(ui::date_list(tab)->count(), 30);
    QCOMPARE(ui::history_status(tab)->text(), QStringLiteral("30日分の履歴を読み込みました"));
    // Row 0 is the newest day, the 30th. It gives the failure below a shown record that it could
    // wrongly wipe.
    tab._on_item_click(ui::date_list(tab)->item(0));
    QVERIFY(shows_label(ui::history_info_bar(tab), date_label(QStringLiteral("2024-05-30"))));

    // A failure keeps the list, the document and the record shown, in every language.
    set_lang(QStringLiteral("en"));
    feed.failed(tab, QStringLiteral("HTTP 404"));
    QCOMPARE(ui::history_status(tab)->text(), QStringLiteral("取得失敗: HTTP 404"));
    QCOMPARE(ui::date_list(tab)->count(), 30);
    // The document itself stays in the channel, not just its rows, so a click after the failure
    // can still find its record.
    QCOMPARE(feed.channel.state().record.size(), std::size_t(30));
    QVERIFY(shows_label(ui::history_info_bar(tab), date_label(QStringLiteral("2024-05-30"))));
    // With dates to choose from, the chart never says there is no data.
    QVERIFY(ui::history_chart(tab)->empty_text() != vantrel::tr(QStringLiteral("vpanel_chart_empty")));
}

// Tabbing into the date list shows a current row, and Return shows it without an arrow key first.
void TestHistoryTab::tabbing_into_the_list_lands_on_a_row()
{
    SettingsEnv env;
    HistoryFeed feed(env.settings);
    HistoryTab tab(feed.channel);
    feed.loaded(tab, parse_fixture(thirty_days()));
    tab.resize(1000, 600);
    tab.show();
    tab.activateWindow();
    // Keyboard focus is given only inside an active window, so being exposed is not enough here.
    QVERIFY(QTest::qWaitForWindowActive(&tab));
    QListWidget *list = ui::date_list(tab);
    // The reason matters: this is how Qt reports focus that arrives with the Tab key.
    list->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(list->hasFocus());
    // No row was chosen before, so focus itself must have picked the first one, and the Return
    // below has a date to act on.
    QCOMPARE(list->currentRow(), 0);
    QVERIFY(list->item(0)->isSelected());
    QTest::keyClick(list, Qt::Key_Return);
    QVERIFY(shows_label(ui::history_info_bar(tab), date_label(QStringLiteral("2024-05-30"))));
}

// A new document keeps the chosen day chosen and shows it with the new document's figures.
void TestHistoryTab::renewed_history_shows_the_chosen_day_again()
{
    SettingsEnv env;
    HistoryFeed feed(env.settings);
    HistoryTab tab(feed.channel);
    // Two days whose names stay the same while the price of the older one changes, so the price
    // tells which document is on show.
    const auto day = [](int price) {
        return QStringLiteral(R"({"2024-05-01": {"date": "2024-05-01", "current_price": %1},
                                  "2024-05-02": {"date": "2024-05-02", "current_price": 1}})")
            .arg(price)
            .toStdString();
    };
    feed.loaded(tab, parse_fixture(day(97000)));
    // Newest first puts 2024-05-02 in row 0 and the day with the changing price in row 1.
    tab._on_item_click(ui::date_list(tab)->item(1));
    QVERIFY(shows_label(ui::history_info_bar(tab), QStringLiteral("$97,000")));
    feed.loaded(tab, parse_fixture(day(98000)));
    // The reload replaces the rows, so the choice has to be found again by its date; the same day
    // is current, now with the new price.
    QCOMPARE(ui::date_list(tab)->currentItem()->text(), QStringLiteral("2024-05-01"));
    QVERIFY(shows_label(ui::history_info_bar(tab), QStringLiteral("$98,000")));
    // A document that no longer has the day leaves what is shown.
    feed.loaded(tab, parse_fixture(R"({"2024-05-03": {"current_price": 5}})"));
    // The only date is now 2024-05-03. Nothing matches the chosen day, and the strip keeps the
    // $98,000 of the last record shown.
    QVERIFY(shows_label(ui::history_info_bar(tab), QStringLiteral("$98,000")));
}

// A history far longer than any real one is worked out off the GUI thread and listed a slice at a
// time: the count is said at once, the list fills in order, and the chosen day is shown again. A
// newer document that comes meanwhile wins over the one still being worked out.
void TestHistoryTab::long_history_listed_while_the_window_answers()
{
    // Day names are six-digit numbers from 100000 up, so their text order is their numeric order.
    // All days of one document share a price, which tells the documents apart.
    const auto history = [](int days, int price) {
        std::string text = "{";
        for (int i = 0; i < days; ++i)
            text += (i ? ",\"" : "\"") + std::to_string(100000 + i) + "\": {\"current_price\": " + std::to_string(price)
                + "}";
        return text + "}";
    };
    SettingsEnv env;
    HistoryFeed feed(env.settings);
    HistoryTab tab(feed.channel);
    feed.loaded(tab, parse_fixture(history(30, 1)));
    // With 30 days the newest is 100000 + 29. That name also exists in both longer documents, so
    // the choice can be kept through them.
    tab._on_item_click(ui::date_list(tab)->item(0));  // "100029"
    QVERIFY(shows_label(ui::history_info_bar(tab), QStringLiteral("$1")));

    feed.loaded(tab, parse_fixture(history(9000, 2)));
    // Read right after the load, with no waiting: the count does not depend on the list having
    // been filled.
    QCOMPARE(ui::history_status(tab)->text(), QStringLiteral("9000日分の履歴を読み込みました"));
    // Overtaken before its plan came back: only the newest document is listed.
    feed.loaded(tab, parse_fixture(history(12000, 3)));
    // The work and the slices need the event loop, which this comparison keeps running for up to
    // 20 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(ui::date_list(tab)->count(), 12000, 20000);
    // Time for a late result of the 9000 day document to arrive. It must not add or replace rows,
    // so the count is checked again.
    QTest::qWait(50);
    QCOMPARE(ui::date_list(tab)->count(), 12000);
    // The first and last rows show that the slices were joined in order: 100000 + 11999 = 111999
    // at the top, 100000 at the end.
    QCOMPARE(ui::date_list(tab)->item(0)->text(), QStringLiteral("111999"));
    QCOMPARE(ui::date_list(tab)->item(11999)->text(), QStringLiteral("100000"));
    QCOMPARE(ui::history_status(tab)->text(), QStringLiteral("12000日分の履歴を読み込みました"));
    // The day picked in the 30 day document is still current after two reloads, and its price of
    // $3 comes from the newest one.
    QCOMPARE(ui::date_list(tab)->currentItem()->text(), QStringLiteral("100029"));
    QVERIFY(shows_label(ui::history_info_bar(tab), QStringLiteral("$3")));
}

// Values a date can have in place of a usable record, each put into the document as raw JSON.
void TestHistoryTab::click_on_a_date_without_a_record_does_nothing_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("empty object") << QStringLiteral("{}");
    QTest::newRow("null") << QStringLiteral("null");
    QTest::newRow("array") << QStringLiteral(R"([{"date": "2024-01-02"}])");
    QTest::newRow("text") << QStringLiteral(R"("2024-01-02")");
    QTest::newRow("number") << QStringLiteral("5");
    // A null QString, unlike the text "null" above, means that the date is left out of the
    // document altogether.
    QTest::newRow("absent") << QString();
}

void TestHistoryTab::click_on_a_date_without_a_record_does_nothing()
{
    QFETCH(QString, value);
    SettingsEnv env;
    HistoryFeed feed(env.settings);
    HistoryTab tab(feed.channel);
    // The closing brace is left off here and added at the load, so that a second date can be put
    // in between.
    std::string doc = "{\"2024-01-01\": " + record_json(QStringLiteral("2024-01-01"));
    if (!value.isNull())
        doc += ", \"2024-01-02\": " + value.toStdString();
    feed.loaded(tab, parse_fixture(doc + "}"));
    // A date that the document lacks gets no row of its own, so one is put in by hand, at the top
    // where the other cases have it.
    if (value.isNull())
        ui::date_list(tab)->insertItem(0, QStringLiteral("2024-01-02"));
    QCOMPARE(ui::date_list(tab)->item(0)->text(), QStringLiteral("2024-01-02"));

    // First shows a day that has a record. Without it, a click that does nothing could not be told
    // from one that empties the strip.
    tab._on_item_click(ui::date_list(tab)->item(1));
    QVERIFY(shows_label(ui::history_info_bar(tab), date_label(QStringLiteral("2024-01-01"))));
    tab._on_item_click(ui::date_list(tab)->item(0));
    QVERIFY(shows_label(ui::history_info_bar(tab), date_label(QStringLiteral("2024-01-01"))));
    QVERIFY(!shows_label(ui::history_info_bar(tab), date_label(QStringLiteral("2024-01-02"))));
}

void TestHistoryTab::only_a_mouse_click_shows_a_record()
{
    SettingsEnv env;
    HistoryFeed feed(env.settings);
    HistoryTab tab(feed.channel);
    feed.loaded(tab,
                parse_fixture("{\"2024-03-01\": " + record_json(QStringLiteral("2024-03-01"))
                              + ", \"2024-03-02\": " + record_json(QStringLiteral("2024-03-02"))
                              + ", \"2024-03-03\": " + record_json(QStringLiteral("2024-03-03")) + "}"));
    tab.resize(1000, 600);
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    QListWidget *list = ui::date_list(tab);

    // Item views take mouse events on their viewport, and visualItemRect() is in viewport
    // coordinates, so both go together. Three dates, newest first, put 2024-03-03 in row 0.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    QCOMPARE(list->currentRow(), 0);
    QVERIFY(shows_label(ui::history_info_bar(tab), date_label(QStringLiteral("2024-03-03"))));
    // Kept so that the chart, and not just the strip, can be shown to stay as it was when the
    // highlight moves.
    const QString chart_after_click = ui::history_chart(tab)->accessibleDescription();

    // An arrow key changes the current row without a click. A page that listened for row changes
    // would load 2024-03-02 here.
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(list->currentRow(), 1);
    QVERIFY(shows_label(ui::history_info_bar(tab), date_label(QStringLiteral("2024-03-03"))));
    QVERIFY(!shows_label(ui::history_info_bar(tab), date_label(QStringLiteral("2024-03-02"))));
    QCOMPARE(ui::history_chart(tab)->accessibleDescription(), chart_after_click);

    // A second click works from the moved highlight as well: row 2 is the oldest day, 2024-03-01.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(2)).center());
    QVERIFY(shows_label(ui::history_info_bar(tab), date_label(QStringLiteral("2024-03-01"))));
}

// A 64 KiB date key is listed cut, with the whole key (bounded) as its tooltip, and a click on it
// still shows its record.
void TestHistoryTab::long_dates_listed_cut()
{
    SettingsEnv env;
    HistoryFeed feed(env.settings);
    HistoryTab tab(feed.channel);
    // 10 characters of date and 65536 of filler. It sorts above 2024-04-30, so it is row 0.
    const QString long_date = QStringLiteral("2024-05-01") + QString(65536, QLatin1Char('x'));
    const std::string text = "{\"" + long_date.toStdString() + "\": " + record_json(long_date)
        + ", \"2024-04-30\": " + record_json(QStringLiteral("2024-04-30")) + "}";
    feed.loaded(tab, parse_fixture(text));
    QCOMPARE(ui::date_list(tab)->count(), 2);
    QListWidgetItem *item = ui::date_list(tab)->item(0);
    // SHOWN_DATE_MAX characters and then the ellipsis, so a cut date can be told from a whole one.
    QCOMPARE(item->text(), long_date.left(SHOWN_DATE_MAX) + QChar(0x2026));
    QVERIFY(test::tip_text(item->toolTip()).startsWith(long_date.left(SHOWN_TIP_LINE)));
    // The limit allows SHOWN_TIP_MAX characters of text, one line break for each SHOWN_TIP_LINE of
    // them, and two characters more for rounding and a cut mark.
    QVERIFY(test::tip_text(item->toolTip()).size() <= SHOWN_TIP_MAX + SHOWN_TIP_MAX / SHOWN_TIP_LINE + 2);
    QCOMPARE(ui::date_list(tab)->item(1)->text(), QStringLiteral("2024-04-30"));
    // A date shown whole needs no tip to complete it.
    QCOMPARE(ui::date_list(tab)->item(1)->toolTip(), QString());

    ui::date_list(tab)->setCurrentItem(item);
    // The row's text is cut and no longer equals the key in the document, so the record has to be
    // found by the full key.
    tab._on_item_click(item);
    // The record's own date, as long, is cut in its bar too.
    QVERIFY(shows_label(ui::history_info_bar(tab), date_label(long_date.left(SHOWN_DATE_MAX) + QChar(0x2026))));
}

void TestHistoryTab::return_or_space_shows_the_highlighted_date_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::newRow("Return") << int(Qt::Key_Return) << Qt::KeyboardModifiers();
    // Qt marks keys of the number pad with KeypadModifier. A handler that accepts only unmodified
    // keys would pass the other two rows and fail this one.
    QTest::newRow("Enter on the keypad") << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier);
    QTest::newRow("Space") << int(Qt::Key_Space) << Qt::KeyboardModifiers();
}

// From the keyboard the arrows move the highlight and the key shows the highlighted date.
void TestHistoryTab::return_or_space_shows_the_highlighted_date()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    SettingsEnv env;
    HistoryFeed feed(env.settings);
    HistoryTab tab(feed.channel);
    feed.loaded(tab,
                parse_fixture("{\"2024-03-01\": " + record_json(QStringLiteral("2024-03-01"))
                              + ", \"2024-03-02\": " + record_json(QStringLiteral("2024-03-02"))
                              + ", \"2024-03-03\": " + record_json(QStringLiteral("2024-03-03")) + "}"));
    tab.resize(1000, 600);
    tab.show();
    tab.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&tab));
    QListWidget *list = ui::date_list(tab);
    list->setFocus();
    QTRY_VERIFY(list->hasFocus());

    // Nothing highlighted: nothing to show.
    list->clearSelection();
    // clearSelection() takes the highlight away but leaves the current row alone. A row may thus
    // still be current, and the key must go by the highlight.
    QTest::keyClick(list, Qt::Key(key), modifiers);
    QCOMPARE(ui::history_chart(tab)->accessibleDescription(), QString());
    for (const QString &date :
         {QStringLiteral("2024-03-01"), QStringLiteral("2024-03-02"), QStringLiteral("2024-03-03")})
        QVERIFY(!shows_label(ui::history_info_bar(tab), date_label(date)));

    // Setting the row in code is not a choice by the user and shows nothing; the Down key then
    // moves the highlight to 2024-03-02.
    list->setCurrentRow(0);
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(list->currentRow(), 1);
    QVERIFY(list->item(1)->isSelected());
    QVERIFY(!shows_label(ui::history_info_bar(tab), date_label(QStringLiteral("2024-03-02"))));
    // The record appears at this key press, not at the arrow before it, which the check just above
    // has ruled out.
    QTest::keyClick(list, Qt::Key(key), modifiers);
    QVERIFY(shows_label(ui::history_info_bar(tab), date_label(QStringLiteral("2024-03-02"))));
    QVERIFY(!ui::history_chart(tab)->accessibleDescription().isEmpty());
    // The key opened the date and did nothing else: the highlight is where it was.
    QCOMPARE(list->currentRow(), 1);
    QVERIFY(list->item(1)->isSelected());

    // Same again from a page that already shows a day: the arrow leaves 2024-03-02 in place, and
    // only the key brings up 2024-03-01.
    QTest::keyClick(list, Qt::Key_Down);
    QVERIFY(shows_label(ui::history_info_bar(tab), date_label(QStringLiteral("2024-03-02"))));
    QTest::keyClick(list, Qt::Key(key), modifiers);
    QVERIFY(shows_label(ui::history_info_bar(tab), date_label(QStringLiteral("2024-03-01"))));
}

namespace {

// The left-most and top-most pixel columns and rows of text in `rect` of `image`, relative to the
// rect: the date's light glyphs against the dark list, plain or tinted.
QPoint text_origin(const QImage &image, const QRect &rect)
{
    // Starts beyond the rect. If no pixel is light enough, the result is the rect's width and
    // height, which the caller can tell from real text.
    int left = rect.width(), top = rect.height();
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            if (QColor(image.pixel(x, y)).lightness() > 110) {
                // Left and top are tracked apart and may come from different pixels: together they
                // give the corner of the box around the text, not a point on a glyph.
                left = std::min(left, x - rect.left());
                top = std::min(top, y - rect.top());
            }
        }
    }
    return QPoint(left, top);
}

}  // namespace

void TestHistoryTab::selected_date_lines_up_with_the_others_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("focused");
    QTest::newRow("newest") << 0 << false;
    QTest::newRow("inner") << 4 << false;
    // Focus can add decoration of its own to the current row, so the same row is also measured
    // with the list focused.
    QTest::newRow("inner, list focused") << 4 << true;
}

// The selected date's text starts exactly where every other date's does.
void TestHistoryTab::selected_date_lines_up_with_the_others()
{
    QFETCH(int, row);
    QFETCH(bool, focused);
    SettingsEnv env;
    HistoryFeed feed(env.settings);
    HistoryTab tab(feed.channel);
    tab.resize(1000, 600);
    tab.show();
    tab.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&tab));
    feed.loaded(tab, parse_fixture(thirty_days()));
    QListWidget *list = ui::date_list(tab);
    list->setCurrentRow(row);
    if (focused) {
        list->setFocus();
        QTRY_VERIFY(list->hasFocus());
    }
    // A single picture of the viewport, in the coordinates of visualItemRect(), so every row is
    // measured in the same state.
    const QImage image = list->viewport()->grab().toImage();
    const QPoint selected = text_origin(image, list->visualItemRect(list->item(row)));
    // Makes sure that text was found near the left edge. Two rows without any light pixel would
    // return the same far corner and compare as equal.
    QVERIFY(selected.x() > 0 && selected.x() < 40);
    // Row 4 is compared with rows 5, 6 and 3. Row 0 has none above it, so row 3 stands in and the
    // rows are 1, 2 and 3.
    for (int other : {row + 1, row + 2, row == 0 ? 3 : row - 1}) {
        const QPoint plain = text_origin(image, list->visualItemRect(list->item(other)));
        QCOMPARE(selected, plain);
    }
}

// The list pane has a fixed width: its splitter handle is a plain gap that a drag does not move.
void TestHistoryTab::splitter_handle_has_nothing_to_drag()
{
    SettingsEnv env;
    HistoryFeed feed(env.settings);
    HistoryTab tab(feed.channel);
    tab.resize(1000, 600);
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    auto *splitter = tab.findChild<QSplitter *>();
    QVERIFY(splitter != nullptr);
    // QSplitter numbers a handle after the widget to its right, and handle 0 is always hidden; 1
    // is the gap between the two panes.
    QSplitterHandle *handle = splitter->handle(1);
    QVERIFY(handle->width() > 0);
    // No grip painted on it: one colour from edge to edge, that of the page around it.
    const QImage shot = tab.grab().toImage();
    // The handle's rect moved into the page's coordinates, since the picture is of the whole page.
    const QRect gap(handle->mapTo(&tab, QPoint(0, 0)), handle->size());
    const QRgb page = shot.pixel(gap.left(), gap.top());
    for (int y = gap.top(); y <= gap.bottom(); ++y) {
        for (int x = gap.left(); x <= gap.right(); ++x)
            QCOMPARE(shot.pixel(x, y), page);
    }
    // A splitter handle normally shows a resize cursor, which would promise a drag that does
    // nothing.
    QCOMPARE(handle->cursor().shape(), Qt::ArrowCursor);

    // Taken just before the drag, so the comparison does not depend on how the panes were first
    // laid out.
    const QList<int> sizes = splitter->sizes();
    const QPoint middle = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, middle);
    // 120 pixels is well beyond a slip of the hand; a handle that could move would widen the list
    // pane from 160.
    QTest::mouseMove(handle, middle + QPoint(120, 0));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, middle + QPoint(120, 0));
    QCOMPARE(splitter->sizes(), sizes);
    QCOMPARE(splitter->widget(0)->width(), 160);
}

// Instead of bare axes the chart says what it waits for: a date to be chosen, or data that is not there.
void TestHistoryTab::empty_chart_says_what_it_waits_for()
{
    const QString choose = vantrel::tr(QStringLiteral("vpanel_chart_pick_date"));
    const QString none = vantrel::tr(QStringLiteral("vpanel_chart_empty"));
    {
        // Each block makes its own settings, feed and page, so that a document loaded in one
        // cannot hide the missing data of the next.
        SettingsEnv env;
        HistoryFeed feed(env.settings);
        HistoryTab tab(feed.channel);
        tab.ensure_built();
        QCOMPARE(ui::history_chart(tab)->empty_text(), choose);
        feed.loaded(tab, parse_fixture(thirty_days()));
        // Loading dates does not pick one, so the request to choose stays until the click below.
        QCOMPARE(ui::history_chart(tab)->empty_text(), choose);
        tab._on_item_click(ui::date_list(tab)->item(0));
        QCOMPARE(ui::history_chart(tab)->empty_text(), QString());
        // A chosen day without closes has nothing to draw.
        tab._on_date_selected(parse_fixture(R"({"date": "2024-05-01"})"));
        QCOMPARE(ui::history_chart(tab)->empty_text(), none);
    }
    {
        SettingsEnv env;
        HistoryFeed feed(env.settings);
        HistoryTab tab(feed.channel);
        // The download fails before any document has come. There are no dates to choose from, so
        // the chart must not ask for one.
        feed.failed(tab, QStringLiteral("connection refused"));
        tab.ensure_built();
        QCOMPARE(ui::history_chart(tab)->empty_text(), none);
    }
    {
        SettingsEnv env;
        HistoryFeed feed(env.settings);
        HistoryTab tab(feed.channel);
        // A load that succeeds with no days ends in the same text as a failure: asking for a date
        // would be pointless.
        feed.loaded(tab, parse_fixture("{}"));
        QCOMPARE(ui::history_chart(tab)->empty_text(), none);
    }
}

// Can stand before the last test bodies: main() needs the class declaration above, and the linker
// finds the slots defined below.
QTEST_MAIN(TestHistoryTab)
void TestHistoryTab::focus_ring_leaves_the_items_alone_data()
{
    QTest::addColumn<int>("row");
    QTest::newRow("newest") << 0;
    QTest::newRow("inner") << 3;
}

void TestHistoryTab::focus_ring_leaves_the_items_alone()
{
    QFETCH(int, row);
    SettingsEnv env;
    HistoryFeed feed(env.settings);
    HistoryTab tab(feed.channel);
    tab.resize(1000, 600);
    tab.show();
    tab.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&tab));
    feed.loaded(tab, parse_fixture(thirty_days()));
    QListWidget *list = ui::date_list(tab);
    list->setCurrentRow(row);
    const QRect item = list->visualItemRect(list->item(row));
    // The item's rect is in viewport coordinates, while the pictures are of the whole list with
    // its frame; without the mapping the copy would be cut from a shifted place.
    const QRect in_list(list->viewport()->mapTo(list, item.topLeft()), item.size());
    // Counts pixels of exactly the accent colour. The tint of a selected row is a blend with the
    // dark ground, so it does not count.
    const auto accent_pixels = [list] {
        const QImage image = list->grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                count += QColor(image.pixel(x, y)) == QColor(theme().C_BLUE);
        }
        return count;
    };

    auto *chart = tab.findChild<VantrelChart *>();
    QVERIFY(chart != nullptr);
    // Focus is put on the plot on purpose, so the first picture is surely of a list without it.
    chart->pw->setFocus();
    QTRY_VERIFY(chart->pw->hasFocus());
    const QImage away = list->grab().toImage().copy(in_list);
    // Without focus there is no accent pixel at all, so whatever is counted later comes from the
    // ring.
    QCOMPARE(accent_pixels(), 0);

    // Focused, the list is ringed in the accent, while the selected date is painted exactly as
    // before: not moved, and with no outline of its own.
    list->setFocus();
    QTRY_VERIFY(list->hasFocus());
    // The left and right sides of a ring one pixel wide already make twice the list's height.
    QVERIFY(accent_pixels() >= 2 * list->height());
    QCOMPARE(list->visualItemRect(list->item(row)), item);
    // Compares the row's pixels before and after: equal pictures rule out an outline, a shifted
    // text and a changed tint at once.
    QVERIFY(list->grab().toImage().copy(in_list) == away);
}

void TestHistoryTab::track_record_over_the_history_data()
{
    // Days before the newest one. With 6, the steps that followed are 1, 2, 3, 3, 3 and 3, which
    // is 15 in all. Step 1 was met 6 times and step 2 5 times, so the 90 band holds 6 + 5 = 11, or
    // 73%, and the 50 band 6, or 40%.
    QTest::addColumn<int>("older");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("bars");
    QTest::addColumn<QString>("by_step");
    // A step is judged from ten days up. Step 3 is met on two days fewer than step 1, so twelve
    // days are the fewest for which all three steps get a verdict.
    QTest::addColumn<QString>("verdict");  // English; empty: not checked

    // Days 1 and 2 back see one and two steps; the others all three. Step 1 meets the close one
    // above the day's last, inside both bands; step 2 two above, inside the 90 band only; step 3
    // three above, outside both.
    QTest::newRow("six days, English") << 6 << QStringLiteral("days 6; steps 15; held90 11; held50 6; direction 6 of 6")
                                       << QStringLiteral("en")
                                       << QStringLiteral("Forecast record, 6 days: the 90% band held 73% of 15 steps, "
                                                         "the 50% band 40%; direction right on 6 of 6 days")
                                       << true
                                       << QStringLiteral("step 1: n 6, held90 6, held50 6; step 2: n 5, held90 5, "
                                                         "held50 0; step 3: n 4, held90 0, held50 0")
                                       << QStringLiteral(
                                              "90% band: too few days to say (a step needs at least 10 days)\n"
                                              "50% band: too few days to say (a step needs at least 10 days)");
    // The same history as in the row before. The visible text follows the language, while both
    // descriptions keep their wording and figures.
    QTest::newRow("six days, Japanese") << 6
                                        << QStringLiteral("days 6; steps 15; held90 11; held50 6; direction 6 of 6")
                                        << QStringLiteral("ja") << QStringLiteral("73%") << true
                                        << QStringLiteral("step 1: n 6, held90 6, held50 6; step 2: n 5, held90 5, "
                                                          "held50 0; step 3: n 4, held90 0, held50 0")
                                        << QString();
    // 12 of 12 and 11 of 11 held by the 90 band are about right; 0 of 10 is not. The 50 band
    // holds 12 of 12, 0 of 11 and 0 of 10: too wide at the first step, too narrow after it.
    QTest::newRow("twelve days: verdicts")
        << 12 << QStringLiteral("days 12; steps 33; held90 23; held50 12; direction 12 of 12") << QStringLiteral("en")
        << QStringLiteral("12 days") << true
        << QStringLiteral("step 1: n 12, held90 12, held50 12; step 2: n 11, held90 11, held50 0; "
                          "step 3: n 10, held90 0, held50 0")
        << QStringLiteral("90% band: too narrow at step 3\n50% band: too narrow at steps 2, 3; too wide at step 1");
    // One day under the minimum of five. The figures are still worked out, 1 + 2 + 3 + 3 = 9
    // steps, and stay in the descriptions, but the line gives no percentages and the bars are
    // hidden.
    QTest::newRow("too few days") << 4 << QStringLiteral("days 4; steps 9; held90 7; held50 4; direction 4 of 4")
                                  << QStringLiteral("en")
                                  << QStringLiteral("Forecast record: not enough days to judge yet (4 of at least 5)")
                                  << false
                                  << QStringLiteral("step 1: n 4, held90 4, held50 4; step 2: n 3, held90 3, "
                                                    "held50 0; step 3: n 2, held90 0, held50 0")
                                  << QString();
    // The newest day has no later day to check it against, so nothing is counted and the
    // description by step is empty.
    QTest::newRow("the newest alone") << 0 << QStringLiteral("days 0") << QStringLiteral("es")
                                      << QStringLiteral("aún no hay días suficientes") << false << QString()
                                      << QString();
}

void TestHistoryTab::track_record_over_the_history()
{
    QFETCH(int, older);
    QFETCH(QString, description);
    QFETCH(QString, lang);
    QFETCH(QString, text);
    QFETCH(bool, bars);
    QFETCH(QString, by_step);
    QFETCH(QString, verdict);
    // Replaces the small test catalogue with the program's own texts, which these rows quote,
    // before the language is picked from it.
    set_locales(_load_locales(QStringLiteral(VANTREL_SOURCE_DIR "/data/locales.json")));
    set_lang(lang);

    SettingsEnv env;
    HistoryFeed feed(env.settings);
    HistoryTab tab(feed.channel);
    tab.resize(1000, 600);
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    // The page is on screen by now, so this says that the line itself is hidden while there is no
    // history.
    QVERIFY(!ui::track_line(tab)->isVisible());
    feed.loaded(tab, parse_fixture(track_history(older)));

    QVERIFY(ui::track_line(tab)->isVisible());
    QCOMPARE(ui::track_line(tab)->accessibleName(), QStringLiteral("Forecast record"));
    QCOMPARE(ui::track_line(tab)->accessibleDescription(), description);
    QVERIFY2(ui::track_line(tab)->text().contains(text), qPrintable(ui::track_line(tab)->text()));
    QCOMPARE(ui::track_line(tab)->toolTip(), vantrel::tr(QStringLiteral("vpanel_track_tip")));
    // The comparison above looks the text up the same way as the page, so it would pass even if
    // both got the bare key. This check would not.
    QVERIFY(!ui::track_line(tab)->toolTip().startsWith(QStringLiteral("vpanel_")));
    QCOMPARE(ui::track_steps(tab)->isVisible(), bars);
    QCOMPARE(ui::track_verdict(tab)->isVisible(), bars);
    QCOMPARE(ui::track_steps(tab)->accessibleName(), QStringLiteral("Forecast record by step"));
    QCOMPARE(ui::track_steps(tab)->accessibleDescription(), by_step);
    QVERIFY(!ui::track_steps(tab)->toolTip().startsWith(QStringLiteral("vpanel_")));
    // An empty column means that the wording is not compared, not that the verdict must be empty.
    if (!verdict.isEmpty())
        QCOMPARE(ui::track_verdict(tab)->text(), verdict);
    if (bars)
        QVERIFY(!ui::track_verdict(tab)->text().contains(QStringLiteral("vpanel_")));
    // As tall as its text: the panes below keep the height.
    QVERIFY2(ui::track_line(tab)->height() < 3 * ui::track_line(tab)->fontMetrics().height(),
             qPrintable(QString::number(ui::track_line(tab)->height())));
    // Above both panes: the date list and the day's view.
    QVERIFY(ui::track_line(tab)->mapTo(&tab, QPoint(0, ui::track_line(tab)->height())).y()
            <= ui::date_list(tab)->mapTo(&tab, QPoint(0, 0)).y());
    // Checked only when the bars are shown. The lower edge is taken in page coordinates, as the
    // two widgets need not share a parent.
    if (bars)
        QVERIFY(ui::track_steps(tab)->mapTo(&tab, QPoint(0, ui::track_steps(tab)->height())).y()
                <= ui::date_list(tab)->mapTo(&tab, QPoint(0, 0)).y());

    if (bars) {
        // Something is drawn for the steps, and the picture changes with the figures.
        ui::track_steps(tab)->resize(ui::track_steps(tab)->sizeHint());
        const QImage picture = ui::track_steps(tab)->grab().toImage();
        QVERIFY(!picture.isNull());
        StepCoverage other;
        other.resize(ui::track_steps(tab)->size());
        // The same widget without a record, at the same size: the difference between the pictures
        // is then what the figures draw.
        const QImage blank = other.grab().toImage();
        QVERIFY(picture != blank);
        std::vector<track::StepFigures> steps = ui::track_steps(tab)->steps();
        steps[0].held90 = 0;
        // The interval is derived from the count, so it is worked out again for 0 held days;
        // otherwise the altered step would contradict itself.
        steps[0].ci90 = track::wilson_interval(0, steps[0].days);
        other.set_record(track::Figures{older, 1, 0, 0, 0}, steps);
        // Only the first step was altered, so the picture must depend on the figures and not
        // merely on there being some.
        QVERIFY(other.grab().toImage() != picture);
    }
}

void TestHistoryTab::chosen_day_shows_what_happened()
{
    set_locales(_load_locales(QStringLiteral(VANTREL_SOURCE_DIR "/data/locales.json")));
    set_lang(QStringLiteral("en"));
    SettingsEnv env;
    HistoryFeed feed(env.settings);
    HistoryTab tab(feed.channel);
    tab.resize(1000, 600);
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    feed.loaded(tab, parse_fixture(track_history(6)));
    // The history is loaded but no day is chosen, so there is no single forecast to check yet.
    QVERIFY(!ui::check_line(tab)->isVisible());
    QCOMPARE(ui::date_list(tab)->item(2)->text(), QStringLiteral("2024-06-28"));

    // Two days back: both its steps happened, 138 and 139 after its last close of 137.
    tab._on_item_click(ui::date_list(tab)->item(2));
    QVERIFY(ui::check_line(tab)->isVisible());
    QCOMPARE(ui::check_line(tab)->accessibleName(), QStringLiteral("Forecast check"));
    // Step 1 ends one above the last close, inside both bands; step 2 ends two above, inside the
    // 90 band alone. That gives 2 and 1.
    QCOMPARE(ui::check_line(tab)->accessibleDescription(), QStringLiteral("steps 2; held90 2; held50 1"));
    QCOMPARE(ui::check_line(tab)->text(),
             QStringLiteral("This forecast: the 90% band held 2 of 2 steps, the 50% band 1 of 2"));
    QCustomPlot *pw = ui::history_chart(tab)->pw;
    // The realized closes are the last graph added to the plot; the name check below confirms that
    // it is the right one.
    QCPGraph *actual = pw->graph(pw->graphCount() - 1);
    QCOMPARE(actual->name(), QStringLiteral("Actual"));
    // Three points for two steps: the line begins at the last close itself, at position 9 with
    // 137, so that it joins the history, and goes on to 138 and 139.
    QCOMPARE(actual->data()->size(), 3);
    QCOMPARE(actual->data()->at(0)->key, 9.0);
    QCOMPARE(actual->data()->at(0)->value, 137.0);
    QCOMPARE(actual->data()->at(2)->value, 139.0);
    QVERIFY(ui::history_chart(tab)->accessibleDescription().contains(QStringLiteral("AI Forecast; Actual")));
    // The check line sits between the summary strip and the chart.
    QVERIFY(ui::check_line(tab)->geometry().bottom() <= ui::history_chart(tab)->geometry().top());
    QVERIFY(ui::check_line(tab)->geometry().top() >= ui::history_info_bar(tab)->geometry().bottom());

    // The newest record: nothing can have followed it, and its chart has no such layer.
    tab._on_item_click(ui::date_list(tab)->item(0));
    // The line stays and gives the reason, rather than keep the previous day's figures or report 0
    // of 0.
    QCOMPARE(ui::check_line(tab)->accessibleDescription(), QStringLiteral("not counted"));
    QCOMPARE(ui::check_line(tab)->text(), QStringLiteral("This forecast: not counted (nothing realized yet)"));
    QVERIFY(!ui::history_chart(tab)->accessibleDescription().contains(QStringLiteral("Actual")));
    // Its CSV still has the column, empty.
    QVERIFY(
        ui::history_chart(tab)->csv().startsWith("position,close,forecast,lower_90,lower_50,upper_50,upper_90,trend,"
                                                 "channel_lower,channel_upper,actual,"));
}

void TestHistoryTab::export_failure_reaches_the_tab()
{
    set_locales(_load_locales(QStringLiteral(VANTREL_SOURCE_DIR "/data/locales.json")));
    SettingsEnv env;
    HistoryFeed feed(env.settings);
    HistoryTab tab(feed.channel);
    tab.ensure_built();
    // Set up before the export, since the signal can be sent while save_csv() is still running.
    QSignalSpy failed(&tab, &HistoryTab::export_failed);
    // The temporary folder is new and has no "missing" folder inside, so the file cannot be
    // created there.
    QVERIFY(!ui::history_chart(tab)->save_csv(env.dir.filePath(QStringLiteral("missing/x.csv"))));
    QCOMPARE(failed.count(), 1);
    const QString message = failed.at(0).at(0).toString();
    // The message begins with the bare file name, not the whole path, and the reason follows the
    // colon. Only the beginning is compared, as the reason depends on the platform.
    QVERIFY2(message.startsWith(QStringLiteral("x.csv を保存できませんでした：")), qPrintable(message));
}

#include "tst_history_tab.moc"
