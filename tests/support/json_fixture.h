#pragma once

#include "core/json.h"

#include <QString>
#include <QtGlobal>

#include <optional>
#include <string>
#include <string_view>

namespace vantrel::testing {

// A JSON text the test wrote itself: it parses, or the run ends saying why.
inline JsonRef parse_fixture(std::string_view text)
{
    std::string error;
    const std::optional<JsonRef> parsed = parse_json(std::string(text), &error);
    if (!parsed)
        qFatal("test JSON does not parse: %s", error.c_str());
    return *parsed;
}

inline JsonRef parse_fixture(const char *text)
{
    return parse_fixture(std::string_view(text));
}

inline JsonRef parse_fixture(const QString &text)
{
    return parse_fixture(text.toStdString());
}

}  // namespace vantrel::testing
