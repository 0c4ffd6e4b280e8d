#include "kit/dark_dialogs.h"

#include "kit/theme.h"

#include <QMessageBox>
#include <QPalette>

namespace vantrel {

QString dialog_style()
{
    return QStringLiteral("QDialog { background: %1; color: %2; }\n"
                          "QDialog QLabel { background: transparent; color: %2; font-family: %3; }\n"
                          "QDialog QPlainTextEdit { background: %4; color: %2; border: 1px solid %5; "
                          "border-radius: 4px; padding: 6px; font-family: %3; }\n")
               .arg(C_BG, C_TEXT, font_css(FONT_UI), C_PANEL, C_BORDER)
        + QString(BTN_STYLE).replace(QStringLiteral("QPushButton"), QStringLiteral("QDialog QPushButton"))
        // Qt's dialog buttons are only as wide as their text; ours have room around it.
        + QStringLiteral("\nQDialog QPushButton { min-width: 64px; }");
}

void dark_message_box(QMessageBox *box)
{
    box->setStyleSheet(dialog_style());
    // The icon and the frame take their colours from the palette, not from style rules.
    QPalette palette = box->palette();
    palette.setColor(QPalette::Window, QColor(C_BG));
    palette.setColor(QPalette::WindowText, QColor(C_TEXT));
    palette.setColor(QPalette::Base, QColor(C_PANEL));
    palette.setColor(QPalette::Text, QColor(C_TEXT));
    box->setPalette(palette);
}

}  // namespace vantrel
