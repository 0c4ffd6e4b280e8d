/*
 * Checks the text lookup, the loading of the catalogue file, the catalogue shipped with the
 * source, and Qt's own texts after a language switch. The catalogue and the current language are
 * global state: init() puts a small fixture catalogue in place before each test and each data row,
 * while the language stays as the last test left it. Lookup rows check the fallback from language
 * to English to key, and then the filling of fields. The shipped file is held against a table of
 * keys and field names, so a text added to or removed from the program has to be changed there
 * too.
 */
#include "core/i18n.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

using namespace vantrel;

using Args = std::vector<std::pair<QString, TrValue>>;
// Lets QTest carry a list of values in a data column. The macro has to stand at global scope, so
// it comes before the unnamed namespace.
Q_DECLARE_METATYPE(Args)

namespace {

// Small texts that each provoke one case of lookup or formatting; lookup_data holds the expected
// results, so the two have to be changed together.
Catalogue fixture()
{
    Catalogue c;
    // The angle brackets around a field make stray spaces or a lost value show in the result. The
    // entries with loose braces test that text which is no valid field comes through as it is.
    c[QStringLiteral("en")] = {
        {QStringLiteral("greet"), QStringLiteral("Hello {name}")},
        {QStringLiteral("only_en"), QStringLiteral("English only")},
        {QStringLiteral("empty_en"), QString()},
        {QStringLiteral("braces"), QStringLiteral("a {x} b {{y}} }")},
        {QStringLiteral("price"), QStringLiteral("${price:,.0f}")},
        {QStringLiteral("value"), QStringLiteral("<{v}>")},
        {QStringLiteral("fixed"), QStringLiteral("<{v:.2f}>")},
        {QStringLiteral("grouped"), QStringLiteral("<{v:,}>")},
        {QStringLiteral("bad_spec"), QStringLiteral("<{v:x}> {w}")},
        {QStringLiteral("open"), QStringLiteral("{w {v} {v")},
        {QStringLiteral("close"), QStringLiteral("v} {v}}} }")},
        {QStringLiteral("empty_field"), QStringLiteral("<{}> {v}")},
    };
    // only_en is empty here but filled in English, so English is used. empty_ja has no English
    // entry at all, so the lookup ends at the key itself.
    c[QStringLiteral("ja")] = {
        {QStringLiteral("greet"), QStringLiteral("こんにちは {name}")},
        {QStringLiteral("only_en"), QString()},
        {QStringLiteral("empty_ja"), QString()},
    };
    return c;
}

// Every key the program looks up, with the fields its text may hold.
const QHash<QString, QSet<QString>> &catalogue_keys()
{
    // Built once, on the first call, and then returned by reference. The completeness test calls
    // this function separately for the begin and the end iterator, which works only because both
    // calls give the same table.
    static const QHash<QString, QSet<QString>> keys = [] {
        QHash<QString, QSet<QString>> k;
        // An empty set is a demand too: these texts may hold no field, because the completeness
        // test compares the sets for equality.
        for (const char *key : {"vpanel_login_title",    "vpanel_api_label",       "vpanel_api_ph",
                                "disclaimer_title",      "vpanel_disclaimer_text", "agree_text",
                                "agree_short",           "vpanel_auth_btn",        "vpanel_err_no_key",
                                "vpanel_authenticating", "vpanel_loading",         "vpanel_refresh",
                                "vpanel_refresh_tip",    "vpanel_tab_analysis",    "vpanel_tab_history",
                                "vpanel_tab_settings",   "vpanel_chart_empty",     "vpanel_chart_pick_date",
                                "vpanel_err_no_decrypt", "vpanel_err_decrypt",     "vpanel_history_nav",
                                "vpanel_history_wip",    "vpanel_settings_api",    "vpanel_settings_accent",
                                "vpanel_settings_hint",  "vpanel_settings_save",   "vpanel_saved_title",
                                "vpanel_saved_msg",      "vpanel_save_failed",     "vpanel_key_not_stored",
                                "vpanel_lang_label",     "vpanel_notify_open",     "color_neon_blue",
                                "color_emerald_green",   "color_cyber_purple",     "color_solar_orange",
                                "color_hot_pink",        "color_ice_cyan",         "color_gold",
                                "color_titanium_silver", "factor_autonomous",      "factor_break_down",
                                "factor_break_up",       "factor_adj_upper",       "factor_bounce_lower",
                                "factor_news_pos",       "factor_news_neg",        "factor_resistance",
                                "factor_support",        "factor_momentum_up",     "factor_momentum_down"})
            k.insert(QString::fromLatin1(key), {});
        for (const char *key :
             {"vpanel_reason_bad_url",           "vpanel_reason_no_host",    "vpanel_reason_header",
              "vpanel_reason_request_failed",    "vpanel_reason_key_form",   "vpanel_reason_not_utf8",
              "vpanel_reason_not_json",          "vpanel_reason_feed_array", "vpanel_reason_feed_text",
              "vpanel_reason_feed_number",       "vpanel_reason_feed_bool",  "vpanel_reason_feed_null",
              "vpanel_reason_no_memory",         "vpanel_reason_unreadable", "vpanel_reason_address_empty",
              "vpanel_reason_address_invalid",   "vpanel_reason_url_port",   "vpanel_reason_answer_not_json",
              "vpanel_reason_answer_not_object", "vpanel_reason_key_chars"})
            k.insert(QString::fromLatin1(key), {});
        // Failure reasons with the values they show.
        const QString host = QStringLiteral("host"), port = QStringLiteral("port"), secs = QStringLiteral("seconds");
        // The names must match what the calling code passes to tr, as a field without a value
        // would be shown to the user with its braces.
        k.insert(QStringLiteral("vpanel_reason_protocol"), {QStringLiteral("scheme")});
        k.insert(QStringLiteral("vpanel_reason_url_scheme"), {QStringLiteral("scheme")});
        // The order within a set does not matter, so a translation may place host, port and
        // seconds as its grammar needs, but it has to use all three.
        k.insert(QStringLiteral("vpanel_reason_connect_timeout"), {host, port, secs});
        k.insert(QStringLiteral("vpanel_reason_data_timeout"), {host, secs});
        k.insert(QStringLiteral("vpanel_reason_overdue"), {host, secs});
        k.insert(QStringLiteral("vpanel_reason_feed_overdue"), {QStringLiteral("minutes")});
        k.insert(QStringLiteral("vpanel_reason_too_large"), {host, QStringLiteral("size")});
        k.insert(QStringLiteral("vpanel_reason_headers_too_large"), {host, QStringLiteral("size")});
        k.insert(QStringLiteral("vpanel_reason_bad_answer"), {host});
        k.insert(QStringLiteral("vpanel_reason_redirects"), {host, QStringLiteral("count")});
        k.insert(QStringLiteral("vpanel_reason_ca_bundle"), {QStringLiteral("file")});
        k.insert(QStringLiteral("vpanel_reason_refused"), {host, port});
        for (const char *key :
             {"vpanel_reason_redirect_protocol", "vpanel_reason_host_not_found", "vpanel_reason_untrusted",
              "vpanel_reason_secure_failed", "vpanel_reason_ended_early", "vpanel_reason_no_answer"})
            k.insert(QString::fromLatin1(key), {host});
        k.insert(QStringLiteral("vpanel_reason_network"), {host, QStringLiteral("code")});
        k.insert(QStringLiteral("vpanel_reason_interim"), {host, QStringLiteral("status")});
        k.insert(QStringLiteral("vpanel_reason_http_status"), {QStringLiteral("status")});
        k.insert(QStringLiteral("vpanel_reason_address_unread"), {QStringLiteral("why")});
        k.insert(QStringLiteral("vpanel_reason_address_long"), {QStringLiteral("limit")});
        k.insert(QStringLiteral("vpanel_reason_answer_key"), {QStringLiteral("member")});
        k.insert(QStringLiteral("vpanel_err_auth"), {QStringLiteral("code")});
        k.insert(QStringLiteral("vpanel_err_conn"), {QStringLiteral("msg")});
        k.insert(QStringLiteral("vpanel_fetch_fail"), {QStringLiteral("msg")});
        // Only the name of a field is listed, not its format: {price:,.0f} in a text counts as
        // price.
        for (const char *key : {"vpanel_status", "vpanel_notify_new"})
            k.insert(QString::fromLatin1(key),
                     {QStringLiteral("date"), QStringLiteral("price"), QStringLiteral("trend")});
        // The forecast track record and the chart export.
        for (const char *key :
             {"vpanel_track_tip", "vpanel_track_why_no_match", "vpanel_track_why_many", "vpanel_track_why_wait",
              "vpanel_track_why_short", "vpanel_track_why_no_forecast", "vpanel_track_why_bands", "vpanel_export_copy",
              "vpanel_export_png", "vpanel_export_csv", "vpanel_export_png_filter", "vpanel_export_csv_filter",
              "vpanel_export_reason_open", "vpanel_export_reason_write"})
            k.insert(QString::fromLatin1(key), {});
        // Field names are made of lower case letters and underscores only, because the pattern in
        // the completeness test takes nothing else. A name with a digit, such as share_90, would
        // not be found as a field, and its braces would then fail the test.
        k.insert(QStringLiteral("vpanel_track_record"),
                 {QStringLiteral("days"), QStringLiteral("steps"), QStringLiteral("share_ninety"),
                  QStringLiteral("share_fifty"), QStringLiteral("right")});
        k.insert(QStringLiteral("vpanel_track_few"), {QStringLiteral("days"), QStringLiteral("min")});
        k.insert(QStringLiteral("vpanel_track_day"),
                 {QStringLiteral("steps"), QStringLiteral("held_ninety"), QStringLiteral("held_fifty")});
        k.insert(QStringLiteral("vpanel_track_not_counted"), {QStringLiteral("reason")});
        k.insert(QStringLiteral("vpanel_export_fail"), {QStringLiteral("file"), QStringLiteral("msg")});
        // The chart's read-out and the record by forecast step.
        const QString price = QStringLiteral("price"), range = QStringLiteral("range"), steps = QStringLiteral("steps");
        k.insert(QStringLiteral("vpanel_readout_x"), {QStringLiteral("x")});
        // Inserting a key a second time replaces its earlier set without a word, so a new key
        // should be looked for in the whole table first.
        k.insert(QStringLiteral("vpanel_readout_last_close"), {});
        k.insert(QStringLiteral("vpanel_readout_one_before_last"), {});
        k.insert(QStringLiteral("vpanel_readout_before_last"), {QStringLiteral("count")});
        k.insert(QStringLiteral("vpanel_readout_forecast_step"), {QStringLiteral("step")});
        k.insert(QStringLiteral("vpanel_export_done"), {QStringLiteral("file")});
        for (const char *key : {"vpanel_track_steps_title", "vpanel_track_key_ninety", "vpanel_track_key_fifty",
                                "vpanel_track_key_interval"})
            k.insert(QString::fromLatin1(key), {});
        // A text that leaves out one of these six figures fails, just as one with a seventh does.
        k.insert(QStringLiteral("vpanel_track_step_figures"),
                 {QStringLiteral("step"), QStringLiteral("days"), QStringLiteral("held_ninety"),
                  QStringLiteral("range_ninety"), QStringLiteral("held_fifty"), QStringLiteral("range_fifty")});
        for (const char *key : {"vpanel_readout_close", "vpanel_readout_trend", "vpanel_readout_forecast",
                                "vpanel_readout_actual", "vpanel_readout_resistance", "vpanel_readout_support"})
            k.insert(QString::fromLatin1(key), {price});
        k.insert(QStringLiteral("vpanel_readout_trend_channel"), {price, range});
        k.insert(QStringLiteral("vpanel_readout_band_fifty"), {range});
        k.insert(QStringLiteral("vpanel_readout_band_ninety"), {range});
        k.insert(QStringLiteral("vpanel_readout_actual_place"), {price, QStringLiteral("place")});
        for (const char *key :
             {"vpanel_readout_inside_fifty", "vpanel_readout_inside_ninety", "vpanel_readout_outside_ninety",
              "vpanel_readout_outside_fifty", "vpanel_track_verdict_right", "vpanel_track_verdict_and",
              "vpanel_track_days_row", "vpanel_track_step_axis", "vpanel_track_steps_tip"})
            k.insert(QString::fromLatin1(key), {});
        k.insert(QStringLiteral("vpanel_track_verdict"), {QStringLiteral("band"), QStringLiteral("verdict")});
        // The texts for one step have keys of their own but take the same field, so a language can
        // word singular and plural differently and still show the number.
        for (const char *key : {"vpanel_track_verdict_narrow", "vpanel_track_verdict_wide",
                                "vpanel_track_verdict_narrow_one", "vpanel_track_verdict_wide_one"})
            k.insert(QString::fromLatin1(key), {steps});
        k.insert(QStringLiteral("vpanel_track_verdict_few"), {QStringLiteral("min")});
        // The data age in the status strip and the last analysis kept on disk.
        const QString down = QStringLiteral("down"), at = QStringLiteral("at");
        // The fields differ with the state: the offline text may show only down, and the text for
        // no data only at.
        k.insert(QStringLiteral("vpanel_age_current"), {down, at});
        k.insert(QStringLiteral("vpanel_age_stale"), {down, at});
        k.insert(QStringLiteral("vpanel_age_check_failed"), {down, at});
        k.insert(QStringLiteral("vpanel_age_offline"), {down});
        k.insert(QStringLiteral("vpanel_age_none"), {at});
        for (const char *key :
             {"vpanel_not_current", "vpanel_open_kept", "vpanel_reason_kept_unreadable", "vpanel_reason_kept_damaged"})
            k.insert(QString::fromLatin1(key), {});
        // The help window.
        for (const char *key : {"vpanel_help_title", "vpanel_help_tip", "vpanel_help_close", "vpanel_help_about",
                                "vpanel_help_keys", "vpanel_help_keys_text", "vpanel_help_age", "vpanel_help_age_text",
                                "vpanel_help_files", "vpanel_help_licence", "vpanel_help_licence_text"})
            k.insert(QString::fromLatin1(key), {});
        k.insert(
            QStringLiteral("vpanel_help_files_text"),
            {QStringLiteral("settings"), QStringLiteral("state"), QStringLiteral("catalogue"), QStringLiteral("kept")});
        k.insert(QStringLiteral("vpanel_help_version"), {QStringLiteral("version")});
        return k;
    }();
    return keys;
}

// Returns a null string when the file cannot be opened or is written short, which the caller
// checks. The file is closed on return, so its content can be read back at once; it lasts only as
// long as dir.
QString write_file(const QTemporaryDir &dir, const QByteArray &content)
{
    const QString path = dir.filePath(QStringLiteral("locales.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        return {};
    return path;
}

}  // namespace

class TestI18n final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Slots run in the order declared here and the language carries over from one to the next, so
    // a test that depends on it has to set its own.
    void qt_texts_follow_the_language_data();
    void qt_texts_follow_the_language();
    void init();
    void cleanupTestCase();
    void lookup_data();
    void lookup();
    void no_catalogue_gives_keys();
    void load_locales_data();
    void load_locales();
    void locales_path_is_beside_the_program();
    void shipped_catalogue_is_complete();
    void shipped_catalogue_fills_fields();
};

// QTest calls this before each test function and before each data row, which undoes the empty or
// shipped catalogue that another test has set.
void TestI18n::init()
{
    set_locales(fixture());
}

// Runs once after the last test and leaves no catalogue behind.
void TestI18n::cleanupTestCase()
{
    set_locales({});
    set_lang(QStringLiteral("ja"));
}

// The first rows follow the fallback, the middle ones the scan for braces and fields, and the last
// ones the formatting of numbers. In the rows with values the text is found first and filled
// afterwards.
void TestI18n::lookup_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("key");
    QTest::addColumn<Args>("args");
    QTest::addColumn<QString>("expected");
    const QString ja = QStringLiteral("ja");
    const QString en = QStringLiteral("en");
    const double inf = std::numeric_limits<double>::infinity();

    // Without values the text is not scanned at all, so {name} stays as it is.
    QTest::newRow("current language") << ja << "greet" << Args{} << "こんにちは {name}";
    QTest::newRow("empty text falls back to English") << ja << "only_en" << Args{} << "English only";
    // An empty English text counts as found and gives an empty result; the key is used only where
    // English has no entry.
    QTest::newRow("English empty stays empty") << ja << "empty_en" << Args{} << "";
    QTest::newRow("empty and no English gives key") << ja << "empty_ja" << Args{} << "empty_ja";
    QTest::newRow("unknown key") << ja << "nowhere" << Args{} << "nowhere";
    QTest::newRow("language missing from catalogue") << "fr"
                                                     << "greet" << Args{} << "Hello {name}";
    QTest::newRow("no values: braces unchanged") << en << "braces" << Args{} << "a {x} b {{y}} }";
    // Passing a value turns the scan on: {x} becomes 1, {{y}} becomes {y}, and the single brace at
    // the end stays. The row above gives the same text without values and keeps the doubled
    // braces.
    QTest::newRow("values fill fields and undouble braces")
        << en << "braces" << Args{{"x", QStringLiteral("1")}} << "a 1 b {y} }";
    QTest::newRow("unused value ignored")
        << en << "greet" << Args{{"name", QStringLiteral("Ann")}, {"extra", 1LL}} << "Hello Ann";
    // A field whose name is not among the values stays with its braces, even though the scan ran.
    QTest::newRow("field without value kept") << en << "greet" << Args{{"other", 1LL}} << "Hello {name}";
    QTest::newRow("only the unused value: key given back") << en << "nowhere" << Args{{"v", 1LL}} << "nowhere";
    // A filled-in value is not scanned again, so text from outside that holds braces cannot be
    // taken for a field.
    QTest::newRow("value that looks like a field stays")
        << en << "greet" << Args{{"name", QStringLiteral("{name}")}} << "Hello {name}";
    // In "{w {v} {v" the first brace meets another opening brace before a closing one and is kept
    // as text, {v} becomes 5, and the last brace is never closed.
    QTest::newRow("unbalanced open") << en << "open" << Args{{"v", 5LL}} << "{w 5 {v";
    // In "v} {v}}} }" the first brace closes nothing and stays, {v} becomes 5, the next two braces
    // become one, and the last one stays.
    QTest::newRow("unbalanced close") << en << "close" << Args{{"v", 5LL}} << "v} 5} }";
    QTest::newRow("empty field name") << en << "empty_field" << Args{{"v", 5LL}} << "<{}> 5";
    // A format that is not understood leaves that field whole, and the scan goes on: {w} after it
    // is still filled.
    QTest::newRow("bad format spec kept")
        << en << "bad_spec" << Args{{"v", 1.0}, {"w", QStringLiteral("ok")}} << "<{v:x}> ok";
    // A number format is not applied to text, even when the text reads as a number; the field is
    // kept with its format.
    QTest::newRow("number spec on text kept")
        << en << "price" << Args{{"price", QStringLiteral("12")}} << "${price:,.0f}";
    // Both this value and the one in the next row lie exactly halfway and have an exact binary
    // form. Ties go to the even neighbour: 1234566.5 goes down to 1,234,566 and 1234567.5 goes up
    // to 1,234,568.
    QTest::newRow(":,.0f tie to even") << en << "price" << Args{{"price", 1234566.5}} << "$1,234,566";
    QTest::newRow(":,.0f rounds up") << en << "price" << Args{{"price", 1234567.5}} << "$1,234,568";
    QTest::newRow(":,.0f whole number") << en << "price" << Args{{"price", 97000LL}} << "$97,000";
    // The dollar sign is plain text before the field, so the minus comes after it.
    QTest::newRow(":,.0f negative") << en << "price" << Args{{"price", -1234.0}} << "$-1,234";
    QTest::newRow(":,.0f -inf") << en << "price" << Args{{"price", -inf}} << "$-inf";
    // 0.125 is exact in binary and so a true tie between 0.12 and 0.13; the even digit wins.
    QTest::newRow(":.2f") << en << "fixed" << Args{{"v", 0.125}} << "<0.12>";
    QTest::newRow(":,") << en << "grouped" << Args{{"v", 1234567LL}} << "<1,234,567>";
    // Grouping without a precision keeps the fraction and puts commas only in the whole part.
    QTest::newRow(":, on a fraction") << en << "grouped" << Args{{"v", 1234.5}} << "<1,234.5>";
    // A whole double without a format is written without a decimal part, unlike Python's 97000.0.
    QTest::newRow("plain whole double") << en << "value" << Args{{"v", 97000.0}} << "<97000>";
    QTest::newRow("plain fraction") << en << "value" << Args{{"v", 0.1}} << "<0.1>";
    QTest::newRow("plain integer") << en << "value" << Args{{"v", -42LL}} << "<-42>";
    QTest::newRow("plain nan") << en << "value" << Args{{"v", std::numeric_limits<double>::quiet_NaN()}} << "<nan>";
    // The values are a list of pairs, so a name can occur twice; it is not an error.
    QTest::newRow("name passed twice: later wins") << en << "value" << Args{{"v", 1LL}, {"v", 2LL}} << "<2>";
}

void TestI18n::lookup()
{
    QFETCH(QString, lang);
    QFETCH(QString, key);
    QFETCH(Args, args);
    QFETCH(QString, expected);
    set_lang(lang);
    // The namespace has to be written out: inside a QObject class a plain tr would find
    // QObject::tr first.
    QCOMPARE(vantrel::tr(key, args), expected);
    // Calling without values must give the same result as passing an empty list.
    if (args.empty())
        QCOMPARE(vantrel::tr(key), expected);
    // The language is kept as it was set, even when the catalogue lacks it, as in the row with fr;
    // the fallback happens at lookup.
    QCOMPARE(current_lang(), lang);
}

void TestI18n::no_catalogue_gives_keys()
{
    set_locales({});
    set_lang(QStringLiteral("en"));
    // A value is passed along, but a key given back for want of a text must come out unchanged.
    QCOMPARE(vantrel::tr(QStringLiteral("vpanel_status"), {{QStringLiteral("date"), QStringLiteral("d")}}),
             QStringLiteral("vpanel_status"));
    QCOMPARE(vantrel::tr(QStringLiteral("color_gold")), QStringLiteral("color_gold"));
}

void TestI18n::load_locales_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("languages");
    // A null string means that the key a must be missing from the loaded English texts.
    QTest::addColumn<QString>("en_a");
    QTest::newRow("not JSON") << QByteArray("{\"en\": ") << 0 << QString();
    QTest::newRow("array") << QByteArray(R"([{"en": {"a": "x"}}])") << 0 << QString();
    // The byte FF cannot occur in UTF-8, so the whole file is refused and not just this one text.
    QTest::newRow("invalid UTF-8") << QByteArray("{\"en\": {\"a\": \"\xFF\"}}") << 0 << QString();
    // Only the entries of the wrong type are dropped: en is kept, while ja and zh are left out, so
    // one language remains.
    QTest::newRow("language not an object") << QByteArray(R"({"en": {"a": "x"}, "ja": "text", "zh": [1]})") << 1 << "x";
    // A wrong type one level further down costs only that text; English still counts as a
    // language.
    QTest::newRow("text not a string") << QByteArray(R"({"en": {"a": 1, "b": "y"}})") << 1 << QString();
    QTest::newRow("repeated key: last wins") << QByteArray(R"({"en": {"a": "1", "a": "2"}})") << 1 << "2";
}

void TestI18n::load_locales()
{
    QFETCH(QByteArray, content);
    QFETCH(int, languages);
    QFETCH(QString, en_a);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = write_file(dir, content);
    QVERIFY(!path.isEmpty());
    const Catalogue catalogue = _load_locales(path);
    QCOMPARE(catalogue.size(), languages);
    // A missing key and an empty text would compare equal in the next line, since QCOMPARE takes
    // null and empty strings as equal, so presence is checked separately.
    QCOMPARE(catalogue.value(QStringLiteral("en")).contains(QStringLiteral("a")), !en_a.isNull());
    QCOMPARE(catalogue.value(QStringLiteral("en")).value(QStringLiteral("a")), en_a);
    QVERIFY(_load_locales(dir.filePath(QStringLiteral("missing.json"))).isEmpty());
}

void TestI18n::locales_path_is_beside_the_program()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString before = QDir::currentPath();
    // Moves to another folder during the call, so that a path built from the current folder would
    // show.
    QVERIFY(QDir::setCurrent(dir.path()));
    const QString path = locales_path();
    // Goes back before the comparisons, because a failed one returns at once and would leave the
    // later tests in a folder that is then deleted.
    QVERIFY(QDir::setCurrent(before));
    QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(QCoreApplication::applicationFilePath()).absolutePath());
    QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("locales.json"));
}

void TestI18n::shipped_catalogue_is_complete()
{
    const Catalogue shipped = _load_locales(QStringLiteral(VANTREL_SOURCE_DIR "/data/locales.json"));
    static const QRegularExpression brace(QStringLiteral("[{}]"));
    // Takes a field with or without a format and captures only its name: {price:,.0f} gives price.
    // The format may hold anything but braces.
    static const QRegularExpression field(QStringLiteral("\\{([a-z_]+)(:[^{}]*)?\\}"));
    // A percent sign set apart from its number keeps to it: a plain space there lets a line break
    // leave "%" alone at the start of the next line.
    static const QRegularExpression lone_percent(QStringLiteral("[0-9}] %"));
    for (const LangName &lang : LANG_NAMES()) {
        QVERIFY2(shipped.contains(lang.code), qPrintable(lang.code));
        const auto &texts = shipped[lang.code];
        for (auto it = catalogue_keys().constBegin(); it != catalogue_keys().constEnd(); ++it) {
            const QString where = lang.code + QLatin1Char('/') + it.key();
            // value() gives an empty string for a missing key, so this one check catches missing,
            // empty and blank texts alike.
            QVERIFY2(!texts.value(it.key()).trimmed().isEmpty(), qPrintable(where));
            QString text = texts.value(it.key());
            QSet<QString> found;
            for (const auto &m : field.globalMatch(text))
                found.insert(m.captured(1));
            // Equality fails in both directions: when a translation drops a field and when it uses
            // one that the program does not fill.
            QVERIFY2(found == it.value(), qPrintable(where));
            // A number or a field followed by a plain space and a percent sign fails, as in "90
            // %"; "90%" and a no-break space both pass.
            QVERIFY2(!text.contains(lone_percent), qPrintable(where));
            // Once the well-formed fields are taken out no brace may be left, so a misspelt field
            // such as {Price}, a doubled brace or an unclosed one is found here.
            text.remove(field);
            QVERIFY2(!text.contains(brace), qPrintable(where));
        }
        // The loop has shown that each expected key is present, so an equal count means that the
        // file holds no key the table does not know.
        QCOMPARE(texts.size(), catalogue_keys().size());
    }
}

void TestI18n::shipped_catalogue_fills_fields()
{
    // Replaces the fixture for this test; init() puts it back before the next one.
    set_locales(_load_locales(QStringLiteral(VANTREL_SOURCE_DIR "/data/locales.json")));
    for (const LangName &lang : LANG_NAMES()) {
        set_lang(lang.code);
        const QString status = vantrel::tr(QStringLiteral("vpanel_status"),
                                           {{QStringLiteral("date"), QStringLiteral("2024-05-01")},
                                            {QStringLiteral("price"), 1234566.5},
                                            {QStringLiteral("trend"), QStringLiteral("UP")}});
        QVERIFY2(status.contains(QStringLiteral("2024-05-01")), qPrintable(status));
        // Each language has to keep the dollar sign and the format with commas and no decimals;
        // the half is rounded to the even 1,234,566.
        QVERIFY2(status.contains(QStringLiteral("$1,234,566")), qPrintable(status));
        QVERIFY2(status.contains(QStringLiteral("UP")), qPrintable(status));
        QVERIFY2(!status.contains(QLatin1Char('{')), qPrintable(status));
        QVERIFY(vantrel::tr(QStringLiteral("vpanel_err_auth"), {{QStringLiteral("code"), 401LL}})
                    .contains(QStringLiteral("401")));
        // A failure message may hold braces of its own, and they have to reach the user unchanged.
        QVERIFY(vantrel::tr(QStringLiteral("vpanel_fetch_fail"), {{QStringLiteral("msg"), QStringLiteral("E{1}")}})
                    .contains(QStringLiteral("E{1}")));
    }
}

// The expected words come from Qt's own translations, not from this program's catalogue, so the
// rows for ja, es and zh need those translations to be available.
void TestI18n::qt_texts_follow_the_language_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("cancel");  // a message box button
    QTest::addColumn<QString>("look_in");  // the file dialog
    QTest::newRow("ja") << QStringLiteral("ja") << QStringLiteral(u"キャンセル") << QStringLiteral(u"アドレス:");
    QTest::newRow("es") << QStringLiteral("es") << QStringLiteral("Cancelar") << QStringLiteral("Ver en:");
    QTest::newRow("zh") << QStringLiteral("zh") << QStringLiteral(u"取消") << QStringLiteral(u"查找范围：");
    QTest::newRow("en") << QStringLiteral("en") << QStringLiteral("Cancel") << QStringLiteral("Look in:");
    // With no translation to load, Qt gives back its English source text. The Japanese texts set
    // just before must be gone as well, not kept for want of others.
    QTest::newRow("a code Qt has no texts for")
        << QStringLiteral("xx") << QStringLiteral("Cancel") << QStringLiteral("Look in:");
}

// Each switch replaces the texts of the one before, so English comes back after Japanese.
void TestI18n::qt_texts_follow_the_language()
{
    QFETCH(QString, lang);
    QFETCH(QString, cancel);
    QFETCH(QString, look_in);
    // Starts from Japanese in each row, so that there are texts to be replaced; in the ja row the
    // second call sets the same language again.
    set_lang(QStringLiteral("ja"));
    set_lang(lang);
    // Qt finds its texts by context and source text, so both arguments must be exactly those that
    // Qt uses; a wrong one would give the English text in all rows.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), cancel);
    QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), look_in);
    // Leaves English behind, so that no Qt translation stays active for the tests that follow.
    set_lang(QStringLiteral("en"));
}

// The translations and the program's own path need an application object, but nothing here needs a
// display.
QTEST_GUILESS_MAIN(TestI18n)
#include "tst_i18n.moc"
