/*
 * Restricts core dumps, then starts the program.
 */
#include "app/program.h"
#include "core/core_dumps.h"
#include "core/log.h"
#include "service/signin.h"

int main(int argc, char *argv[])
{
    // Done before run_program so the limit covers its whole run; a failure only warns.
    if (!vantrel::restrict_core_dumps())
        qCWarning(vantrel::lc_ui) << "core dumps are not kept off: a crash may write the keys to disk";
    vantrel::run_program(argc, argv, {vantrel::GIST_IP_URL(), {}, {}});
}
