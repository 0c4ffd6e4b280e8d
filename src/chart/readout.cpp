/*
 * Turns the values at one chart position into two texts: a fixed English description joined with
 * semicolons, and a multi-line read-out in the interface language. Both take the same struct, in
 * which NaN marks an absent value, and add a part only after testing for it, so a missing layer
 * leaves no gap. They share the dollar formatting and the judgement of the actual close against
 * the bands, and differ in wording and in which layers they cover. Nothing is kept between calls.
 */
#include "chart/readout.h"

#include "core/i18n.h"
#include "core/numfmt.h"

#include <QStringList>

#include <cmath>

namespace vantrel {

namespace {

// Only NaN counts as absent: zero, negative and infinite values are all shown.
bool has(double v)
{
    return !std::isnan(v);
}

// A band with one edge missing counts as no band at all, so half a range is never printed or
// judged against.
bool has_band(double low, double high)
{
    return has(low) && has(high);
}

// Whole dollars as on the value axis; what rounds to nothing is "$0", never "$-0".
QString dollars(double value)
{
    // The magnitude is tested, so -0.4 and 0.5 both become 0.0 before formatting. NaN fails the
    // comparison and would pass straight through, which is why callers check for a value first.
    return format_dollars(std::fabs(value) <= 0.5 ? 0.0 : value);
}

QString band(double low, double high)
{
    return dollars(low) + QChar(0x2013) + dollars(high);
}

QString place_key(ActualPlace place)
{
    switch (place) {
    case ActualPlace::Inside50:
        return QStringLiteral("vpanel_readout_inside_fifty");
    case ActualPlace::Inside90:
        return QStringLiteral("vpanel_readout_inside_ninety");
    case ActualPlace::Outside90:
        return QStringLiteral("vpanel_readout_outside_ninety");
    case ActualPlace::Outside50:
        return QStringLiteral("vpanel_readout_outside_fifty");
    case ActualPlace::NoBand:
        break;
    }
    // Reached for NoBand, which has no wording; readout_text handles that case before it asks for
    // a key.
    return {};
}

QString place_text(const ReadoutValues &v)
{
    // Positive before the last close, negative after it: with the last close at 14, x 12 gives 2
    // closes before and x 16 gives -2, worded as forecast step 2.
    const long long before = v.last_close - v.x;
    // Tested before the difference is used: with the default -1, x 0 would otherwise read as
    // forecast step 1.
    if (v.last_close < 0)
        return vantrel::tr(QStringLiteral("vpanel_readout_x"), {{QStringLiteral("x"), v.x}});
    if (before == 0)
        return vantrel::tr(QStringLiteral("vpanel_readout_last_close"));
    if (before == 1)
        return vantrel::tr(QStringLiteral("vpanel_readout_one_before_last"));
    if (before > 1)
        return vantrel::tr(QStringLiteral("vpanel_readout_before_last"), {{QStringLiteral("count"), before}});
    return vantrel::tr(QStringLiteral("vpanel_readout_forecast_step"), {{QStringLiteral("step"), -before}});
}

}  // namespace

// Works from the narrow band outwards. With bands 113 to 117 and 109 to 120, 116 is Inside50, 118
// is Inside90 and 121 is Outside90. The unrounded values are compared, so 117.3 lies outside the
// 50% band even though both may print as $117.
ActualPlace actual_place(const ReadoutValues &v)
{
    const bool with50 = has_band(v.low50, v.high50), with90 = has_band(v.low90, v.high90);
    if (!has(v.actual) || (!with50 && !with90))
        return ActualPlace::NoBand;
    if (with50 && v.low50 <= v.actual && v.actual <= v.high50)
        return ActualPlace::Inside50;
    // The first check ensured at least one band, so without the 90% band the 50% one exists and
    // has just been missed.
    if (!with90)
        return ActualPlace::Outside50;
    return v.low90 <= v.actual && v.actual <= v.high90 ? ActualPlace::Inside90 : ActualPlace::Outside90;
}

// Splits positions the same way as place_text; change both together, or the two read-outs will
// disagree about where a position lies.
QString readout_place(const ReadoutValues &v)
{
    if (v.last_close < 0)
        return {};
    const long long before = v.last_close - v.x;
    if (before == 0)
        return QStringLiteral("last close");
    if (before == 1)
        return QStringLiteral("1 close before the last");
    if (before > 1)
        return QStringLiteral("%1 closes before the last").arg(before);
    return QStringLiteral("forecast step %1").arg(-before);
}

QString readout_description(const ReadoutValues &v)
{
    QString position = QStringLiteral("x %1").arg(v.x);
    // An unknown last close gives an empty place, and then the position stands alone without empty
    // brackets.
    if (const QString place = readout_place(v); !place.isEmpty())
        position += QStringLiteral(" (") + place + QLatin1Char(')');
    QStringList parts{position};
    if (has(v.close))
        parts << QStringLiteral("History ") + dollars(v.close);
    if (has(v.trend))
        parts << QStringLiteral("Trend ") + dollars(v.trend);
    if (has(v.forecast))
        parts << QStringLiteral("AI Forecast ") + dollars(v.forecast);
    if (has_band(v.low50, v.high50))
        parts << QStringLiteral("50% ") + band(v.low50, v.high50);
    if (has_band(v.low90, v.high90))
        parts << QStringLiteral("90% ") + band(v.low90, v.high90);
    if (has(v.actual)) {
        QString actual = QStringLiteral("Actual ") + dollars(v.actual);
        switch (actual_place(v)) {
        case ActualPlace::Inside50:
            actual += QStringLiteral(" (inside 50%)");
            break;
        case ActualPlace::Inside90:
            actual += QStringLiteral(" (inside 90%)");
            break;
        case ActualPlace::Outside90:
            actual += QStringLiteral(" (outside 90%)");
            break;
        case ActualPlace::Outside50:
            actual += QStringLiteral(" (outside 50%)");
            break;
        // The actual close is still listed, just without a verdict.
        case ActualPlace::NoBand:
            break;
        }
        parts << actual;
    }
    return parts.join(QStringLiteral("; "));
}

QString readout_text(const ReadoutValues &v)
{
    // Amounts are handed to the translations as finished strings, so both read-outs show the same
    // figures.
    const auto price = [](double value) { return TrValue(dollars(value)); };
    const auto range = [](double low, double high) { return TrValue(band(low, high)); };
    QStringList lines{place_text(v)};
    if (has(v.close))
        lines << vantrel::tr(QStringLiteral("vpanel_readout_close"), {{QStringLiteral("price"), price(v.close)}});
    if (has(v.trend)) {
        // The channel edges appear only along with the trend; if either edge is missing, the line
        // falls back to the trend price alone.
        if (has_band(v.channel_low, v.channel_high))
            lines << vantrel::tr(QStringLiteral("vpanel_readout_trend_channel"),
                                 {{QStringLiteral("price"), price(v.trend)},
                                  {QStringLiteral("range"), range(v.channel_low, v.channel_high)}});
        else
            lines << vantrel::tr(QStringLiteral("vpanel_readout_trend"), {{QStringLiteral("price"), price(v.trend)}});
    }
    if (has(v.forecast))
        lines << vantrel::tr(QStringLiteral("vpanel_readout_forecast"), {{QStringLiteral("price"), price(v.forecast)}});
    if (has_band(v.low50, v.high50))
        lines << vantrel::tr(QStringLiteral("vpanel_readout_band_fifty"),
                             {{QStringLiteral("range"), range(v.low50, v.high50)}});
    if (has_band(v.low90, v.high90))
        lines << vantrel::tr(QStringLiteral("vpanel_readout_band_ninety"),
                             {{QStringLiteral("range"), range(v.low90, v.high90)}});
    if (has(v.actual)) {
        const ActualPlace place = actual_place(v);
        if (place == ActualPlace::NoBand)
            lines << vantrel::tr(QStringLiteral("vpanel_readout_actual"), {{QStringLiteral("price"), price(v.actual)}});
        else
            lines << vantrel::tr(
                QStringLiteral("vpanel_readout_actual_place"),
                {{QStringLiteral("price"), price(v.actual)}, {QStringLiteral("place"), vantrel::tr(place_key(place))}});
    }
    if (has(v.resistance))
        lines << vantrel::tr(QStringLiteral("vpanel_readout_resistance"),
                             {{QStringLiteral("price"), price(v.resistance)}});
    if (has(v.support))
        lines << vantrel::tr(QStringLiteral("vpanel_readout_support"), {{QStringLiteral("price"), price(v.support)}});
    // The place line is always in the list, so a position without any layer values still yields
    // that one line.
    return lines.join(QLatin1Char('\n'));
}

}  // namespace vantrel
