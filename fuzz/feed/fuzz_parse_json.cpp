// Arbitrary bytes into the JSON reader; whatever it accepts must also dump, and the dump must read
// back to a document that dumps the same.

#include "core/json.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::string error;
    const auto value = vantrel::parse_json(std::string(reinterpret_cast<const char *>(data), size), &error);
    if (!value)
        return 0;
    const std::string dumped = vantrel::dump_json(*value);
    const auto again = vantrel::parse_json(dumped, &error);
    if (!again || vantrel::dump_json(*again) != dumped)
        std::abort();
    return 0;
}
