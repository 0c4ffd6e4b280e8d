#pragma once

#include "core/i18n.h"

#include <QDialog>
#include <QObject>
#include <QString>

#include <functional>
#include <string>

namespace vantrel {

struct ProgramOptions
{
    // Where the server address file is read from.
    std::string address_file_url;
    // Called with the login dialog just before it is first shown (benchmarks watch its first frame).
    std::function<void(QDialog &dialog)> on_login_dialog;
    // Called as start-up reaches each of its steps (benchmarks time them).
    std::function<void(const char *step)> on_step;
};

class AddressRead;
class LoginDialog;
struct Startup;

// How long the program's end waits at most for credential writes still under way.
inline constexpr int EXIT_WRITE_WAIT_MS = 3000;

// Builds the login dialog from the event loop and shows it once the server address is known (the
// stored key goes into its field whenever the credential store answers); after a sign-in builds
// and shows the main window, else ends the process with 0.
class LoginFlow final : public QObject
{
public:
    LoginFlow(Startup &startup, AddressRead &address, const ProgramOptions &options);

    // Null until the event loop has built it.
    LoginDialog *dialog() const { return m_dialog; }

private:
    void build_dialog();
    void show_when_ready();
    void on_finished(int result);
    void finish(int status);
    void step(const char *name) const;

    Startup &m_startup;
    const ProgramOptions &m_options;
    LoginDialog *m_dialog = nullptr;
    QString m_server_url;
    Reason m_address_problem;
    bool m_address_known = false;
    bool m_shown = false;
};

// The whole program: start-up, the login dialog, then the main window. Ends the process.
[[noreturn]] void run_program(int argc, char *argv[], const ProgramOptions &options);

}  // namespace vantrel
