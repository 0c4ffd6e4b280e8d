#include "kit/theme.h"

#include "core/i18n.h"
#include "kit/tint.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QPalette>
#include <QStyledItemDelegate>

#include <algorithm>

namespace vantrel {

namespace {

// Single quotes around font families, as every style text of the program writes them.
QString quoted(const QString &family)
{
    return QLatin1Char('\'') + family + QLatin1Char('\'');
}

bool chinese_first()
{
    return current_lang() == QLatin1String("zh");
}

QString input_style()
{
    return QStringLiteral("QLineEdit { background: ") + C_PANEL2 + QStringLiteral("; color: ") + C_TEXT
        + QStringLiteral("; border: 1px solid ") + C_BORDER
        + QStringLiteral("; border-radius: 4px; padding: 5px 8px; font-family: ") + font_css(FONT_NUM)
        + QStringLiteral("; font-size: 10px; }\n") + focus_ring(QStringLiteral("QLineEdit"));
}

QString button_style()
{
    return QStringLiteral("QPushButton { background: ") + C_BLUE
        + QStringLiteral("; color: #000; border: none; border-radius: 4px; padding: 7px 20px; "
                         "font-weight: bold; font-family: ")
        + font_css(FONT_UI)
        + QStringLiteral("; }\n")
        // Muted while it cannot be pressed; an accent ring would vanish on the accent fill, so the
        // focused button gets a ring in the text colour, the padding giving way to keep its size.
        + QStringLiteral("QPushButton:disabled { background: ") + C_GRAY + QStringLiteral("; color: ") + C_DIM
        + QStringLiteral("; }\nQPushButton:focus { border: 2px solid ") + C_TEXT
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

}  // namespace

QStringList font_families(const QString &family)
{
    QStringList families{family};
    if (family == FONT_UI) {
        families << QStringLiteral("Noto Sans") << QStringLiteral("DejaVu Sans");
        const QString jp = QStringLiteral("Noto Sans CJK JP"), sc = QStringLiteral("Noto Sans CJK SC");
        families << (chinese_first() ? sc : jp) << (chinese_first() ? jp : sc);
    } else if (family == FONT_NUM) {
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
    if (family == FONT_NUM)
        quoted_families << QStringLiteral("monospace");
    else
        quoted_families << QStringLiteral("sans-serif");
    return quoted_families.join(QStringLiteral(", "));
}

QString focus_ring(const QString &selector)
{
    return selector + QStringLiteral(":focus { border: 1px solid ") + C_BLUE + QStringLiteral("; }");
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
               .arg(css_rgba(C_BLUE, 0x44), C_TEXT, C_PANEL2)
        + focus_ring(QStringLiteral("QComboBox"));
}

void dark_popup(QComboBox *combo)
{
    // The combo's own delegate paints rows as menu entries and ignores the item rules above.
    combo->setItemDelegate(new QStyledItemDelegate(combo));
    QAbstractItemView *view = combo->view();
    view->setFrameShape(QFrame::NoFrame);
    QPalette palette = view->palette();
    for (QPalette::ColorRole role : {QPalette::Base, QPalette::Window, QPalette::Button})
        palette.setColor(role, QColor(C_PANEL));
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
        palette.setColor(role, QColor(C_TEXT));
    view->setPalette(palette);
    // The frame that holds the list in the pop-up window paints the strips above and below it.
    if (QWidget *container = view->parentWidget()) {
        container->setPalette(palette);
        container->setAutoFillBackground(true);
        // Only its own style text reaches the pop-up window; the combo's rules do not.
        container->setStyleSheet(QStringLiteral("QComboBoxPrivateContainer { background: %1; border: 1px solid %2; }")
                                     .arg(C_PANEL, C_BORDER));
    }
}

QString C_BLUE = DEFAULT_ACCENT;
QString INPUT_STYLE = input_style();
QString BTN_STYLE = button_style();
std::vector<AccentColor> ACCENT_COLORS;

void init_theme(const QString &accent_color)
{
    C_BLUE = accent_color;
    ACCENT_COLORS = _build_accent_colors();
    INPUT_STYLE = input_style();
    BTN_STYLE = button_style();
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
    QFont font(FONT_UI, size);
    font.setFamilies(font_families(FONT_UI));
    font.setBold(bold);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: ") + color + QStringLiteral("; background: transparent; font-family: ")
                         + font_css(FONT_UI) + QStringLiteral("; letter-spacing: 0.3px;"));
}

QString panel_style(const QString &border_color, int radius)
{
    return QStringLiteral("QFrame { background: ") + C_PANEL + QStringLiteral("; border: 1px solid ") + border_color
        + QStringLiteral("; border-radius: ") + QString::number(radius) + QStringLiteral("px; padding: 4px; }");
}

QFrame *hr()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: ") + C_BORDER + QLatin1Char(';'));
    return line;
}

QColor _rgba(const QString &hex_color, int alpha)
{
    QColor color(hex_color);
    color.setAlpha(alpha);
    return color;
}

}  // namespace vantrel
