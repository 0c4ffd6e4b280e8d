#pragma once

#include "core/i18n.h"

#include <QString>

#include <utility>

namespace vantrel::test {

// The catalogue the program ships, with `overrides` put over its English texts: failure reasons
// read as the user reads them, while a test may still pin the wrapper texts it checks.
inline Catalogue shipped_catalogue(std::initializer_list<std::pair<QString, QString>> overrides = {})
{
    Catalogue catalogue = _load_locales(QStringLiteral(VANTREL_SOURCE_DIR "/data/locales.json"));
    for (const auto &[key, text] : overrides)
        catalogue[QStringLiteral("en")].insert(key, text);
    return catalogue;
}

}  // namespace vantrel::test
