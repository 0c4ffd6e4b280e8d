#pragma once

#include "core/setting_keys.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <vector>

class QComboBox;
class QFrame;
class QLabel;

namespace vantrel {

struct AccentColor
{
    QString name;  // display name, translated at start-up
    QString color;  // "#rrggbb"
};

// The accent colour when the settings name none: row 1 of the accent table.
inline const QString DEFAULT_ACCENT = QString::fromLatin1(KEY_ACCENT.text);

// The program's one dark theme: palette, fonts, the shared style texts and the accent table.
// make_theme builds a value; init_theme makes the program's own at start-up, and theme() reads
// it for the rest of the run. Nothing else writes it, so every style text built from it is the
// same for the whole run.
struct Theme
{
    QString C_BG = QStringLiteral("#121212");
    QString C_PANEL = QStringLiteral("#1e1e1e");
    QString C_PANEL2 = QStringLiteral("#252525");
    QString C_BORDER = QStringLiteral("#2c2c2c");
    QString C_TEXT = QStringLiteral("#e8e8e8");
    QString C_DIM = QStringLiteral("#64748b");
    QString C_GREEN = QStringLiteral("#00e676");
    QString C_RED = QStringLiteral("#ff1744");
    QString C_YELLOW = QStringLiteral("#ffd740");
    QString C_GRAY = QStringLiteral("#2a2a2a");
    // The accent, whatever colour the user chose; taken as given, not validated.
    QString C_BLUE = DEFAULT_ACCENT;

    QString FONT_UI = QStringLiteral("Segoe UI");
    QString FONT_NUM = QStringLiteral("Courier New");

    QString INPUT_STYLE;
    QString BTN_STYLE;
    // Ordered by the table; a display name appears once (first place, last colour).
    std::vector<AccentColor> ACCENT_COLORS;

    // What the chart and the record view draw, named by what it shows.
    struct Data
    {
        QString history;  // the price-history line
        QString channel;  // trend channel lines
        QColor channel_fill;
        QString forecast;  // the forecast path
        QColor band50_fill;
        QColor band90_fill;
        QString actual;  // what happened after a record
        QString support;
        QString resistance;
        QColor band_edge;  // the faint edges of the channel and of the bands
        QString trend_up;  // info bar: an upward trend
        QString trend_down;  // any other trend
        QString squeeze;  // the divergence during a squeeze
        QColor held50;  // the record view's bars, the bands' fills made solid
        QColor held90;
    } data;
};

// Whether `accent_color` is a colour that may stand in a style text: # and six hexadecimal digits,
// or a colour name Qt knows.
bool accent_is_a_colour(const QString &accent_color);
// A theme with `accent_color` as its accent (the default accent when it is not a colour, leaving
// the setting as it is), the accent table in the current language.
Theme make_theme(const QString &accent_color);
// Start-up steps 7 to 9: accent colour, accent table, shared styles. Called once, at start-up.
void init_theme(const QString &accent_color);
// The program's theme, fixed at start-up.
const Theme &theme();

std::vector<AccentColor> _build_accent_colors();

// FONT_UI and FONT_NUM are Windows faces that Linux desktops rarely have, and fontconfig's own
// substitute changes with whatever fonts happen to be installed. Each is asked for with explicit
// fallbacks: the theme's face first, then the usual Linux faces, then the CJK faces, the one of
// the current interface language ahead of the other (the same characters are drawn differently
// in Japanese and in Chinese). Any other family is returned alone.
QStringList font_families(const QString &family);
// The same list as a style-sheet value, each family in single quotes, ending in the generic family:
// 'Segoe UI', 'Noto Sans', ..., sans-serif.
QString font_css(const QString &family);

// A label in FONT_UI; always plain text, since labels show outside text.
QLabel *lbl(const QString &text, int size = 10, bool bold = false, const QString &color = theme().C_TEXT);
// Gives an existing label (a QLabel subclass, say) everything lbl gives a new one, text aside.
void style_label(QLabel *label, int size = 10, bool bold = false, const QString &color = theme().C_TEXT);
QString panel_style(const QString &border_color = theme().C_BORDER, int radius = 6);
QFrame *hr();
QColor _rgba(const QString &hex_color, int alpha);

// The accent border a focused widget of `selector` (QLineEdit, QComboBox, ...) shows.
QString focus_ring(const QString &selector);
// Rules a combo box's style text adds for its pop-up list and its focus ring.
QString combo_popup_style();
// Frame and palette of a combo box's pop-up, which style rules alone leave partly light.
void dark_popup(QComboBox *combo);

}  // namespace vantrel
