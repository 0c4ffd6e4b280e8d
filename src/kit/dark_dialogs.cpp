#include "kit/dark_dialogs.h"

#include "kit/styles.h"
#include "kit/theme.h"

#include <QMessageBox>
#include <QPalette>

namespace vantrel {

QString dark_dialog_style()
{
    return QStringLiteral("QDialog { background: %1; color: %2; }\n"
                          "QDialog QLabel { background: transparent; color: %2; font-family: %3; }\n"
                          "QDialog QPlainTextEdit { background: %4; color: %2; border: 1px solid %5; "
                          "border-radius: 4px; padding: 6px; font-family: %3; }\n"
                          // Where the keys are: a text that takes the focus shows it, in the accent.
                          "QDialog QPlainTextEdit:focus { border: 2px solid %6; padding: 5px; }\n")
               .arg(theme().C_BG, theme().C_TEXT, font_css(theme().FONT_UI), theme().C_PANEL, theme().C_BORDER,
                    theme().C_BLUE)
        + QString(theme().BTN_STYLE).replace(QStringLiteral("QPushButton"), QStringLiteral("QDialog QPushButton"))
        // Qt's dialog buttons are only as wide as their text; ours have room around it.
        + QStringLiteral("\nQDialog QPushButton { min-width: 64px; }\n") + tooltip_style();
}

void dark_message_box(QMessageBox *box)
{
    box->setStyleSheet(dark_dialog_style());
    // The icon and the frame take their colours from the palette, not from style rules.
    QPalette palette = box->palette();
    palette.setColor(QPalette::Window, QColor(theme().C_BG));
    palette.setColor(QPalette::WindowText, QColor(theme().C_TEXT));
    palette.setColor(QPalette::Base, QColor(theme().C_PANEL));
    palette.setColor(QPalette::Text, QColor(theme().C_TEXT));
    box->setPalette(palette);
}

}  // namespace vantrel
