/*
 * Checks that a JSON record ends up as the right texts, colours, widths and tooltips in the info
 * bar, and that the factor translation and eliding helpers behind it behave on their own. The
 * usual path is a JSON string through parse_fixture into update_data on a fresh bar, then reads of
 * its labels through the ui accessors. Theme, catalogue and language are global state set once in
 * initTestCase, and the expected texts and colours rest on them. The locale test sends one record
 * through the bar, the chart and the status text to show that the C locale does not alter any
 * number. Layout tests show the bar on screen first, because visibility, eliding and wrapping
 * depend on real sizes.
 */
#include "chart/vantrel_chart.h"
#include "core/i18n.h"
#include "core/json.h"
#include "core/record.h"
#include "core/shown_text.h"
#include "kit/theme.h"
#include "kit/wrap_row.h"
#include "pages/infobar.h"
#include "support/json_fixture.h"
#include "support/page_widgets.h"

#include "support/tip_text.h"
#include <QApplication>
#include <QFontMetrics>

#include <QBoxLayout>
#include <QLabel>
#include <QTest>

#include <clocale>

using namespace vantrel;
namespace ui = vantrel::testing::ui;
using vantrel::testing::parse_fixture;

namespace {

// Wraps one factor text as a record, so that it reaches the bar through the JSON parser like real
// data. The literals here put no quotes around the value: append_json_string has to write them
// along with the text, which it gets as UTF-8.
JsonRef record_with_factor(const QString &factor)
{
    std::string text = "{\"factor\": ";
    append_json_string(text, factor.toStdString());
    return parse_fixture(text + "}");
}

// The whole style sheet the trend label must carry. It is compared as a string, so a change of
// spacing or property order in the bar fails the tests even where it would paint the same.
QString trend_style(const QString &color)
{
    return QStringLiteral("color: %1; background: transparent; font-family: %2; font-size: 14px; "
                          "font-weight: bold;")
        .arg(color, font_css(theme().FONT_UI));
}

QString div_style(const QString &color)
{
    return QStringLiteral("color: %1; background: transparent; font-family: %2;").arg(color, font_css(theme().FONT_UI));
}

// The parentheses here are ASCII. tr_factor_pieces has a row with full-width ones, which is not
// recognised as this phrase and comes back untranslated.
const QString SUPPORT = QStringLiteral(u"下値支持線(サポート)での反発");
const QString MOMENTUM_UP = QStringLiteral(u"直近の強い上昇モメンタム");
const QString EMOJI = QStringLiteral(u"\U0001F600");  // outside the BMP: two UTF-16 units

// A desktop locale whose C library writes a decimal comma; scripts/test.sh builds it with localedef.
constexpr char COMMA_LOCALE[] = "de_DE.UTF-8";

// The fixed number texts a record puts on screen: info bar, chart legend and level labels (the
// chart's description), and the status strip, which the main window fills from the same record.
QStringList shown_texts(const JsonRef &rec)
{
    InfoBar bar;
    bar.update_data(rec);
    VantrelChart chart;
    chart.load(rec);
    // The price goes in as a number, not as text, so it is the format inside the catalogue's
    // {price:...} field that turns it into digits. That makes this a third place where a decimal
    // comma could slip in.
    const QString status = vantrel::tr(QStringLiteral("vpanel_status"),
                                       {{QStringLiteral("date"), record::text(rec, "date", QStringLiteral("--"))},
                                        {QStringLiteral("price"), record::number(rec, "current_price", 0.0)},
                                        {QStringLiteral("trend"), record::text(rec, "trend", QStringLiteral("--"))}});
    // The order is part of the contract: price, target, divergence, sigma, chart description,
    // status. The expected lists in same_texts_in_a_decimal_comma_locale_data follow it item by
    // item.
    return {ui::price(bar)->text(), ui::target(bar)->text(),       ui::div(bar)->text(),
            ui::sigma(bar)->text(), chart.accessibleDescription(), status};
}

}  // namespace

// Qt Test runs initTestCase first and then each test slot; a slot with a partner ending in _data
// runs once for each row the partner adds. Tests make their own InfoBar, so they share no widget,
// just the global theme and catalogue.
class TestInfoBar final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void empty_record_line_by_line();
    void layout();
    void numbers_data();
    void numbers();
    void trend_data();
    void trend();
    void squeeze_colour_comes_and_goes();
    void factor_table_phrases();
    void huge_factor_read_in_part();
    void elided_between_words_data();
    void elided_between_words();
    void tr_factor_pieces_data();
    void tr_factor_pieces();
    void factor_cut_data();
    void factor_cut();
    void wrong_member_types_show_defaults();
    void long_factor_does_not_widen_the_bar();
    void row_gives_way_before_cutting();
    void huge_factor_tooltip_bounded();
    void factor_cut_on_screen_data();
    void factor_cut_on_screen();
    void factor_box_like_the_others_data();
    void factor_box_like_the_others();
    void same_texts_in_a_decimal_comma_locale_data();
    void same_texts_in_a_decimal_comma_locale();
};

// The theme must be set before the rows are made, since trend_data already reads colours from it.
// A failure in here makes Qt Test skip the tests that follow, which would otherwise compare
// against an incomplete catalogue.
void TestInfoBar::initTestCase()
{
    init_theme(DEFAULT_ACCENT);
    Catalogue catalogue;
    auto &en = catalogue[QStringLiteral("en")];
    en[QStringLiteral("factor_support")] = QStringLiteral("Rebound at support");
    en[QStringLiteral("factor_momentum_up")] = QStringLiteral("Strong upward momentum");
    // Holds single and double braces on purpose: a factor text is shown as it stands, so neither
    // pair may be filled in or collapsed.
    en[QStringLiteral("factor_news_pos")] = QStringLiteral("News {name} {{x}}");
    // Three texts around the limit of 72 code points. long72 is the emoji and 71 letters: 72 code
    // points but 73 UTF-16 units. long73 has one letter more. In pair_at_72 the emoji is code
    // point 72 and takes units 72 and 73, so a cut counted in units would split it.
    en[QStringLiteral("long72")] = EMOJI + QString(71, QLatin1Char('a'));
    en[QStringLiteral("long73")] = EMOJI + QString(72, QLatin1Char('a'));
    en[QStringLiteral("pair_at_72")] = QString(71, QLatin1Char('a')) + EMOJI + QStringLiteral("b");
    auto &ja = catalogue[QStringLiteral("ja")];
    // Gives the same key another text in Japanese, so a lookup in the wrong language would show up
    // as a mismatch in the tests, which run in English.
    ja[QStringLiteral("factor_support")] = QStringLiteral(u"サポートでの反発");
    // The status strip's text as shipped, with its price field.
    const QString status = _load_locales(QStringLiteral(VANTREL_SOURCE_DIR "/data/locales.json"))
                               .value(QStringLiteral("en"))
                               .value(QStringLiteral("vpanel_status"));
    // A missing file, language or key gives an empty string through value(), so this one check
    // catches those as well as a text whose price field has lost its format.
    QVERIFY(status.contains(QStringLiteral("{price:")));
    en[QStringLiteral("vpanel_status")] = status;
    set_locales(catalogue);
    set_lang(QStringLiteral("en"));
}

// Tells apart two kinds of empty: a bar that has had no record shows "$--" and a bare "--" for the
// date, while an empty record shows the defaults "$0" and "[--]".
void TestInfoBar::empty_record_line_by_line()
{
    InfoBar bar;
    QCOMPARE(ui::price(bar)->text(), QStringLiteral("$--"));
    QCOMPARE(ui::trend(bar)->text(), QStringLiteral("--"));
    QCOMPARE(ui::target(bar)->text(), QStringLiteral("Target: --"));
    QCOMPARE(ui::div(bar)->text(), QStringLiteral("Div: --"));
    QCOMPARE(ui::sigma(bar)->text(), QStringLiteral("sigma: --"));
    QCOMPARE(ui::regime(bar)->text(), QStringLiteral("Regime: --"));
    QCOMPARE(ui::factor(bar)->text(), QString());
    QCOMPARE(ui::date(bar)->text(), QStringLiteral("--"));

    bar.update_data(parse_fixture(QStringLiteral("{}")));
    QCOMPARE(ui::price(bar)->text(), QStringLiteral("$0"));
    // A missing trend reads "--", which is not "UP", so it gets the down arrow and the red of the
    // other case.
    QCOMPARE(ui::trend(bar)->text(), QStringLiteral(u"\u25bc --"));
    QCOMPARE(ui::trend(bar)->styleSheet(), trend_style(theme().C_RED));
    QCOMPARE(ui::target(bar)->text(), QStringLiteral("Target: $0"));
    QCOMPARE(ui::div(bar)->text(), QStringLiteral("Div: 0.00%"));
    QCOMPARE(ui::div(bar)->styleSheet(), div_style(theme().C_DIM));
    QCOMPARE(ui::sigma(bar)->text(), QStringLiteral("sigma: 0.00"));
    QCOMPARE(ui::regime(bar)->text(), QStringLiteral("Regime: --"));
    QCOMPARE(ui::factor(bar)->text(), QString());
    QCOMPARE(ui::date(bar)->text(), QStringLiteral("[--]"));

    // No factor, no empty box in its place; a factor brings it back, and it goes with the factor.
    bar.show();
    // isVisible() is false for any child of a window that is not shown, so the bar has to be up
    // before a hidden factor box means anything. The date label next to it is the counter-check.
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QVERIFY(!ui::factor(bar)->isVisible());
    QVERIFY(ui::date(bar)->isVisible());
    bar.update_data(parse_fixture(QStringLiteral(R"({"factor": "factor_support"})")));
    QCOMPARE(ui::factor(bar)->text(), QStringLiteral("Rebound at support"));
    QVERIFY(ui::factor(bar)->isVisible());
    bar.update_data(parse_fixture(QStringLiteral(R"({"factor": ""})")));
    QVERIFY(!ui::factor(bar)->isVisible());
}

void TestInfoBar::layout()
{
    InfoBar bar;
    QCOMPARE(bar.styleSheet(), panel_style(theme().C_BLUE, 4));
    auto *row = dynamic_cast<WrapRow *>(bar.layout());
    QVERIFY(row);
    QCOMPARE(row->contentsMargins(), QMargins(14, 10, 14, 10));
    // No spacing from the layout itself: the gaps are separate items of 20, 14 and 16 px, and the
    // walk below finds them in their places.
    QCOMPARE(row->spacing(), 0);

    // Labels by object name, fixed spacings by width, the stretch as 0 with a stretch factor.
    const QList<QLabel *> labels{ui::price(bar), ui::trend(bar),  ui::target(bar), ui::div(bar),
                                 ui::sigma(bar), ui::regime(bar), ui::factor(bar), ui::date(bar)};
    const QStringList expected{
        QStringLiteral("price"),   QStringLiteral("20"),     QStringLiteral("trend"),  QStringLiteral("20"),
        QStringLiteral("target"),  QStringLiteral("14"),     QStringLiteral("div"),    QStringLiteral("14"),
        QStringLiteral("sigma"),   QStringLiteral("14"),     QStringLiteral("regime"), QStringLiteral("14"),
        QStringLiteral("stretch"), QStringLiteral("factor"), QStringLiteral("16"),     QStringLiteral("date")};
    QStringList found;
    // Flattens the row into names and numbers, so that one comparison covers the order of the
    // labels, the width of each gap and the place of the stretch. A failure then points at the
    // first item that differs.
    for (int i = 0; i < row->count(); ++i) {
        QLayoutItem *item = row->itemAt(i);
        if (QWidget *w = item->widget()) {
            found << w->objectName();
        } else if (QSpacerItem *spacer = item->spacerItem()) {
            if (spacer->expandingDirections() & Qt::Horizontal)
                found << QStringLiteral("stretch");
            else
                found << QString::number(spacer->sizeHint().width());
        }
    }
    QCOMPARE(found, expected);

    // Point sizes in the order of the labels list above: price 20, trend 14, the four middle
    // figures 10, factor and date 9.
    const QList<int> sizes{20, 14, 10, 10, 10, 10, 9, 9};
    for (int i = 0; i < labels.size(); ++i) {
        QCOMPARE(labels[i]->font().pointSize(), sizes[i]);
        // Plain text keeps Qt from guessing at rich text, so tags that come with a record are
        // shown as characters. trend_data has a row for this.
        QCOMPARE(labels[i]->textFormat(), Qt::PlainText);
    }
    QVERIFY(ui::price(bar)->font().bold());
    QVERIFY(ui::trend(bar)->font().bold());
    QVERIFY(!ui::target(bar)->font().bold());
}

void TestInfoBar::numbers_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("div");
    QTest::addColumn<QString>("sigma");

    // Prices round to whole dollars with a comma at each three digits, the other two figures to
    // two decimals. 1234567.5 lies halfway and goes to the even neighbour, 1,234,568.
    QTest::newRow("grouping") << QStringLiteral(R"({"current_price": 97000, "target_price": 1234567.5,
        "divergence_pct": -3.456, "reg_sigma": 1.5})")
                              << "$97,000"
                              << "Target: $1,234,568"
                              << "Div: -3.46%"
                              << "sigma: 1.50";
    // Exact halves go to the even digit: 1234566.5 gives 1,234,566, 2.5 gives 2 and 0.125 gives
    // 0.12. 0.135 is no tie, because the nearest double lies slightly above it, so it gives 0.14.
    // Rounding halves up would fail the first three.
    QTest::newRow("ties to even") << QStringLiteral(R"({"current_price": 1234566.5, "target_price": 2.5,
        "divergence_pct": 0.125, "reg_sigma": 0.135})")
                                  << "$1,234,566"
                                  << "Target: $2"
                                  << "Div: 0.12%"
                                  << "sigma: 0.14";
    // The minus sign stands after the dollar sign and survives rounding to zero: -0.5 becomes
    // "-0", and -0.125 goes to the even -0.12.
    QTest::newRow("negative") << QStringLiteral(R"({"current_price": -1234, "target_price": -0.5,
        "divergence_pct": -0.125, "reg_sigma": -2})")
                              << "$-1,234"
                              << "Target: $-0"
                              << "Div: -0.12%"
                              << "sigma: -2.00";
    // The parser takes the bare words NaN and Infinity, which strict JSON has no place for, and
    // the bar prints them in lower case instead of falling back to a default.
    QTest::newRow("non-finite") << QStringLiteral(R"({"current_price": NaN, "target_price": -Infinity,
        "divergence_pct": Infinity, "reg_sigma": NaN})")
                                << "$nan"
                                << "Target: $-inf"
                                << "Div: inf%"
                                << "sigma: nan";
    // 1e21 is beyond the range of a 64-bit integer yet exact as a double, so all its digits must
    // come out, grouped. Formatting by way of an integer would fail here.
    QTest::newRow("huge") << QStringLiteral(R"({"current_price": 1e21, "target_price": 0,
        "divergence_pct": 0, "reg_sigma": 0})")
                          << "$1,000,000,000,000,000,000,000"
                          << "Target: $0"
                          << "Div: 0.00%"
                          << "sigma: 0.00";
}

void TestInfoBar::numbers()
{
    QFETCH(QString, json);
    QFETCH(QString, price);
    QFETCH(QString, target);
    QFETCH(QString, div);
    QFETCH(QString, sigma);
    InfoBar bar;
    bar.update_data(parse_fixture(json));
    QCOMPARE(ui::price(bar)->text(), price);
    QCOMPARE(ui::target(bar)->text(), target);
    QCOMPARE(ui::div(bar)->text(), div);
    QCOMPARE(ui::sigma(bar)->text(), sigma);
}

// The match is exact and case-sensitive: "UP" alone gets the up arrow and green, while "up" and
// "<b>UP</b>" fall to the down arrow and red with their text unchanged.
void TestInfoBar::trend_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("color");
    QTest::newRow("UP") << QStringLiteral(R"({"trend": "UP"})") << QStringLiteral(u"\u25b2 UP") << theme().C_GREEN;
    QTest::newRow("up lower case") << QStringLiteral(R"({"trend": "up"})") << QStringLiteral(u"\u25bc up")
                                   << theme().C_RED;
    QTest::newRow("DOWN") << QStringLiteral(R"({"trend": "DOWN"})") << QStringLiteral(u"\u25bc DOWN") << theme().C_RED;
    QTest::newRow("markup stays text") << QStringLiteral(R"({"trend": "<b>UP</b>"})")
                                       << QStringLiteral(u"\u25bc <b>UP</b>") << theme().C_RED;
}

void TestInfoBar::trend()
{
    QFETCH(QString, json);
    QFETCH(QString, text);
    QFETCH(QString, color);
    InfoBar bar;
    bar.update_data(parse_fixture(json));
    QCOMPARE(ui::trend(bar)->text(), text);
    QCOMPARE(ui::trend(bar)->styleSheet(), trend_style(color));
}

// Feeds one bar two records in turn. A squeeze adds its suffix and turns the divergence yellow;
// the second record names just the divergence, so suffix, colour, regime and date must all go back
// to their defaults.
void TestInfoBar::squeeze_colour_comes_and_goes()
{
    InfoBar bar;
    bar.update_data(parse_fixture(QStringLiteral(R"({"divergence_pct": -3.456, "is_squeeze": true,
        "market_regime": "Range", "date": "2024-05-01"})")));
    QCOMPARE(ui::div(bar)->text(), QStringLiteral("Div: -3.46%  [SQUEEZE]"));
    QCOMPARE(ui::div(bar)->styleSheet(), div_style(theme().C_YELLOW));
    QCOMPARE(ui::regime(bar)->text(), QStringLiteral("Regime: Range"));
    QCOMPARE(ui::date(bar)->text(), QStringLiteral("[2024-05-01]"));

    // Nothing of the first record survives the second.
    bar.update_data(parse_fixture(QStringLiteral(R"({"divergence_pct": 1})")));
    QCOMPARE(ui::div(bar)->text(), QStringLiteral("Div: 1.00%"));
    QCOMPARE(ui::div(bar)->styleSheet(), div_style(theme().C_DIM));
    QCOMPARE(ui::regime(bar)->text(), QStringLiteral("Regime: --"));
    QCOMPARE(ui::date(bar)->text(), QStringLiteral("[--]"));
}

// Pins the table by position as well as by content: the keys are compared index by index, so a new
// or moved row has to be entered here too.
void TestInfoBar::factor_table_phrases()
{
    const QStringList keys{
        QStringLiteral("factor_autonomous"),  QStringLiteral("factor_break_down"),   QStringLiteral("factor_break_up"),
        QStringLiteral("factor_adj_upper"),   QStringLiteral("factor_bounce_lower"), QStringLiteral("factor_news_pos"),
        QStringLiteral("factor_news_neg"),    QStringLiteral("factor_resistance"),   QStringLiteral("factor_support"),
        QStringLiteral("factor_momentum_up"), QStringLiteral("factor_momentum_down")};
    QCOMPARE(FACTOR_MAP.size(), std::size_t(11));
    for (std::size_t i = 0; i < FACTOR_MAP.size(); ++i)
        QCOMPARE(FACTOR_MAP[i].key, keys[int(i)]);
    // ASCII parentheses and signs, Greek small sigma.
    QCOMPARE(FACTOR_MAP[3].phrase, QStringLiteral(u"トレンドチャネル上限(+2σ)からの調整"));
    // Spells out the code points of "(+2σ)", because a full-width parenthesis or another sigma
    // looks nearly the same in an editor but would stop the phrase from matching.
    QVERIFY(FACTOR_MAP[3].phrase.contains(QString::fromUtf16(u"\u0028\u002b2\u03c3\u0029")));
    QVERIFY(FACTOR_MAP[4].phrase.contains(QString::fromUtf16(u"\u0028\u002d2\u03c3\u0029")));
    QCOMPARE(FACTOR_MAP[4].phrase, QStringLiteral(u"トレンドチャネル下限(-2σ)からの反発"));
    // U+FF08 and U+FF09 are the full-width parentheses; a phrase that held them would not match a
    // factor written with ASCII ones.
    for (const FactorPhrase &row : FACTOR_MAP)
        QVERIFY2(!row.phrase.contains(QChar(0xff08)) && !row.phrase.contains(QChar(0xff09)), qPrintable(row.phrase));
    // A phrase maps to its key: the key is what gets looked up.
    QCOMPARE(tr_factor(FACTOR_MAP[0].phrase), QStringLiteral("factor_autonomous"));
}

// Longer than any real factor: read only as far as it could be shown, and marked as cut.
void TestInfoBar::huge_factor_read_in_part()
{
    // A phrase of 15 units and a slash, 300,000 times, makes 4.8 million UTF-16 units. Translated
    // whole it would come to over 6 million, against the bound of 8192 below.
    QString huge;
    for (int i = 0; i < 300000; ++i)
        huge += SUPPORT + QLatin1Char('/');
    const QString shown = tr_factor(huge);
    QVERIFY(shown.startsWith(QStringLiteral("Rebound at support / Rebound at support")));
    QVERIFY(shown.endsWith(QStringLiteral(" \u2026")));
    QVERIFY2(shown.size() < 8192, qPrintable(QString::number(shown.size())));
    // A factor of usual length is read whole.
    QVERIFY(!tr_factor(SUPPORT + QLatin1Char('/') + SUPPORT).endsWith(QChar(0x2026)));
}

void TestInfoBar::elided_between_words_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("room_for");  // the widest text that must fit
    QTest::addColumn<QString>("shown");
    const QString dots = QStringLiteral("\u2026");
    const QString line = QStringLiteral("Download failed: 127.0.0.1 refused the connection");
    QTest::newRow("fits") << line << line << line;
    QTest::newRow("cut after a word") << line << QStringLiteral("Download failed: 127.0.0.1 refu")
                                      << QStringLiteral("Download failed: 127.0.0.1") + dots;
    QTest::newRow("one word left") << line << QStringLiteral("Download fai") << QStringLiteral("Download") + dots;
    // Ideographs may break between any two.
    QTest::newRow("ideographs") << QStringLiteral(u"接続が拒否されました") << QStringLiteral(u"接続が拒")
                                << QStringLiteral(u"接続が") + dots;
}

// Text that does not fit is cut where a line could break, never inside a word.
void TestInfoBar::elided_between_words()
{
    QFETCH(QString, text);
    QFETCH(QString, room_for);
    QFETCH(QString, shown);
    const QFontMetrics metrics(QApplication::font());
    // The room is measured with the same metrics the function is given; a different font on either
    // side would move the cut.
    QCOMPARE(elide_between_words(text, metrics, metrics.horizontalAdvance(room_for)), shown);
}

// The rows trace what tr_factor does: split at "/", trim each piece, drop the empty ones, turn a
// listed phrase into its key, look the key up, and join with " / ". A piece found nowhere comes
// out as it went in.
void TestInfoBar::tr_factor_pieces_data()
{
    QTest::addColumn<QString>("factor");
    QTest::addColumn<QString>("shown");
    const QString support = QStringLiteral("Rebound at support");
    const QString momentum = QStringLiteral("Strong upward momentum");

    QTest::newRow("two phrases with blanks") << (QStringLiteral(" ") + SUPPORT + QStringLiteral(" /  ") + MOMENTUM_UP)
                                             << support + QStringLiteral(" / ") + momentum;
    QTest::newRow("empty piece dropped") << SUPPORT + QStringLiteral("//") + MOMENTUM_UP
                                         << support + QStringLiteral(" / ") + momentum;
    QTest::newRow("ideographic spaces trimmed")
        << QStringLiteral(u"\u3000") + SUPPORT + QStringLiteral(u"\u3000\t") << support;
    // Nothing is left after trimming, so the result is empty, not a string of separators; the bar
    // hides the factor box for an empty text.
    QTest::newRow("only slashes and blanks") << QStringLiteral(u" / /\u3000/ ") << QString();
    // U+FF0F is not the separator. The text stays one piece, and as a whole it matches no phrase,
    // so neither half is translated.
    QTest::newRow("full-width solidus does not split")
        << SUPPORT + QStringLiteral(u"\uff0f") + MOMENTUM_UP << SUPPORT + QStringLiteral(u"\uff0f") + MOMENTUM_UP;
    QTest::newRow("full-width parentheses do not match")
        << QStringLiteral(u"下値支持線（サポート）での反発") << QStringLiteral(u"下値支持線（サポート）での反発");
    QTest::newRow("unlisted phrase is its own key")
        << QStringLiteral(u"未知の要因 / ") + SUPPORT << QStringLiteral(u"未知の要因 / ") + support;
    QTest::newRow("a catalogue key is translated") << QStringLiteral("factor_momentum_up") << momentum;
    QTest::newRow("braces untouched") << QStringLiteral(u"主要ニュース(好材料)の影響")
                                      << QStringLiteral("News {name} {{x}}");
}

void TestInfoBar::tr_factor_pieces()
{
    QFETCH(QString, factor);
    QFETCH(QString, shown);
    QCOMPARE(tr_factor(factor), shown);

    // The bar shows the same text (all rows here are short).
    InfoBar bar;
    bar.update_data(record_with_factor(factor));
    QCOMPARE(ui::factor(bar)->text(), shown);
}

// The limit counts code points of the translated text, not of the key. The three dots come on top
// of the 72 and are ASCII, unlike the single "…" used when a label is too narrow on screen.
void TestInfoBar::factor_cut_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("shown");
    QTest::newRow("72 code points shown whole") << "long72" << EMOJI + QString(71, QLatin1Char('a'));
    QTest::newRow("73 code points cut to 72 and dots")
        << "long73" << EMOJI + QString(71, QLatin1Char('a')) + QStringLiteral("...");
    QTest::newRow("a pair at the cut stays whole")
        << "pair_at_72" << QString(71, QLatin1Char('a')) + EMOJI + QStringLiteral("...");
}

void TestInfoBar::factor_cut()
{
    QFETCH(QString, key);
    QFETCH(QString, shown);
    InfoBar bar;
    bar.update_data(record_with_factor(key));
    QCOMPARE(ui::factor(bar)->text(), shown);
}

// A member of the wrong type counts as missing and is not converted: the string "97000" gives $0,
// and the string "true" is no squeeze, so the divergence stays dim and has no suffix.
void TestInfoBar::wrong_member_types_show_defaults()
{
    InfoBar bar;
    bar.update_data(parse_fixture(QStringLiteral(R"({"current_price": "97000", "target_price": null,
        "trend": 1, "divergence_pct": [1], "reg_sigma": {}, "market_regime": false, "factor": 3,
        "date": null, "is_squeeze": "true"})")));
    QCOMPARE(ui::price(bar)->text(), QStringLiteral("$0"));
    QCOMPARE(ui::target(bar)->text(), QStringLiteral("Target: $0"));
    QCOMPARE(ui::trend(bar)->text(), QStringLiteral(u"\u25bc --"));
    QCOMPARE(ui::div(bar)->text(), QStringLiteral("Div: 0.00%"));
    QCOMPARE(ui::div(bar)->styleSheet(), div_style(theme().C_DIM));
    QCOMPARE(ui::sigma(bar)->text(), QStringLiteral("sigma: 0.00"));
    QCOMPARE(ui::regime(bar)->text(), QStringLiteral("Regime: --"));
    QCOMPARE(ui::factor(bar)->text(), QString());
    QCOMPARE(ui::date(bar)->text(), QStringLiteral("[--]"));

    // Not an object at all.
    bar.update_data(parse_fixture(QStringLiteral("[1, 2]")));
    QCOMPARE(ui::price(bar)->text(), QStringLiteral("$0"));
    // A default-made JsonRef refers to no value at all, which update_data must take like an empty
    // record.
    bar.update_data(JsonRef());
    QCOMPARE(ui::date(bar)->text(), QStringLiteral("[--]"));
}

// The window must not grow past the screen because of a long factor text: the factor label gives
// way and the whole text stays in the label.
void TestInfoBar::long_factor_does_not_widen_the_bar()
{
    InfoBar bar;
    bar.update_data(record_with_factor(QString()));
    // The baseline is a bar with an empty factor. Against it, a factor of 72 wide letters, the
    // longest text shown without dots, may add no more than the label's own minimum width.
    const int empty_width = bar.minimumSizeHint().width();
    bar.update_data(record_with_factor(QString(72, QLatin1Char('W'))));
    QCOMPARE(ui::factor(bar)->text(), QString(72, QLatin1Char('W')));
    QVERIFY2(bar.minimumSizeHint().width() <= empty_width + ui::factor(bar)->minimumWidth(),
             qPrintable(QStringLiteral("%1 > %2").arg(bar.minimumSizeHint().width()).arg(empty_width)));
}

// Narrowing the bar, the factor text gives way first, then the regime, and only then does the row
// wrap; no figure is ever cut, and each cut outside text says so with "…" and a tooltip.
void TestInfoBar::row_gives_way_before_cutting()
{
    InfoBar bar;
    bar.update_data(parse_fixture(QStringLiteral(
        R"({"current_price": 71554, "target_price": 80000.4, "trend": "DOWN", "divergence_pct": -3.2,
            "is_squeeze": true, "reg_sigma": 1.5, "market_regime": "Trending strongly",
            "factor": "factor_support/factor_momentum_up", "date": "2026-12-17"})")));
    auto *row = dynamic_cast<WrapRow *>(bar.layout());
    QVERIFY(row);
    // The narrowest width at which the row still stands on one line. The checks below pin it from
    // both sides: one line at this width, two at one pixel less.
    const int one_line = row->one_line_width();
    QCOMPARE(row->line_count(bar.sizeHint().width()), 1);
    QCOMPARE(row->line_count(one_line), 1);
    QCOMPARE(row->line_count(one_line - 1), 2);
    QVERIFY(bar.minimumSizeHint().width() < one_line);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));

    const QList<ElidedLabel *> figures{ui::price(bar), ui::trend(bar), ui::target(bar),
                                       ui::div(bar),   ui::sigma(bar), ui::date(bar)};
    int lines = 1;
    // Walks from 40 px above the preferred width down to the minimum in 9 px steps, so the stages
    // of giving way are all met in one pass. The number of lines may grow on the way but not fall
    // back.
    for (int width = bar.sizeHint().width() + 40; width >= bar.minimumSizeHint().width(); width -= 9) {
        bar.resize(width, bar.heightForWidth(width));
        // Lays the row out at once; without it the label sizes read below could still be those of
        // the previous width.
        bar.layout()->activate();
        const QString at = QStringLiteral(" at %1 px").arg(width);
        const int now = row->line_count(bar.contentsRect().width());
        QVERIFY2(now >= lines, qPrintable(at));
        lines = now;
        for (ElidedLabel *label : figures) {
            QVERIFY2(label->contentsRect().width() >= label->fontMetrics().horizontalAdvance(label->text()),
                     qPrintable(label->text() + at));
            QCOMPARE(label->shown_text(), label->text());
            QVERIFY2(bar.contentsRect().contains(label->geometry()), qPrintable(label->text() + at));
        }
        for (ElidedLabel *label : {ui::regime(bar), ui::factor(bar)}) {
            // The two texts that may be cut. shown_text() is what is painted and text() stays
            // whole, so a difference between them means a cut, which must end in the ellipsis and
            // bring a tooltip.
            if (label->shown_text() != label->text()) {
                QVERIFY2(label->shown_text().endsWith(QChar(0x2026)), qPrintable(label->shown_text() + at));
                QVERIFY(!label->toolTip().isEmpty());
            }
        }
        // On one line, the regime is cut only once the factor text is as narrow as it goes; on more,
        // only where it is wider than a whole line.
        if (ui::regime(bar)->shown_text() != ui::regime(bar)->text() && now == 1)
            QCOMPARE(ui::factor(bar)->width(), ui::factor(bar)->minimumSizeHint().width());
        if (ui::regime(bar)->shown_text() != ui::regime(bar)->text() && now > 1)
            QVERIFY(ui::regime(bar)->sizeHint().width() > bar.contentsRect().width() - 28);
    }
    // Makes sure the walk really got as far as three lines; otherwise the checks for a wrapped row
    // might have had little to test.
    QVERIFY2(lines >= 3, qPrintable(QString::number(lines)));
}

// The tooltip holds the whole factor text only up to a bound, in lines that fit a screen.
void TestInfoBar::huge_factor_tooltip_bounded()
{
    // Two limits apply to the same 65,536 letters: the label takes 72 and three dots, the tooltip
    // takes SHOWN_TIP_MAX letters and an ellipsis, broken after SHOWN_TIP_LINE letters. Removing
    // the line breaks lets the total be compared in one go.
    InfoBar bar;
    bar.update_data(record_with_factor(QString(65536, QLatin1Char('W'))));
    QCOMPARE(ui::factor(bar)->text(), QString(72, QLatin1Char('W')) + QStringLiteral("..."));
    const QString tip = test::tip_text(ui::factor(bar)->toolTip());
    QVERIFY(tip.startsWith(QString(SHOWN_TIP_LINE, QLatin1Char('W')) + QLatin1Char('\n')));
    QCOMPARE(QString(tip).remove(QLatin1Char('\n')), QString(SHOWN_TIP_MAX, QLatin1Char('W')) + QChar(0x2026));
}

void TestInfoBar::factor_cut_on_screen_data()
{
    // There are two separate cuts: by length, made in the label's text, and by width, made on
    // screen. The last row has just the first, so the label paints all of its text and yet needs a
    // tooltip with the uncut phrase.
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("narrowed");  // too narrow for the text at that width
    QTest::addColumn<QString>("tip");
    const QString support = QStringLiteral("Rebound at support");
    QTest::newRow("fits: whole, no tooltip") << "factor_support" << 1400 << false << QString();
    QTest::newRow("narrow: elided, whole text as tooltip") << "factor_support" << 0 << true << support;
    QTest::newRow("cut at 72 but fits: the uncut text as tooltip")
        << "long73" << 1800 << false << EMOJI + QString(72, QLatin1Char('a'));
}

void TestInfoBar::factor_cut_on_screen()
{
    QFETCH(QString, key);
    QFETCH(int, width);
    QFETCH(bool, narrowed);
    QFETCH(QString, tip);
    InfoBar bar;
    bar.update_data(record_with_factor(key));
    const QString text = ui::factor(bar)->text();
    // 0: as narrow as the bar lets the label become on one line (the row's width and the frame's).
    bar.ensurePolished();
    const int frame = bar.width() - bar.contentsRect().width();
    bar.resize(width > 0 ? width : static_cast<WrapRow *>(bar.layout())->one_line_width() + frame,
               bar.sizeHint().height());
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));

    QCOMPARE(ui::factor(bar)->text(), text);  // screen readers and callers still get the whole text
    const QString shown = ui::factor(bar)->shown_text();
    QCOMPARE(shown != text, narrowed);
    if (narrowed) {
        QVERIFY(shown.endsWith(QChar(0x2026)));
        // Without its final ellipsis, the painted text must be a true beginning of the whole one,
        // so eliding leaves out the end and changes nothing before it.
        QVERIFY(text.startsWith(shown.chopped(1)));
        QVERIFY(ui::factor(bar)->fontMetrics().horizontalAdvance(shown) <= ui::factor(bar)->contentsRect().width());
    }
    QCOMPARE(test::tip_text(ui::factor(bar)->toolTip()), tip);

    // Widened to fit, the tooltip goes with the cut.
    if (narrowed) {
        bar.resize(1400, bar.height());
        // Retries for a while, because the new width may reach the label through the event loop
        // and not at once.
        QTRY_COMPARE(ui::factor(bar)->shown_text(), text);
        QCOMPARE(ui::factor(bar)->toolTip(), QString());
    }
}

void TestInfoBar::same_texts_in_a_decimal_comma_locale_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QStringList>("texts");
    // Fifteen closes, enough for the chart to draw a trend, so its description also holds a
    // fraction, the R² of 0.96, where a decimal comma would show.
    const QString closes =
        QStringLiteral("[100, 102, 101, 103, 105, 104, 106, 108, 107, 109, 111, 110, 112, 114, 113]");
    QTest::newRow("fractions and groups")
        << QStringLiteral(R"({"current_price": 97123.37, "target_price": 1234566.5, "divergence_pct": 1.5,
            "reg_sigma": 0.8, "trend": "UP", "date": "2024-05-01", "resistance": 120, "support": 0,
            "price_history": {"close": %1}})")
               .arg(closes)
        << QStringList{QStringLiteral("$97,123"),
                       QStringLiteral("Target: $1,234,566"),
                       QStringLiteral("Div: 1.50%"),
                       QStringLiteral("sigma: 0.80"),
                       QStringLiteral(u"History; Trend (w=15, R\u00b2=0.96); Res  $120; Sup  $0"),
                       QStringLiteral("2024-05-01  |  Price $97,123  |  Trend UP")};
    // Ties and signs again, now through the chart and status texts as well: 1234567.5 gives
    // $1,234,568, -0.5 gives $-0 and -1234.5 gives $-1,234. The record has no date or trend, so
    // the status shows "--" for both.
    QTest::newRow("negatives and ties")
        << QStringLiteral(R"({"current_price": -1234.5, "target_price": 2.5, "divergence_pct": -0.125,
            "reg_sigma": 0.135, "resistance": 1234567.5, "support": -0.5, "price_history": {"close": %1}})")
               .arg(closes)
        << QStringList{QStringLiteral("$-1,234"),
                       QStringLiteral("Target: $2"),
                       QStringLiteral("Div: -0.12%"),
                       QStringLiteral("sigma: 0.14"),
                       QStringLiteral(u"History; Trend (w=15, R\u00b2=0.96); Res  $1,234,568; Sup  $-0"),
                       QStringLiteral("--  |  Price $-1,234  |  Trend --")};
}

// QApplication takes LC_NUMERIC from the desktop, so the texts are made in the C locale and again
// in a decimal-comma one, in the same process.
void TestInfoBar::same_texts_in_a_decimal_comma_locale()
{
    QFETCH(QString, json);
    QFETCH(QStringList, texts);
    const JsonRef rec = parse_fixture(json);
    // With a null name, setlocale only reports the current locale. The returned buffer may be
    // overwritten by the next call, so the name is copied into a byte array here.
    const QByteArray process_locale = std::setlocale(LC_ALL, nullptr);

    QVERIFY(std::setlocale(LC_ALL, "C"));
    const QStringList in_c = shown_texts(rec);
    // Returns null and leaves the locale as it was if the C library cannot load it. In that case
    // the second set of texts is not made.
    const bool comma_loaded = std::setlocale(LC_ALL, COMMA_LOCALE) != nullptr;
    const QByteArray point = std::localeconv()->decimal_point;
    const QStringList in_comma = comma_loaded ? shown_texts(rec) : QStringList();
    // Restored before the first comparison, because a failing QCOMPARE returns from the function
    // at once and would leave the later tests running in the changed locale.
    std::setlocale(LC_ALL, process_locale.constData());

    // Stands before the skip below, so the texts in the C locale are checked even on a machine
    // without the comma locale.
    QCOMPARE(in_c, texts);
    if (!comma_loaded) {
        // The locale run must not pass by skipping what it is there for.
        if (qgetenv("LC_ALL") == COMMA_LOCALE)
            QFAIL("LC_ALL asks for de_DE.UTF-8 but the C library cannot load it (LOCPATH?)");
        QSKIP("locale de_DE.UTF-8 is not installed here; scripts/test.sh builds it with localedef and runs "
              "the suite under it");
    }
    // Proves that the second run really had a decimal comma; a locale that loaded but kept the
    // point would make the last comparison meaningless.
    QCOMPARE(point, QByteArray(","));
    QCOMPARE(in_comma, texts);
}

// Expands to a main() that makes the QApplication and runs the slots moc found in the class, so
// the two defined after it run as well.
QTEST_MAIN(TestInfoBar)
void TestInfoBar::factor_box_like_the_others_data()
{
    QTest::addColumn<QString>("factor");
    QTest::newRow("one phrase") << QStringLiteral("factor_support");
    QTest::newRow("two phrases") << QStringLiteral("factor_support/factor_momentum_up");
    QTest::newRow("outside text") << QStringLiteral("Wide WW text");
}

// Uncut, the factor box is painted exactly as a plain label of the bar with the same text: the
// same space between its border and the text on either side.
void TestInfoBar::factor_box_like_the_others()
{
    QFETCH(QString, factor);
    InfoBar bar;
    bar.update_data(record_with_factor(factor));
    // The reference label has the factor box's text, point size and colour. As a child of the bar
    // it comes under the same style sheet, and it is deleted with the bar.
    QLabel *plain = lbl(ui::factor(bar)->text(), 9, false, theme().C_DIM);
    plain->setParent(&bar);
    bar.resize(1600, bar.sizeHint().height());
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    // The reference is not an item of the row, so no layout sizes it. It takes the box's size
    // here, without which the two images could not be equal.
    plain->resize(ui::factor(bar)->size());
    plain->show();

    QCOMPARE(ui::factor(bar)->shown_text(), ui::factor(bar)->text());
    // The first check rules out a cut text, this one any extra or missing width; the images then
    // have to agree pixel for pixel, which covers border and padding too.
    QCOMPARE(ui::factor(bar)->width(), plain->sizeHint().width());
    QVERIFY(ui::factor(bar)->grab().toImage() == plain->grab().toImage());
}

#include "tst_infobar.moc"
