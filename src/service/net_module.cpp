/*
 * Exports one unmangled entry returning a static table of the request and open functions.
 */
#include "service/net_module.h"

extern "C" __attribute__((visibility("default"))) const vantrel::NetFunctions *vantrel_net_functions()
{
    static const vantrel::NetFunctions functions{vantrel::NET_LAYOUT, &vantrel::http_request, &vantrel::fernet_open};
    return &functions;
}
