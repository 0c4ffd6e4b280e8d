// Arbitrary token text against a fixed key: must never crash, and anything it accepts must be what
// sealing produced (a token re-sealed from the opened plaintext opens to the same bytes).

#include "service/fernet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {
const std::string KEY = "cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4=";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view token(reinterpret_cast<const char *>(data), size);
    vantrel::FernetError why = vantrel::FernetError::None;
    const auto plain = vantrel::fernet_open(token, KEY, &why);
    if (plain) {
        if (why != vantrel::FernetError::None)
            std::abort();
        const std::string again = vantrel::fernet_seal(*plain, KEY, 0);
        const auto reopened = vantrel::fernet_open(again, KEY);
        if (!reopened || *reopened != *plain)
            std::abort();
    } else if (why != vantrel::FernetError::InvalidToken) {
        std::abort();
    }
    // The decoder on its own: whatever it accepts must encode back to the same text.
    if (const auto bytes = vantrel::base64url_decode(token)) {
        if (vantrel::base64url_encode(*bytes) != token)
            std::abort();
    }
    return 0;
}
