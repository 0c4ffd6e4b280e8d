#include "service/net_module.h"

// A stand-in for a network module from another build of the program: right file name and entry
// point, another layout. The program must refuse it rather than call into it.
extern "C" __attribute__((visibility("default"))) const vantrel::NetFunctions *vantrel_net_functions()
{
    static const vantrel::NetFunctions functions{vantrel::NET_LAYOUT + 1, nullptr, nullptr};
    return &functions;
}
