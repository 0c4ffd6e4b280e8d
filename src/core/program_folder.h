#pragma once

#include <climits>
#include <string>
#include <unistd.h>

namespace vantrel {

// The folder of the running executable, links resolved (so a launcher link in bin/ leads to the
// real folder); empty when it cannot be told. Things that ship beside the program are looked for
// here only, never in the working folder. Works before the application object exists.
inline std::string program_folder()
{
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    const std::string text(path, static_cast<std::size_t>(n));
    const auto slash = text.rfind('/');
    return slash == std::string::npos ? std::string() : text.substr(0, slash);
}

}  // namespace vantrel
