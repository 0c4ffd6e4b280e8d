#pragma once

#include <QString>

// Every style text a window or page sets, built here from the theme so that colours and fonts
// come from one place.

namespace vantrel {

// Every tooltip of the program, in the window's and the dialogs' rules: one dark style.
QString tooltip_style();

// Main window: the window-wide rules, the status strip, the refresh button, the tabs.
QString window_style();
QString status_strip_style();
QString refresh_button_style();
QString tab_style();

// Login dialog: its background, the language combo, the disclaimer box, the consent check box.
QString dialog_style();
QString language_combo_style();
QString disclaimer_style();
QString agree_style();
// A label's text in `color` over its parent.
QString text_color_style(const QString &color);
// A label's text in `color` over its parent, in the interface face, at `pixel_size` when given.
QString emphasis_style(const QString &color, int pixel_size = 0, bool bold = false);

// History tab: the date list and the splitter between it and the chart.
QString date_list_style();
QString splitter_style();
// A page that scrolls when the window is short: no frame, the tab's own background through it.
QString scroll_page_style();

// Settings tab: the accent combo.
QString accent_combo_style();

// Chart: the pointer's read-out, the text shown when nothing is drawn, the export menu.
QString chart_readout_style();
QString chart_empty_style();
QString chart_menu_style();

}  // namespace vantrel
