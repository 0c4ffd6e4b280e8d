#include "core/program_folder.h"
#include "service/net_module.h"

#include <dlfcn.h>

#include <string>

// The program's side of the network module: the first call loads it (once, whichever thread asks
// first; the others wait), every call goes through its table.
namespace vantrel {

namespace {

struct Module
{
    const NetFunctions *functions = nullptr;
    std::string error;  // why there is no module; never holds anything but a path and the loader's words
};

Module load()
{
    const std::string folder = program_folder();
    if (folder.empty())
        return {nullptr, "network support could not be loaded: the program's folder is unknown"};
    const std::string path = folder + '/' + NET_MODULE_FILE;
    // Never unloaded: its code runs until the process ends.
    void *handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *why = ::dlerror();
        return {nullptr, std::string("network support could not be loaded: ") + (why ? why : path.c_str())};
    }
    using Entry = const NetFunctions *(*)();
    const auto entry = reinterpret_cast<Entry>(::dlsym(handle, NET_MODULE_ENTRY));
    const NetFunctions *functions = entry ? entry() : nullptr;
    if (!functions || functions->layout != NET_LAYOUT)
        return {nullptr, "network support could not be loaded: " + path + " does not match this program"};
    return {functions, {}};
}

const Module &module()
{
    static const Module loaded = load();
    return loaded;
}

}  // namespace

void http_global_init()
{
    (void)module();
}

HttpResponse http_request(const HttpRequest &request)
{
    const Module &m = module();
    if (!m.functions) {
        HttpResponse response;
        response.error = m.error;
        return response;
    }
    return m.functions->request(request);
}

std::optional<std::string> fernet_open(std::string_view token, std::string_view key_text, FernetError *error)
{
    const Module &m = module();
    if (!m.functions) {
        // Unreachable in practice: the download before it has failed with the reason.
        if (error)
            *error = FernetError::InvalidToken;
        return std::nullopt;
    }
    return m.functions->open(token, key_text, error);
}

}  // namespace vantrel
