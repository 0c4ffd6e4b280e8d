#include "core_dumps.h"

#include <cstdlib>
#include <cstring>

#ifdef __linux__
#include <sys/prctl.h>
#include <sys/resource.h>
#endif

namespace vantrel {

bool restrict_core_dumps()
{
    const char *allow = std::getenv(ALLOW_CORE_DUMPS_ENV);
    if (allow != nullptr && std::strcmp(allow, "1") == 0)
        return false;
#ifdef __linux__
    // Both limits: a child the process starts cannot raise them again either.
    const rlimit none{0, 0};
    const bool limited = ::setrlimit(RLIMIT_CORE, &none) == 0;
    const bool hidden = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
    return limited && hidden;
#else
    return false;
#endif
}

}  // namespace vantrel
