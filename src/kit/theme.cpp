#include "kit/theme.h"

#include "core/i18n.h"
#include "kit/tint.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QPalette>
#include <QRegularExpression>
#include <QStyledItemDelegate>

#include <algorithm>

namespace vantrel {

namespace {

// Single quotes around font families, as every style text of the program writes them.
QString quoted(const QString &family)
{
    return QLatin1Char('\'') + family + QLatin1Char('\'');
}

// The fixed parts (font names, palette) without reaching the program's theme, which is built
// with them.
const Theme &plain_theme()
{
    static const Theme plain;
    return plain;
}

bool chinese_first()
{
    return current_lang() == QLatin1String("zh");
}

QString ring(const Theme &t, const QString &selector)
{
    return selector + QStringLiteral(":focus { border: 1px solid ") + t.C_BLUE + QStringLiteral("; }");
}

QString input_style(const Theme &t)
{
    return QStringLiteral("QLineEdit { background: ") + t.C_PANEL2 + QStringLiteral("; color: ") + t.C_TEXT
        + QStringLiteral("; border: 1px solid ") + t.C_BORDER
        + QStringLiteral("; border-radius: 4px; padding: 5px 8px; font-family: ") + font_css(t.FONT_NUM)
        + QStringLiteral("; font-size: 10px; }\n") + ring(t, QStringLiteral("QLineEdit"));
}

QString button_style(const Theme &t)
{
    return QStringLiteral("QPushButton { background: ") + t.C_BLUE
        + QStringLiteral("; color: #000; border: none; border-radius: 4px; padding: 7px 20px; "
                         "font-weight: bold; font-family: ")
        + font_css(t.FONT_UI)
        + QStringLiteral("; }\n")
        // Muted while it cannot be pressed; an accent ring would vanish on the accent fill, so the
        // focused button gets a ring in the text colour, the padding giving way to keep its size.
        + QStringLiteral("QPushButton:disabled { background: ") + t.C_GRAY + QStringLiteral("; color: ") + t.C_DIM
        + QStringLiteral("; }\nQPushButton:focus { border: 2px solid ") + t.C_TEXT
        + QStringLiteral("; padding: 5px 18px; }");
}

struct AccentRow
{
    const char *key;
    const char *color;
};

constexpr AccentRow ACCENT_ROWS[] = {
    {"color_neon_blue", "#00b0ff"},    {"color_emerald_green", "#00c853"},   {"color_cyber_purple", "#d500f9"},
    {"color_solar_orange", "#ff6d00"}, {"color_hot_pink", "#f50057"},        {"color_ice_cyan", "#00e5ff"},
    {"color_gold", "#ffd600"},         {"color_titanium_silver", "#90a4ae"},
};

Theme::Data data_colors(const Theme &t)
{
    Theme::Data d;
    d.history = t.C_TEXT;
    d.channel = t.C_YELLOW;
    d.channel_fill = _rgba(t.C_YELLOW, 25);
    d.forecast = t.C_GREEN;
    d.band50_fill = _rgba(t.C_GREEN, 45);
    d.band90_fill = _rgba(QStringLiteral("#006400"), 75);
    // Apart from the white history, the green forecast and bands, the yellow channel, the red
    // resistance and, whatever accent is chosen, the support line, which takes the accent.
    d.actual = QStringLiteral("#b388ff");
    d.support = t.C_BLUE;
    d.resistance = t.C_RED;
    d.band_edge = QColor(200, 200, 200, 80);
    d.trend_up = t.C_GREEN;
    d.trend_down = t.C_RED;
    d.squeeze = t.C_YELLOW;
    d.held50 = QColor(t.C_GREEN);
    // Darker than the 50 % band's, as on the chart: 3:1 against the background and against it.
    d.held90 = QColor(0x1f, 0x7a, 0x45);
    return d;
}

Theme &program_theme()
{
    static Theme the_theme = make_theme(DEFAULT_ACCENT);
    return the_theme;
}

}  // namespace

QStringList font_families(const QString &family)
{
    QStringList families{family};
    const Theme &plain = plain_theme();
    if (family == plain.FONT_UI) {
        families << QStringLiteral("Noto Sans") << QStringLiteral("DejaVu Sans");
        const QString jp = QStringLiteral("Noto Sans CJK JP"), sc = QStringLiteral("Noto Sans CJK SC");
        families << (chinese_first() ? sc : jp) << (chinese_first() ? jp : sc);
    } else if (family == plain.FONT_NUM) {
        families << QStringLiteral("DejaVu Sans Mono") << QStringLiteral("Noto Sans Mono");
        const QString jp = QStringLiteral("Noto Sans Mono CJK JP"), sc = QStringLiteral("Noto Sans Mono CJK SC");
        families << (chinese_first() ? sc : jp) << (chinese_first() ? jp : sc);
    }
    return families;
}

QString font_css(const QString &family)
{
    QStringList quoted_families;
    for (const QString &name : font_families(family))
        quoted_families << quoted(name);
    if (family == plain_theme().FONT_NUM)
        quoted_families << QStringLiteral("monospace");
    else
        quoted_families << QStringLiteral("sans-serif");
    return quoted_families.join(QStringLiteral(", "));
}

QString focus_ring(const QString &selector)
{
    return ring(theme(), selector);
}

QString combo_popup_style()
{
    // The pop-up window draws the border (see dark_popup); outline 0 drops the dotted focus
    // rectangle around the current item.
    return QStringLiteral(
               "QComboBox QAbstractItemView { border: none; padding: 0; margin: 0; }\n"
               "QComboBox QAbstractItemView { outline: 0; }\n"
               // The current row, under the pointer or the arrow keys, in the accent's tint.
               "QComboBox QAbstractItemView::item:selected { background: %1; color: %2; }\n"
               // A borderless button inside the combo's rounded frame, so no frame of its
               // own shows outside it; its arrow a triangle of borders, the sides in the
               // combo's fill.
               "QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; "
               "width: 16px; border: none; }\n"
               "QComboBox::down-arrow { width: 0; height: 0; border-style: solid; border-width: 5px 4px 0 4px; "
               "border-color: %2 %3 %3 %3; }\n")
               .arg(css_rgba(theme().C_BLUE, 0x44), theme().C_TEXT, theme().C_PANEL2)
        + focus_ring(QStringLiteral("QComboBox"));
}

void dark_popup(QComboBox *combo)
{
    // The combo's own delegate paints rows as menu entries and ignores the item rules above.
    combo->setItemDelegate(new QStyledItemDelegate(combo));
    QAbstractItemView *view = combo->view();
    view->setFrameShape(QFrame::NoFrame);
    const Theme &t = theme();
    QPalette palette = view->palette();
    for (QPalette::ColorRole role : {QPalette::Base, QPalette::Window, QPalette::Button})
        palette.setColor(role, QColor(t.C_PANEL));
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
        palette.setColor(role, QColor(t.C_TEXT));
    view->setPalette(palette);
    // The frame that holds the list in the pop-up window paints the strips above and below it.
    if (QWidget *container = view->parentWidget()) {
        container->setPalette(palette);
        container->setAutoFillBackground(true);
        // Only its own style text reaches the pop-up window; the combo's rules do not.
        container->setStyleSheet(QStringLiteral("QComboBoxPrivateContainer { background: %1; border: 1px solid %2; }")
                                     .arg(t.C_PANEL, t.C_BORDER));
    }
}

bool accent_is_a_colour(const QString &accent_color)
{
    static const QRegularExpression hex(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    static const QRegularExpression name(QStringLiteral("^[A-Za-z]{1,32}$"));
    if (hex.match(accent_color).hasMatch())
        return true;
    return name.match(accent_color).hasMatch() && QColor::isValidColor(accent_color);
}

Theme make_theme(const QString &accent_color)
{
    Theme t;
    // The accent goes into style texts as it stands: anything but a colour could add rules of its
    // own there (an image read from any path, a FIFO that blocks the GUI thread).
    t.C_BLUE = accent_is_a_colour(accent_color) ? accent_color : DEFAULT_ACCENT;
    t.ACCENT_COLORS = _build_accent_colors();
    t.INPUT_STYLE = input_style(t);
    t.BTN_STYLE = button_style(t);
    t.data = data_colors(t);
    return t;
}

void init_theme(const QString &accent_color)
{
    program_theme() = make_theme(accent_color);
}

const Theme &theme()
{
    return program_theme();
}

std::vector<AccentColor> _build_accent_colors()
{
    std::vector<AccentColor> table;
    for (const AccentRow &row : ACCENT_ROWS) {
        const QString name = vantrel::tr(QString::fromLatin1(row.key));
        const QString color = QString::fromLatin1(row.color);
        auto same =
            std::find_if(table.begin(), table.end(), [&name](const AccentColor &entry) { return entry.name == name; });
        // A name two keys share keeps its first place and takes the later colour.
        if (same != table.end())
            same->color = color;
        else
            table.push_back({name, color});
    }
    return table;
}

QLabel *lbl(const QString &text, int size, bool bold, const QString &color)
{
    auto *label = new QLabel(text);
    style_label(label, size, bold, color);
    return label;
}

void style_label(QLabel *label, int size, bool bold, const QString &color)
{
    // Labels show record values and server texts: never let Qt guess rich text.
    label->setTextFormat(Qt::PlainText);
    const QString &face = theme().FONT_UI;
    QFont font(face, size);
    font.setFamilies(font_families(face));
    font.setBold(bold);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: ") + color + QStringLiteral("; background: transparent; font-family: ")
                         + font_css(face) + QStringLiteral("; letter-spacing: 0.3px;"));
}

QString panel_style(const QString &border_color, int radius)
{
    return QStringLiteral("QFrame { background: ") + theme().C_PANEL + QStringLiteral("; border: 1px solid ")
        + border_color + QStringLiteral("; border-radius: ") + QString::number(radius)
        + QStringLiteral("px; padding: 4px; }");
}

QFrame *hr()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: ") + theme().C_BORDER + QLatin1Char(';'));
    return line;
}

QColor _rgba(const QString &hex_color, int alpha)
{
    QColor color(hex_color);
    color.setAlpha(alpha);
    return color;
}

}  // namespace vantrel
