/*
 * Checks the accent table, the style texts, the fonts and the chart colours of the theme, partly
 * against exact values and partly by measuring how far apart two colours are. The tests share
 * state across the program: set_locales and set_lang steer the names and font lists, and
 * init_theme replaces what theme() returns. Language and catalogue are put back after every row,
 * while a test that changes the shared theme sets the default accent again itself. make_theme
 * returns a separate value, so most rows can try an accent without touching the shared one.
 */
#include "core/i18n.h"
#include "kit/theme.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <array>
#include <cmath>
#include <memory>

using namespace vantrel;

using Accents = std::vector<std::pair<QString, QString>>;
// The alias is needed as well as the macro: the comma inside the pair would otherwise split the
// macro's argument in two.
Q_DECLARE_METATYPE(Accents)

namespace {

double linear(double channel)
{
    // Near black the curve is a straight line; the power law takes over above the threshold.
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

// WCAG 2 relative luminance and contrast ratio.
double luminance(const QColor &c)
{
    // The weights add up to 1, so black gives 0 and white gives 1.
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

// The lighter colour goes on top, so the order of the arguments does not matter and the result is
// never below 1.
double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    // The 0.05 also keeps black from dividing by zero: white on black is 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// CIE L*a*b* under D65, for a distance that follows how different two colours look.
std::array<double, 3> lab(const QColor &c)
{
    const double r = linear(c.redF()), g = linear(c.greenF()), b = linear(c.blueF());
    // Dividing by the white point brings white to 1 on each axis, here (0.4124 + 0.3576 + 0.1805)
    // / 0.95047. White then ends at L 100 with a and b near 0.
    const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
    // A cube root, with a straight line near black where the root would be too steep. The two meet
    // at 216 / 24389: the root is 6 / 29 there, and the line gives (8 + 16) / 116, which is the
    // same.
    const auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
    return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

// CIE76 colour difference: about 2 is the smallest a viewer notices; lines told apart at a
// glance need far more.
double delta_e(const QColor &a, const QColor &b)
{
    // The straight-line distance in Lab. Alpha plays no part in it, since lab reads only red,
    // green and blue.
    const std::array<double, 3> p = lab(a), q = lab(b);
    return std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
}

// The smallest delta_e allowed between the actual layer and the other chart colours. The last
// check of that test also needs a known poor pair to stay below it.
constexpr double APART = 40;

}  // namespace

class TestTheme final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void accent_table_data();
    void accent_table();
    void accent_enters_styles_only_as_a_colour_data();
    void accent_enters_styles_only_as_a_colour();
    void init_theme_builds_styles();
    void data_colors_data();
    void data_colors();
    void lbl_defaults_and_options();
    void panel_and_rule();
    void fonts_fall_back_to_faces_that_exist_data();
    void fonts_fall_back_to_faces_that_exist();
    void rgba_data();
    void rgba();
    void actual_layer_stands_apart_data();
    void actual_layer_stands_apart();
};

// Qt Test calls this after every test row, also after a failed one, so a catalogue or language set
// in one row does not reach the next.
void TestTheme::cleanup()
{
    set_locales({});
    // The exact font lists expected further down put the Japanese faces first, so they rely on
    // this language being set.
    set_lang(QStringLiteral("ja"));
}

// Without a translation the key itself serves as the name. The other two rows make names collide,
// which must leave one entry per name.
void TestTheme::accent_table_data()
{
    QTest::addColumn<Catalogue>("catalogue");
    QTest::addColumn<Accents>("expected");
    QTest::newRow("no catalogue: keys in table order")
        << Catalogue{} << Accents{{"color_neon_blue", "#00b0ff"},    {"color_emerald_green", "#00c853"},
                                  {"color_cyber_purple", "#d500f9"}, {"color_solar_orange", "#ff6d00"},
                                  {"color_hot_pink", "#f50057"},     {"color_ice_cyan", "#00e5ff"},
                                  {"color_gold", "#ffd600"},         {"color_titanium_silver", "#90a4ae"}};
    // Rows one and six share one name, rows seven and eight another. Eight rows become six: the
    // first name keeps its first place but takes the ice cyan #00e5ff, the second ends with the
    // silver #90a4ae.
    Catalogue shared;
    shared[QStringLiteral("ja")] = {{QStringLiteral("color_neon_blue"), QStringLiteral("青")},
                                    {QStringLiteral("color_ice_cyan"), QStringLiteral("青")},
                                    {QStringLiteral("color_gold"), QStringLiteral("金")},
                                    {QStringLiteral("color_titanium_silver"), QStringLiteral("金")}};
    QTest::newRow("repeated names: first place, last colour") << shared
                                                              << Accents{{"青", "#00e5ff"},
                                                                         {"color_emerald_green", "#00c853"},
                                                                         {"color_cyber_purple", "#d500f9"},
                                                                         {"color_solar_orange", "#ff6d00"},
                                                                         {"color_hot_pink", "#f50057"},
                                                                         {"金", "#90a4ae"}};
    // Hot pink is given the text that emerald green falls back to for want of a translation. The
    // merged entry stays in emerald's place with the pink #f50057, and seven rows remain.
    Catalogue key_clash;
    // A translation equal to another row's key merges those rows as well.
    key_clash[QStringLiteral("ja")] = {{QStringLiteral("color_hot_pink"), QStringLiteral("color_emerald_green")}};
    QTest::newRow("translation equal to a key")
        << key_clash << Accents{{"color_neon_blue", "#00b0ff"},      {"color_emerald_green", "#f50057"},
                                {"color_cyber_purple", "#d500f9"},   {"color_solar_orange", "#ff6d00"},
                                {"color_ice_cyan", "#00e5ff"},       {"color_gold", "#ffd600"},
                                {"color_titanium_silver", "#90a4ae"}};
}

void TestTheme::accent_table()
{
    QFETCH(Catalogue, catalogue);
    QFETCH(Accents, expected);
    set_locales(catalogue);
    set_lang(QStringLiteral("ja"));
    Accents got;
    // The table is built from the catalogue and language set just above, so both have to be in
    // place before this call.
    for (const AccentColor &row : _build_accent_colors())
        got.emplace_back(row.name, row.color);
    QCOMPARE(got, expected);
}

void TestTheme::init_theme_builds_styles()
{
    // A value of its own first: making one leaves the program's theme alone.
    const Theme made = make_theme(QStringLiteral("#123456"));
    QCOMPARE(made.C_BLUE, QStringLiteral("#123456"));
    QCOMPARE(made.data.support, QStringLiteral("#123456"));
    // No test declared before this one calls init_theme, so this also shows that theme() starts
    // out with the default accent.
    QCOMPARE(theme().C_BLUE, DEFAULT_ACCENT);

    init_theme(QStringLiteral("orchid"));
    // The colour name is kept as text and not turned into hex digits. In the rules below, the
    // button's focus border of 2px comes with padding cut from 7px 20px to 5px 18px, so the button
    // keeps its size when it gets the focus.
    QCOMPARE(theme().C_BLUE, QStringLiteral("orchid"));
    // The fixed rule first, then the added states: muted while disabled, a ring while focused.
    QCOMPARE(theme().BTN_STYLE.split(u'\n'),
             QStringList({QStringLiteral("QPushButton { background: orchid; color: #000; border: none; "
                                         "border-radius: 4px; padding: 7px 20px; font-weight: bold; "
                                         "font-family: 'Segoe UI', 'Noto Sans', 'DejaVu Sans', 'Noto Sans CJK JP', "
                                         "'Noto Sans CJK SC', sans-serif; }"),
                          QStringLiteral("QPushButton:disabled { background: #2a2a2a; color: #64748b; }"),
                          QStringLiteral("QPushButton:focus { border: 2px solid #e8e8e8; padding: 5px 18px; }")}));
    // Here the focused border is as thick as the normal one, 1px, so only its colour changes and
    // the padding can stay.
    QCOMPARE(theme().INPUT_STYLE.split(u'\n'),
             QStringList({QStringLiteral("QLineEdit { background: #252525; color: #e8e8e8; border: 1px solid #2c2c2c; "
                                         "border-radius: 4px; padding: 5px 8px; font-family: "
                                         "'Courier New', 'DejaVu Sans Mono', 'Noto Sans Mono', 'Noto Sans Mono CJK "
                                         "JP', 'Noto Sans Mono CJK SC', monospace; "
                                         "font-size: 10px; }"),
                          QStringLiteral("QLineEdit:focus { border: 1px solid orchid; }")}));
    // The helper reads the shared theme, so it returns the accent set by init_theme above.
    QCOMPARE(focus_ring(QStringLiteral("QComboBox")), QStringLiteral("QComboBox:focus { border: 1px solid orchid; }"));
    QVERIFY(combo_popup_style().contains(QStringLiteral("QComboBox QAbstractItemView { outline: 0; }")));
    // The accent in use is none of the table's colours, and the table still has its eight rows
    // with the default first.
    QCOMPARE(theme().ACCENT_COLORS.size(), std::size_t(8));
    QCOMPARE(theme().ACCENT_COLORS.front().color, DEFAULT_ACCENT);
    // The theme outlives this test, and later ones compare against texts and colours made with the
    // default accent.
    init_theme(DEFAULT_ACCENT);
    QVERIFY(theme().BTN_STYLE.contains(QStringLiteral("background: #00b0ff;")));
}

// An accent is used exactly as written or not at all: a refused one is replaced by the default,
// never trimmed or repaired.
void TestTheme::accent_enters_styles_only_as_a_colour_data()
{
    QTest::addColumn<QString>("accent");
    QTest::addColumn<QString>("used");
    QTest::newRow("a table colour") << QStringLiteral("#d500f9") << QStringLiteral("#d500f9");
    // The capital letters stay as they are, so the text is checked but not rewritten.
    QTest::newRow("a colour of none of the rows") << QStringLiteral("#3399FF") << QStringLiteral("#3399FF");
    QTest::newRow("a colour name") << QStringLiteral("orchid") << QStringLiteral("orchid");
    // The accent is pasted into style sheet text, where a semicolon would start a further
    // property, here one that opens a file.
    QTest::newRow("a rule after a colour")
        << QStringLiteral("#3399ff; background-image: url(/tmp/fifo)") << DEFAULT_ACCENT;
    // A closing brace would end the button's rule and let the rest apply to every QWidget.
    QTest::newRow("a closing brace") << QStringLiteral("#3399ff } QWidget { border-image: url(/dev/zero)")
                                     << DEFAULT_ACCENT;
    QTest::newRow("a name Qt does not know") << QStringLiteral("neonblue") << DEFAULT_ACCENT;
    // QColor itself can read three digits, so being readable by QColor is not enough. Of the hex
    // forms in these rows only six digits pass.
    QTest::newRow("three digits") << QStringLiteral("#39f") << DEFAULT_ACCENT;
    QTest::newRow("seven digits") << QStringLiteral("#3399ff0") << DEFAULT_ACCENT;
    // Style sheets know this notation, but brackets and commas are not let through.
    QTest::newRow("a function") << QStringLiteral("rgb(1,2,3)") << DEFAULT_ACCENT;
    // The blank is not stripped; the whole text is refused.
    QTest::newRow("blanks around") << QStringLiteral(" #3399ff") << DEFAULT_ACCENT;
    QTest::newRow("empty") << QString() << DEFAULT_ACCENT;
}

// A setting edited by hand reaches the style texts only when it is a colour.
void TestTheme::accent_enters_styles_only_as_a_colour()
{
    QFETCH(QString, accent);
    QFETCH(QString, used);
    const Theme t = make_theme(accent);
    QCOMPARE(t.C_BLUE, used);
    // The predicate must agree with make_theme: it is true exactly when the accent comes through
    // unchanged.
    QCOMPARE(accent_is_a_colour(accent), used == accent);
    // The semicolon directly after the colour shows that nothing else came in with it.
    QVERIFY(t.BTN_STYLE.startsWith(QStringLiteral("QPushButton { background: %1;").arg(used)));
    // The support line takes the accent, so it needs a colour that QColor can read for each of
    // these inputs.
    QVERIFY(QColor(t.data.support).isValid());
}

void TestTheme::data_colors_data()
{
    QTest::addColumn<QColor>("got");
    QTest::addColumn<QColor>("expected");
    // The support row below expects 00b0ff because the theme is made with the default accent.
    const Theme t = make_theme(DEFAULT_ACCENT);
    QTest::newRow("history line: text colour") << QColor(t.data.history) << QColor(0xe8, 0xe8, 0xe8);
    QTest::newRow("channel: yellow") << QColor(t.data.channel) << QColor(0xff, 0xd7, 0x40);
    // The fill goes in as it is, alpha included; 25 of 255 is about a tenth opaque.
    QTest::newRow("channel fill: yellow, alpha 25") << t.data.channel_fill << QColor(0xff, 0xd7, 0x40, 25);
    QTest::newRow("forecast: green") << QColor(t.data.forecast) << QColor(0x00, 0xe6, 0x76);
    QTest::newRow("50 % band: green, alpha 45") << t.data.band50_fill << QColor(0x00, 0xe6, 0x76, 45);
    QTest::newRow("90 % band: dark green, alpha 75") << t.data.band90_fill << QColor(0x00, 0x64, 0x00, 75);
    QTest::newRow("support: accent") << QColor(t.data.support) << QColor(0x00, 0xb0, 0xff);
    QTest::newRow("resistance: red") << QColor(t.data.resistance) << QColor(0xff, 0x17, 0x44);
    QTest::newRow("upward trend: green") << QColor(t.data.trend_up) << QColor(0x00, 0xe6, 0x76);
    QTest::newRow("other trend: red") << QColor(t.data.trend_down) << QColor(0xff, 0x17, 0x44);
    QTest::newRow("squeeze: yellow") << QColor(t.data.squeeze) << QColor(0xff, 0xd7, 0x40);
    // The same green as the 50 % band, but fully opaque: the expected colour has no alpha given,
    // which means 255.
    QTest::newRow("50 % held: the band's green") << t.data.held50 << QColor(0x00, 0xe6, 0x76);
}

void TestTheme::data_colors()
{
    QFETCH(QColor, got);
    QFETCH(QColor, expected);
    QCOMPARE(got, expected);
}

void TestTheme::lbl_defaults_and_options()
{
    // lbl is called without a parent, so the test owns the label and the smart pointer deletes it.
    // The tags in the text must show as typed and not be read as markup.
    const std::unique_ptr<QLabel> plain(lbl(QStringLiteral("<b>x</b>")));
    QCOMPARE(plain->text(), QStringLiteral("<b>x</b>"));
    QCOMPARE(plain->textFormat(), Qt::PlainText);
    // The families are set on the font and again in the style text checked below. Both have to
    // name the same list.
    QCOMPARE(plain->font().families(), font_families(theme().FONT_UI));
    QCOMPARE(plain->font().pointSize(), 10);
    QVERIFY(!plain->font().bold());
    QCOMPARE(plain->styleSheet(),
             QStringLiteral("color: #e8e8e8; background: transparent; "
                            "font-family: 'Segoe UI', 'Noto Sans', 'DejaVu Sans', 'Noto Sans CJK JP', 'Noto Sans CJK "
                            "SC', sans-serif; letter-spacing: 0.3px;"));

    // Size, weight and colour given explicitly, against the 10 points, normal weight and light
    // text colour of the plain label.
    const std::unique_ptr<QLabel> heading(lbl(QStringLiteral("t"), 14, true, theme().C_RED));
    QCOMPARE(heading->font().pointSize(), 14);
    QVERIFY(heading->font().bold());
    QVERIFY(heading->styleSheet().startsWith(QStringLiteral("color: #ff1744; ")));
}

void TestTheme::panel_and_rule()
{
    QCOMPARE(
        panel_style(),
        QStringLiteral("QFrame { background: #1e1e1e; border: 1px solid #2c2c2c; border-radius: 6px; padding: 4px; }"));
    // Only the border colour and the corner radius follow the arguments; background and padding
    // stay as in the default.
    QCOMPARE(
        panel_style(QStringLiteral("#00b0ff"), 4),
        QStringLiteral("QFrame { background: #1e1e1e; border: 1px solid #00b0ff; border-radius: 4px; padding: 4px; }"));
    const std::unique_ptr<QFrame> rule(hr());
    QCOMPARE(rule->frameShape(), QFrame::HLine);
    QCOMPARE(rule->styleSheet(), QStringLiteral("color: #2c2c2c;"));
}

void TestTheme::rgba_data()
{
    QTest::addColumn<QString>("hex");
    QTest::addColumn<int>("alpha");
    QTest::addColumn<QColor>("expected");
    // This row and the next are the two ends of the alpha range, where the colour channels must
    // still be kept.
    QTest::newRow("transparent") << theme().C_YELLOW << 0 << QColor(0xff, 0xd7, 0x40, 0);
    QTest::newRow("opaque") << theme().C_GREEN << 255 << QColor(0x00, 0xe6, 0x76, 255);
    QTest::newRow("band") << QStringLiteral("#006400") << 75 << QColor(0x00, 0x64, 0x00, 75);
}

void TestTheme::rgba()
{
    QFETCH(QString, hex);
    QFETCH(int, alpha);
    QFETCH(QColor, expected);
    const QColor got = _rgba(hex, alpha);
    // Compared as packed 8-bit values, so the four channels count and not the way each QColor
    // stores them.
    QCOMPARE(got.rgba(), expected.rgba());
}

void TestTheme::fonts_fall_back_to_faces_that_exist_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("family");
    QTest::addColumn<QStringList>("families");
    QTest::addColumn<QStringList>("installed");  // what the first available face must be, as the project installs them
    // The two orders differ only in which CJK face comes first. Many Han characters are shared by
    // both languages and drawn by the first face that has them, so the order decides their shapes.
    const QStringList ui_jp{"Segoe UI", "Noto Sans", "DejaVu Sans", "Noto Sans CJK JP", "Noto Sans CJK SC"};
    const QStringList ui_sc{"Segoe UI", "Noto Sans", "DejaVu Sans", "Noto Sans CJK SC", "Noto Sans CJK JP"};
    const QStringList num_jp{"Courier New", "DejaVu Sans Mono", "Noto Sans Mono", "Noto Sans Mono CJK JP",
                             "Noto Sans Mono CJK SC"};
    const QStringList num_sc{"Courier New", "DejaVu Sans Mono", "Noto Sans Mono", "Noto Sans Mono CJK SC",
                             "Noto Sans Mono CJK JP"};
    // The faces before the CJK ones. One of these has to be what Qt settles on, so a CJK face as
    // the first hit fails the row.
    const QStringList sans = ui_jp.mid(0, 3), mono = num_jp.mid(0, 3);
    QTest::newRow("ui, Japanese") << "ja" << theme().FONT_UI << ui_jp << sans;
    QTest::newRow("ui, English") << "en" << theme().FONT_UI << ui_jp << sans;
    QTest::newRow("ui, Spanish") << "es" << theme().FONT_UI << ui_jp << sans;
    // Only Chinese puts the SC faces first; English and Spanish use the same order as Japanese.
    QTest::newRow("ui, Chinese") << "zh" << theme().FONT_UI << ui_sc << sans;
    QTest::newRow("numbers, Japanese") << "ja" << theme().FONT_NUM << num_jp << mono;
    QTest::newRow("numbers, Chinese") << "zh" << theme().FONT_NUM << num_sc << mono;
    // A family the theme does not know gets no fallbacks. The empty list of installed faces ends
    // the test before it asks Qt, since that face need not be there.
    QTest::newRow("another family stays alone")
        << "ja" << QStringLiteral("Serif") << QStringList{"Serif"} << QStringList{};
}

// The theme's faces first, then faces a Linux desktop has, so the face shown does not depend on
// fontconfig's guess for a family it lacks.
void TestTheme::fonts_fall_back_to_faces_that_exist()
{
    QFETCH(QString, lang);
    QFETCH(QString, family);
    QFETCH(QStringList, families);
    QFETCH(QStringList, installed);
    // Has to come before font_families and font_css, since both order the CJK faces by the current
    // language.
    set_lang(lang);
    QCOMPARE(font_families(family), families);
    QStringList quoted;
    for (const QString &name : families)
        quoted << QLatin1Char('\'') + name + QLatin1Char('\'');
    // Generic names go last and without quotes. Every family other than FONT_NUM ends in
    // sans-serif, so Serif gives 'Serif', sans-serif.
    if (family == theme().FONT_NUM)
        quoted << QStringLiteral("monospace");
    else
        quoted << QStringLiteral("sans-serif");
    QCOMPARE(font_css(family), quoted.join(QStringLiteral(", ")));
    if (installed.isEmpty())
        return;

    // The face Qt picks is one of the list: for a bare font, and for the widgets the family is
    // given to (a label's font, an input's style text).
    QFont font;
    font.setFamilies(font_families(family));
    // QFontInfo tells the face that was really found, while QFont would only repeat the one asked
    // for.
    QVERIFY2(installed.contains(QFontInfo(font).family()), qPrintable(QFontInfo(font).family()));
    // The style texts contain the font list, so the theme is built again under this row's language
    // before INPUT_STYLE is used.
    init_theme(DEFAULT_ACCENT);
    std::unique_ptr<QWidget> widget;
    if (family == theme().FONT_UI) {
        // The label and the input take different ways: the label gets its font from lbl, the input
        // only from its style text.
        widget.reset(lbl(QStringLiteral("x")));
    } else {
        auto *edit = new QLineEdit;
        edit->setStyleSheet(theme().INPUT_STYLE);
        widget.reset(edit);
    }
    // Applies the style sheet without showing the widget. Before that, font() need not reflect the
    // family named in the sheet.
    widget->ensurePolished();
    const QString shown = QFontInfo(widget->font()).family();
    QVERIFY2(installed.contains(shown), qPrintable(shown));
}

// cleanup leaves no catalogue behind, so the rows are named after the table's keys.
void TestTheme::actual_layer_stands_apart_data()
{
    QTest::addColumn<QString>("accent");
    // Every accent choice, since the support line takes the accent.
    for (const AccentColor &row : _build_accent_colors())
        QTest::newRow(qPrintable(row.name)) << row.color;
}

void TestTheme::actual_layer_stands_apart()
{
    QFETCH(QString, accent);
    const Theme t = make_theme(accent);
    const QColor actual(t.data.actual);
    // The line also has to stand out from the background, at least 3 to 1, which a distance from
    // the other layers would not show.
    QVERIFY2(contrast(actual, QColor(t.C_BG)) >= 3.0, qPrintable(QString::number(contrast(actual, QColor(t.C_BG)))));
    // Makes the band colours opaque: they are measured at full strength, not blended with the
    // background as they are drawn.
    const auto solid = [](QColor c) {
        c.setAlpha(255);
        return c;
    };
    // Trend, squeeze and held50 are not listed, since data_colors_data ties them to the same
    // green, red and yellow as forecast, resistance and channel.
    const std::pair<const char *, QColor> others[] = {
        {"support", QColor(t.data.support)},       {"history", QColor(t.data.history)},
        {"channel", QColor(t.data.channel)},       {"forecast", QColor(t.data.forecast)},
        {"resistance", QColor(t.data.resistance)}, {"50 % band", solid(t.data.band50_fill)},
        {"90 % band", solid(t.data.band90_fill)},  {"90 % held", t.data.held90},
    };
    // Only the support entry changes with the accent; the rows exist to try it in each colour on
    // offer. A failure names the layer and its distance.
    for (const auto &[what, other] : others)
        QVERIFY2(delta_e(actual, other) >= APART,
                 qPrintable(QStringLiteral("%1: %2").arg(what).arg(delta_e(actual, other))));
    // The measure itself: the orange the layer had before sat on the "Solar Orange" accent.
    QVERIFY(delta_e(QColor(QStringLiteral("#ff9100")), QColor(QStringLiteral("#ff6d00"))) < APART);
}

// Creates a full QApplication, which the labels, line edits and font lookups above need; a
// QCoreApplication would not do.
QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
