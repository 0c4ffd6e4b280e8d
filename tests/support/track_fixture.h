#pragma once

#include <QLatin1Char>
#include <QString>
#include <QStringList>

#include <string>

namespace vantrel::testing {

// The newest record's closes run 100, 101, ... 139; the record `back` days older ends `back` closes
// earlier and forecasts three steps with bands around its own last close c: the 90 % band
// [c, c + 2.5] holds steps 1 and 2 (c + 1, c + 2), the 50 % band [c + 0.5, c + 1.5] step 1 only.
inline std::string track_history(int older_days)
{
    std::string text = "{";
    for (int back = 0; back <= older_days; ++back) {
        const int end = 139 - back;
        QStringList closes;
        for (int v = back == 0 ? 100 : end - 9; v <= end; ++v)
            closes << QString::number(v);
        const QString date = QStringLiteral("2024-06-%1").arg(30 - back, 2, 10, QLatin1Char('0'));
        const QString c = QString::number(end);
        const auto plus = [end](double d) { return QString::number(end + d); };
        const QString band = QStringLiteral("[%1, %2, %3]");
        text += (back ? ", \"" : "\"") + date.toStdString() + "\": "
            + QStringLiteral(R"({"date": "%1", "trend": "UP", "price_history": {"close": [%2]},
                "mc": {"rep": %3, "l50": %4, "u50": %5, "l90": %6, "u90": %7}})")
                  .arg(date, closes.join(u','), band.arg(plus(1), plus(2), plus(3)),
                       band.arg(plus(0.5), plus(0.5), plus(0.5)), band.arg(plus(1.5), plus(1.5), plus(1.5)),
                       band.arg(c, c, c), band.arg(plus(2.5), plus(2.5), plus(2.5)))
                  .toStdString();
    }
    return text + "}";
}

}  // namespace vantrel::testing
