#include "app/program.h"
#include "service/signin.h"

int main(int argc, char *argv[])
{
    vantrel::run_program(argc, argv, {vantrel::GIST_IP_URL(), {}, {}});
}
