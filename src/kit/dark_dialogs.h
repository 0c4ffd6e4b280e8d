#pragma once

#include <QString>

class QMessageBox;

namespace vantrel {

// Style text of a top-level dialog of the program: the dark panel, light text, buttons as the
// program's buttons. A dialog is a window of its own, which the main window's rules reach only in
// part (Qt's message box keeps its light palette).
QString dark_dialog_style();

// A message box (information, a question) in the dark theme; its texts and buttons are left as made.
void dark_message_box(QMessageBox *box);

}  // namespace vantrel
