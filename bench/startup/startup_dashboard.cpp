#include "app/program.h"
#include "first_paint.h"
#include "service/signin.h"

#include <cstdio>

// The program itself, from process start to the login dialog's first frame: the address file is
// read over HTTPS from the local simulator (this build's endpoints point there), the credential
// store is asked, the dialog is built and shown; the process ends once it has been painted. Each
// start-up step's time goes to stderr, for the breakdown.
int main(int argc, char *argv[])
{
    vantrel::ProgramOptions options;
    options.address_file_url = vantrel::GIST_IP_URL();
    options.on_login_dialog = [](QDialog &dialog) {
        require_dialog_inputs("bench_startup_dashboard", dialog);
        new QuitOnFirstPaint(&dialog, [] { std::fprintf(stderr, "first frame %lld\n", now_ns()); });
    };
    options.on_step = [](const char *step) { std::fprintf(stderr, "%s %lld\n", step, now_ns()); };
    vantrel::run_program(argc, argv, options);
}
