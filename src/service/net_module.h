#pragma once

#include "service/fernet.h"
#include "service/http.h"

#include <cstddef>

// The program loads libcurl and OpenSSL (about thirty shared libraries with their dependencies)
// from a module of its own, on the thread of its first download, instead of linking them: loading
// them at process start cost about 18 ms before main on the start-up bench's machine, a sixth of a
// bare Qt window's whole start. Tests, tools and benches link the same code directly.
namespace vantrel {

struct NetFunctions
{
    // Sizes of the types that cross, as the module was built; a module from another build of the
    // program is refused rather than called.
    std::size_t layout;
    HttpResponse (*request)(const HttpRequest &request);
    std::optional<std::string> (*open)(std::string_view token, std::string_view key_text, FernetError *error);
};

inline constexpr std::size_t NET_LAYOUT =
    sizeof(NetFunctions) * 1000003u + sizeof(HttpRequest) * 1009u + sizeof(HttpResponse);

// File name of the module, looked for in the program's own folder only.
inline constexpr char NET_MODULE_FILE[] = "libvantrel-net.so";
inline constexpr char NET_MODULE_ENTRY[] = "vantrel_net_functions";

}  // namespace vantrel

extern "C" const vantrel::NetFunctions *vantrel_net_functions();
