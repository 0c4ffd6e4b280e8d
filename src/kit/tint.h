#pragma once

#include "kit/theme.h"

#include <QColor>
#include <QString>

namespace vantrel {

// A translucent tint of a colour as a style-sheet value, alpha on the 0 to 255 scale.
inline QString css_rgba(const QString &hex_color, int alpha)
{
    const QColor c = _rgba(hex_color, alpha);
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

}  // namespace vantrel
