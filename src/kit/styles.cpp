/*
 * Builds style texts by filling numbered placeholders with theme colours and font lists. Functions
 * that use the theme read it when called and hand back a finished string, so a widget keeps its
 * old colours after a theme change until its text is built and set again. Longer texts append
 * shared fragments for tooltips, combo pop-ups and focus rings, and where selectors weigh the
 * same, the later rule wins. Some texts are bare declarations without a selector, and these cannot
 * be joined with texts made of rules.
 */
#include "kit/styles.h"

#include "kit/theme.h"
#include "kit/tint.h"

namespace vantrel {

QString tooltip_style()
{
    const Theme &t = theme();
    return QStringLiteral("QToolTip { background: %1; color: %2; border: 1px solid %3; padding: 4px; }")
        .arg(t.C_PANEL2, t.C_TEXT, t.C_BORDER);
}

QString window_style()
{
    const Theme &t = theme();
    // The scroll bar's track shares %1 with the window, so only the handle, in %4, stands out.
    // Zero height for the line controls removes the arrow buttons.
    return QStringLiteral("QMainWindow, QWidget { background: %1; color: %2; font-family: %3; }\n"
                          "QScrollBar:vertical { background: %1; width: 8px; border: none; }\n"
                          "QScrollBar::handle:vertical { background: %4; border-radius: 4px; min-height: 20px; }\n"
                          "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }\n")
               .arg(t.C_BG, t.C_TEXT, font_css(t.FONT_UI), t.C_BORDER)
        // Last, so that it wins over the rule for every widget above.
        + tooltip_style();
}

QString status_strip_style()
{
    const Theme &t = theme();
    // A QFrame selector also matches subclasses such as QLabel, so labels inside the strip take
    // these values wherever their own style does not set them.
    return QStringLiteral("QFrame { background: %1; border-bottom: 1px solid %2; }").arg(t.C_PANEL2, t.C_BORDER);
}

QString refresh_button_style()
{
    const Theme &t = theme();
    // Hover changes the background and focus the border, so both states can show at once.
    return QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 3px; "
                          "font-size: 9px; font-family: %3; }\n"
                          "QPushButton:hover { background: %4; }\n")
               .arg(t.C_GRAY, t.C_TEXT, font_css(t.FONT_UI), t.C_BORDER)
        + focus_ring(QStringLiteral("QPushButton"));
}

QString tab_style()
{
    const Theme &t = theme();
    // Every tab carries a 2px bottom border, clear until selected, so selecting one recolours it
    // without changing its height. The selected tab shares the pane's background, %2, and
    // :!selected keeps the hover colour from replacing its accent text.
    return QStringLiteral("QTabWidget::pane { border: none; border-top: 1px solid %1; background: %2; }\n"
                          "QTabBar::tab { background: %3; color: %4; padding: 8px 24px; min-width: 80px; "
                          "border: none; border-bottom: 2px solid transparent; font-family: %5; font-size: 10px; }\n"
                          "QTabBar::tab:selected { color: %6; border-bottom: 2px solid %6; background: %2; }\n"
                          "QTabBar::tab:hover:!selected { color: %7; }")
        .arg(t.C_BORDER, t.C_BG, t.C_PANEL, t.C_DIM, font_css(t.FONT_UI), t.C_BLUE, t.C_TEXT);
}

QString dialog_style()
{
    // Having no selector, these declarations also reach the dialog's child widgets, which need
    // styles of their own to look different.
    return QStringLiteral("background: %1; color: %2;").arg(theme().C_BG, theme().C_TEXT);
}

QString language_combo_style()
{
    const Theme &t = theme();
    // The appended pop-up rules set the list's border and padding but not its background, so the
    // panel colour given here stays. Their focus ring is 1px like the border here, so focus
    // changes the colour and not the size.
    return QStringLiteral("QComboBox { background: %1; color: %2; border: 1px solid %3; border-radius: 4px; "
                          "padding: 3px 6px; font-size: 10px; }\n"
                          "QComboBox QAbstractItemView { background: %4; color: %2; }\n")
               .arg(t.C_PANEL2, t.C_TEXT, t.C_BORDER, t.C_PANEL)
        + combo_popup_style();
}

QString disclaimer_style()
{
    const Theme &t = theme();
    // Both the resting border and the appended focus ring are 1px wide, so the text does not shift
    // when the box takes focus.
    return QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 4px; "
                          "padding: 6px; font-size: 9px; font-family: %4; }\n")
               .arg(t.C_PANEL2, t.C_DIM, t.C_BORDER, font_css(t.FONT_UI))
        + focus_ring(QStringLiteral("QPlainTextEdit"));
}

QString agree_style()
{
    const Theme &t = theme();
    // A ticked box already has an accent border, so the indicator's focus rule alone would not
    // change it; the accent on the label text is what shows focus then.
    return QStringLiteral("QCheckBox { color: %1; font-size: 10px; font-family: %2; }\n"
                          "QCheckBox::indicator { width: 14px; height: 14px; }\n"
                          // The box must show against the dialog: an outline while empty, the
                          // accent filling it once ticked, the accent outline while it has focus.
                          "QCheckBox::indicator { border: 1px solid %3; border-radius: 3px; background: %4; }\n"
                          // A style that sets the box's border and fill draws no mark of its own.
                          "QCheckBox::indicator:checked { border-color: %5; background: %5; "
                          "image: url(:/kit/check.svg); }\n"
                          "QCheckBox::indicator:focus { border-color: %5; }\n"
                          "QCheckBox:focus { color: %5; }")
        .arg(t.C_TEXT, font_css(t.FONT_UI), t.C_DIM, t.C_PANEL2, t.C_BLUE);
}

QString text_color_style(const QString &color)
{
    // The colour goes in unchecked, so it must be valid style syntax. Without the transparent
    // background, the window-wide QWidget rule would paint its own fill behind the text.
    return QStringLiteral("color: %1; background: transparent;").arg(color);
}

QString emphasis_style(const QString &color, int pixel_size, bool bold)
{
    QString style =
        QStringLiteral("color: %1; background: transparent; font-family: %2;").arg(color, font_css(theme().FONT_UI));
    // Zero or a negative size adds no font-size, leaving the label's size to be decided elsewhere.
    // Each piece ends in a semicolon so the next can follow: 12 and bold append " font-size: 12px;
    // font-weight: bold;".
    if (pixel_size > 0)
        style += QStringLiteral(" font-size: %1px;").arg(pixel_size);
    if (bold)
        style += QStringLiteral(" font-weight: bold;");
    return style;
}

QString date_list_style()
{
    const Theme &t = theme();
    // Selected comes after hover at equal weight, so a selected row under the pointer keeps the
    // stronger tint. The plain item rule further down does not undo either, because a state such
    // as :hover outweighs a rule without one. The clear 1px border does replace the earlier
    // "border: none", being later with the same selector.
    return QStringLiteral("QListWidget { background: %1; color: %2; border: none; font-family: %3; font-size: 11px; }\n"
                          "QListWidget::item { padding: 4px 6px; }\n"
                          "QListWidget::item:hover { background: %4; }\n"
                          "QListWidget::item:selected { background: %5; color: %2; }\n"
                          // Qt keeps an item's padding only while a rule gives it a background: without this
                          // the plain items would ignore it and the hovered and selected ones shift right.
                          "QListWidget::item { background: transparent; }\n"
                          // The ring is always there, clear until the list has focus, so focus never
                          // shifts the items; outline 0 keeps the current item from a ring of its own.
                          "QListWidget { border: 1px solid transparent; outline: 0; }\n"
                          "QListWidget:focus { border: 1px solid %6; }")
        .arg(t.C_BG, t.C_TEXT, font_css(t.FONT_NUM), css_rgba(t.C_BLUE, 0x22), css_rgba(t.C_BLUE, 0x44), t.C_BLUE);
}

QString splitter_style()
{
    // Only the fill goes; the handle keeps its width and can still be dragged.
    return QStringLiteral("QSplitter::handle { background: transparent; }");
}

QString scroll_page_style()
{
    // Qt gives a scroll area's viewport this object name. The child selector stops at the page
    // widget directly inside it, so widgets deeper in the page keep their own backgrounds.
    return QStringLiteral("QScrollArea { background: transparent; border: none; }\n"
                          "QWidget#qt_scrollarea_viewport { background: transparent; }\n"
                          "QWidget#qt_scrollarea_viewport > QWidget { background: transparent; }");
}

QString accent_combo_style()
{
    const Theme &t = theme();
    // The selection colour here is the same tint that the appended pop-up rules give the current
    // row, so the two agree.
    return QStringLiteral(
               "QComboBox { background: %1; color: %2; border: 1px solid %3; border-radius: 4px; padding: 5px 8px; }\n"
               "QComboBox QAbstractItemView { background: %4; color: %2; selection-background-color: %5; }\n")
               .arg(t.C_PANEL2, t.C_TEXT, t.C_BORDER, t.C_PANEL, css_rgba(t.C_BLUE, 0x44))
        + combo_popup_style();
}

// Fill and border share the strength 0xd8, 216 of 255 or about 85 %, while the text stays opaque
// and readable over the curves.
QString chart_readout_style()
{
    const Theme &t = theme();
    // Translucent: the curves behind it still show through, faintly.
    return QStringLiteral("color: %1; background: %2; border: 1px solid %3; padding: 1px 5px;")
        .arg(t.C_TEXT, css_rgba(t.C_PANEL2, 0xd8), css_rgba(t.C_BORDER, 0xd8));
}

QString chart_empty_style()
{
    return text_color_style(theme().C_DIM);
}

// Entries are transparent so the menu's panel shows through them, and only the selected one is
// tinted. The 4px above and below keep the first and last entries off the border.
QString chart_menu_style()
{
    const Theme &t = theme();
    // Its own panel: the window's rules would leave it without a background of its own.
    return QStringLiteral("QMenu { background: %1; color: %2; border: 1px solid %3; padding: 4px 0; }\n"
                          "QMenu::item { padding: 4px 20px 4px 14px; background: transparent; }\n"
                          "QMenu::item:selected { background: %4; }")
        .arg(t.C_PANEL2, t.C_TEXT, t.C_BORDER, css_rgba(t.C_BLUE, 0x44));
}

}  // namespace vantrel
