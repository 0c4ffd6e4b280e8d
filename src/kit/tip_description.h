#pragma once

#include <QString>

class QCoreApplication;

namespace vantrel {

// A tooltip as a person reads it: its markup (ours is always escaped text) turned back into plain
// text, a plain tooltip as it is.
QString tip_plain_text(const QString &tip);

// Screen readers take a widget's tooltip as its description when it has none of its own, markup
// and all. From this call on, every tooltip set on any widget of `app` also becomes that widget's
// plain accessible description; a description the widget was given for itself stays.
void describe_tooltips(QCoreApplication *app);

}  // namespace vantrel
