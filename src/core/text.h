#pragma once

#include <string_view>

namespace vantrel {

// The white space of keys, tokens and header values: ASCII only, so that no Unicode space can hide
// inside what looks like a clean key.
inline constexpr std::string_view ASCII_SPACE = " \t\n\v\f\r";

// `text` without ASCII white space at either end.
constexpr std::string_view trim_ascii(std::string_view text)
{
    const auto first = text.find_first_not_of(ASCII_SPACE);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(ASCII_SPACE) - first + 1);
}

}  // namespace vantrel
