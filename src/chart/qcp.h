#pragma once

// QCustomPlot's header uses `foreach` in two templates, while the project builds with
// QT_NO_FOREACH, which leaves the macro undefined. A range-for does the same job there.
#if defined(QT_NO_FOREACH) && !defined(foreach)
#define foreach(declaration, container) for (declaration : container)
#include <qcustomplot.h>
#undef foreach
#else
#include <qcustomplot.h>
#endif
