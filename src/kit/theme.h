#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

#include <vector>

class QComboBox;
class QFrame;
class QLabel;

namespace vantrel {

inline const QString C_BG = QStringLiteral("#121212");
inline const QString C_PANEL = QStringLiteral("#1e1e1e");
inline const QString C_PANEL2 = QStringLiteral("#252525");
inline const QString C_BORDER = QStringLiteral("#2c2c2c");
inline const QString C_TEXT = QStringLiteral("#e8e8e8");
inline const QString C_DIM = QStringLiteral("#64748b");
inline const QString C_GREEN = QStringLiteral("#00e676");
inline const QString C_RED = QStringLiteral("#ff1744");
inline const QString C_YELLOW = QStringLiteral("#ffd740");
inline const QString C_GRAY = QStringLiteral("#2a2a2a");
inline const QString DEFAULT_ACCENT = QStringLiteral("#00b0ff");
// The chart's "Actual" layer: the closes that followed a past forecast. Kept apart from every
// accent choice (the support line takes the accent) and from the chart's other layers.
inline const QString C_ACTUAL = QStringLiteral("#b388ff");

inline const QString FONT_UI = QStringLiteral("Segoe UI");
inline const QString FONT_NUM = QStringLiteral("Courier New");

// FONT_UI and FONT_NUM are Windows faces that Linux desktops rarely have, and fontconfig's own
// substitute changes with whatever fonts happen to be installed. Each is asked for with explicit
// fallbacks: the theme's face first, then the usual Linux faces, then the CJK faces, the one of
// the current interface language ahead of the other (the same characters are drawn differently
// in Japanese and in Chinese). Any other family is returned alone.
QStringList font_families(const QString &family);
// The same list as a style-sheet value, each family in single quotes, ending in the generic family:
// 'Segoe UI', 'Noto Sans', ..., sans-serif.
QString font_css(const QString &family);

// Fixed at start-up by init_theme and unchanged for the run.
extern QString C_BLUE;
extern QString INPUT_STYLE;
extern QString BTN_STYLE;

struct AccentColor
{
    QString name;  // display name, translated at start-up
    QString color;  // "#rrggbb"
};
// Ordered by the table; a display name appears once (first place, last colour).
extern std::vector<AccentColor> ACCENT_COLORS;

// Start-up steps 7 to 9: accent colour (taken as given, not validated), accent table, shared styles.
void init_theme(const QString &accent_color);
std::vector<AccentColor> _build_accent_colors();

// A label in FONT_UI; always plain text, since labels show outside text.
QLabel *lbl(const QString &text, int size = 10, bool bold = false, const QString &color = C_TEXT);
// Gives an existing label (a QLabel subclass, say) everything lbl gives a new one, text aside.
void style_label(QLabel *label, int size = 10, bool bold = false, const QString &color = C_TEXT);
QString panel_style(const QString &border_color = C_BORDER, int radius = 6);
QFrame *hr();
QColor _rgba(const QString &hex_color, int alpha);

// The accent border a focused widget of `selector` (QLineEdit, QComboBox, ...) shows.
QString focus_ring(const QString &selector);
// Rules a combo box's style text adds for its pop-up list and its focus ring.
QString combo_popup_style();
// Frame and palette of a combo box's pop-up, which style rules alone leave partly light.
void dark_popup(QComboBox *combo);

}  // namespace vantrel
