#pragma once

#include <QString>

#include <limits>

namespace vantrel {

// Every layer's value at one position of the chart; NaN where the layer has none there.
struct ReadoutValues
{
    static constexpr double NONE = std::numeric_limits<double>::quiet_NaN();

    long long x = 0;
    long long last_close = -1;  // the position of the last close; below 0: not known
    double close = NONE;
    double trend = NONE;
    double channel_low = NONE;
    double channel_high = NONE;
    double forecast = NONE;
    double low50 = NONE, high50 = NONE;
    double low90 = NONE, high90 = NONE;
    double actual = NONE;
    double resistance = NONE;
    double support = NONE;
};

// Where the actual close lies against the bands at its step; a band edge counts as inside. With
// only one band drawn there, it is judged against that band alone.
enum class ActualPlace {
    NoBand,
    Inside50,
    Inside90,
    Outside90,
    Outside50,  // outside the 50 % band where no 90 % band is drawn
};
ActualPlace actual_place(const ReadoutValues &v);

// Where `v.x` lies in the words of a trader, in fixed English: "last close", "3 closes before the
// last", "forecast step 2" (the first step after the last close is 1); empty when not known.
QString readout_place(const ReadoutValues &v);

// The fixed English form for assistive tools and tests:
// "x 16 (forecast step 2); History $115; AI Forecast $115; 50% $113–$117; 90% $109–$120; Actual
// $116 (inside 50%)", each layer without a value left out, and the place when it is known.
QString readout_description(const ReadoutValues &v);

// The same values and the channel edges and levels as well, one layer a line, in the interface
// language; the first line names the place.
QString readout_text(const ReadoutValues &v);

}  // namespace vantrel
