#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace vantrel {

// Where the program keeps what it keeps, named in the help.
struct HelpFiles
{
    QString settings;  // settings.json
    QString state;  // state.json: window place, export folder
    QString catalogue;  // locales.json
    QString kept;  // the folder of the last analysis kept for use without the server
};

// The help window (F1, the "?" button): what the dashboard shows, its keys, its version, where its
// files live, and the licences of the program and of what it links. Plain text in the interface
// language; a window of its own that stays open beside the main window.
class HelpWindow final : public QDialog
{
public:
    explicit HelpWindow(const HelpFiles &files, QWidget *parent = nullptr);

    // The whole text shown, for screen readers and tests.
    QString text() const;

private:
    QLabel *title_lbl = nullptr;
    QPlainTextEdit *body = nullptr;
    QPushButton *close_btn = nullptr;
};

// The help's text in the current language.
QString help_text(const HelpFiles &files);

}  // namespace vantrel
