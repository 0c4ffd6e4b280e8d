#include "app/program.h"
#include "core/core_dumps.h"
#include "service/signin.h"

int main(int argc, char *argv[])
{
    vantrel::restrict_core_dumps();
    vantrel::run_program(argc, argv, {vantrel::GIST_IP_URL(), {}, {}});
}
