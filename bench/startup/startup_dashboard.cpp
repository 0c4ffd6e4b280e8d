#include "app/program.h"
#include "first_paint.h"
#include "service/signin.h"

// The program itself, from process start to the login dialog's first frame: the address file is
// read over HTTPS from the local simulator (this build's endpoints point there), the credential
// store is asked, the dialog is built and shown; the process ends once it has been painted.
int main(int argc, char *argv[])
{
    vantrel::run_program(argc, argv, {vantrel::GIST_IP_URL(), [](QDialog &dialog) { new QuitOnFirstPaint(&dialog); }});
}
