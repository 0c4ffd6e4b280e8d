#pragma once

#include <QList>
#include <QMargins>
#include <QRect>
#include <QSize>

#include <functional>

class QWidget;

namespace vantrel {

// Where a top-level window may lie: the available area (panels and docks left out) of the screen
// it opens on, in logical pixels.
QRect available_area(const QWidget *window);

// What the window manager's frame adds around a window, as last seen on a framed window of this
// program; nothing before the first one is framed, or with no window manager.
QMargins known_frame_margins();

// The largest size whose frame, as far as it is known, fits the available area of `window`'s screen.
QSize room_for(const QWidget *window);

// Called with the room a window has (see room_for), to shrink its contents where they do not fit.
using FitContents = std::function<void(QSize room)>;

// Gives `window` the size `preferred`, or as much of it as fits on its screen; then, once shown and
// while the window manager frames and places it, shrinks it (never below its minimum size) and moves
// it so that its frame lies inside the available area. A window whose size comes from its contents
// (an invalid `preferred`) keeps its size and gets `fit_contents` instead, each time its room is
// known better. After that first while the user's own moves and resizes are left alone.
void fit_to_screen(QWidget *window, QSize preferred, FitContents fit_contents = {});

// A remembered frame placed where it can be seen now: on the area (available screen area) it
// overlaps most, or on the first area when it overlaps none (its screen is gone), shrunk to fit
// that area and moved inside it.
QRect place_on_screens(const QRect &frame, const QList<QRect> &areas);

// Gives `window` a remembered place: frame position and inner size, fitted to the screens there
// are now (place_on_screens, with the frame known so far), kept on screen while it is framed.
void restore_place(QWidget *window, const QRect &place, bool maximized);

}  // namespace vantrel
