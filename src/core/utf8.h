#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF), shared by the JSON reader
// and the feed's text check. Inline: both call it in their inner loops.
namespace vantrel {

// Length of the well-formed sequence at p, whose first byte is not ASCII, or 0. Never reads at or
// past end.
inline std::size_t utf8_sequence_length(const char *p, const char *end) noexcept
{
    const auto c = static_cast<unsigned char>(p[0]);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0)
            low = 0xA0;  // overlong
        else if (c == 0xED)
            high = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0)
            low = 0x90;  // overlong
        else if (c == 0xF4)
            high = 0x8F;  // beyond U+10FFFF
    } else {
        return 0;
    }
    if (static_cast<std::size_t>(end - p) < length)
        return 0;
    const auto second = static_cast<unsigned char>(p[1]);
    if (second < low || second > high)
        return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if ((static_cast<unsigned char>(p[k]) & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

// Whether all of text is strict UTF-8; ASCII runs go 8 bytes at a time.
inline bool valid_utf8(std::string_view text) noexcept
{
    const char *p = text.data();
    const char *const end = p + text.size();
    while (p < end) {
        if (end - p >= 8) {
            std::uint64_t chunk;
            std::memcpy(&chunk, p, 8);
            if ((chunk & 0x8080808080808080ULL) == 0) {
                p += 8;
                continue;
            }
        }
        if (static_cast<unsigned char>(*p) < 0x80) {
            ++p;
            continue;
        }
        const std::size_t length = utf8_sequence_length(p, end);
        if (length == 0)
            return false;
        p += length;
    }
    return true;
}

}  // namespace vantrel
