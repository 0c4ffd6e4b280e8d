#include "pages/track_view.h"

#include "core/i18n.h"
#include "kit/theme.h"

#include <QFontMetrics>
#include <QPainter>

#include <cmath>

namespace vantrel {

namespace {

long long percent(int part, int whole)
{
    return whole > 0 ? std::llround(100.0 * part / whole) : 0;
}

QString reason_word(track::Outcome outcome)
{
    switch (outcome) {
    case track::Outcome::ShortRecord:
        return vantrel::tr(QStringLiteral("vpanel_track_why_short"));
    case track::Outcome::NoForecast:
        return vantrel::tr(QStringLiteral("vpanel_track_why_no_forecast"));
    case track::Outcome::BandLength:
        return vantrel::tr(QStringLiteral("vpanel_track_why_bands"));
    case track::Outcome::ManyMatches:
        return vantrel::tr(QStringLiteral("vpanel_track_why_many"));
    case track::Outcome::Newest:
    case track::Outcome::NothingRealized:
        return vantrel::tr(QStringLiteral("vpanel_track_why_wait"));
    case track::Outcome::NoMatch:
    case track::Outcome::Counted:
        break;
    }
    return vantrel::tr(QStringLiteral("vpanel_track_why_no_match"));
}

}  // namespace

QString track_record_text(const track::Figures &f)
{
    if (f.days < track::MIN_DAYS || f.steps == 0)
        return vantrel::tr(QStringLiteral("vpanel_track_few"),
                           {{QStringLiteral("days"), static_cast<long long>(f.days)},
                            {QStringLiteral("min"), static_cast<long long>(track::MIN_DAYS)}});
    return vantrel::tr(QStringLiteral("vpanel_track_record"),
                       {{QStringLiteral("days"), static_cast<long long>(f.days)},
                        {QStringLiteral("steps"), static_cast<long long>(f.steps)},
                        {QStringLiteral("share_ninety"), percent(f.held90, f.steps)},
                        {QStringLiteral("share_fifty"), percent(f.held50, f.steps)},
                        {QStringLiteral("right"), static_cast<long long>(f.direction)}});
}

QString track_record_description(const track::Figures &f)
{
    if (f.days == 0)
        return QStringLiteral("days 0");
    return QStringLiteral("days %1; steps %2; held90 %3; held50 %4; direction %5 of %1")
        .arg(f.days)
        .arg(f.steps)
        .arg(f.held90)
        .arg(f.held50)
        .arg(f.direction);
}

QString track_day_text(const track::DayCheck &check)
{
    if (!check.counted())
        return vantrel::tr(QStringLiteral("vpanel_track_not_counted"),
                           {{QStringLiteral("reason"), reason_word(check.outcome)}});
    return vantrel::tr(QStringLiteral("vpanel_track_day"),
                       {{QStringLiteral("steps"), static_cast<long long>(check.steps)},
                        {QStringLiteral("held_ninety"), static_cast<long long>(check.held90)},
                        {QStringLiteral("held_fifty"), static_cast<long long>(check.held50)}});
}

QString track_day_description(const track::DayCheck &check)
{
    if (!check.counted())
        return QStringLiteral("not counted");
    return QStringLiteral("steps %1; held90 %2; held50 %3").arg(check.steps).arg(check.held90).arg(check.held50);
}

CoverageBars::CoverageBars(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CoverageBars::set_figures(const track::Figures &figures)
{
    m_figures = figures;
    update();
}

QSize CoverageBars::sizeHint() const
{
    const QFontMetrics fm(font());
    return {200, 2 * fm.height() + 6};
}

void CoverageBars::paintEvent(QPaintEvent * /*event*/)
{
    if (!has_figures())
        return;
    QPainter painter(this);
    const QFontMetrics fm(font());
    const int row = fm.height();
    const int label_w = fm.horizontalAdvance(QStringLiteral("90%")) + 6;
    const int value_w = fm.horizontalAdvance(QStringLiteral("100%")) + 6;
    const int bar_w = std::max(20, width() - label_w - value_w);

    struct Bar
    {
        QString label;
        int held;
        double nominal;
        QColor fill;
    };
    // The bands' own colours, as the chart fills them, made solid.
    const Bar bars[] = {{QStringLiteral("50%"), m_figures.held50, 0.5, theme().data.held50},
                        {QStringLiteral("90%"), m_figures.held90, 0.9, theme().data.held90}};
    int top = 2;
    for (const Bar &bar : bars) {
        const double share = static_cast<double>(bar.held) / m_figures.steps;
        painter.setPen(QColor(theme().C_DIM));
        painter.drawText(QRect(0, top, label_w, row), Qt::AlignLeft | Qt::AlignVCenter, bar.label);
        const QRectF track(label_w, top + row * 0.2, bar_w, row * 0.6);
        painter.fillRect(track, QColor(theme().C_PANEL2));
        painter.fillRect(QRectF(track.left(), track.top(), track.width() * std::clamp(share, 0.0, 1.0), track.height()),
                         bar.fill);
        // The share the band should hold: a white tick across the bar.
        const double x = track.left() + track.width() * bar.nominal;
        painter.setPen(QPen(QColor(theme().C_TEXT), 2));
        painter.drawLine(QPointF(x, top), QPointF(x, top + row));
        painter.setPen(QColor(theme().C_TEXT));
        painter.drawText(QRect(label_w + bar_w + 4, top, value_w, row), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("%1%").arg(percent(bar.held, m_figures.steps)));
        top += row + 2;
    }
}

}  // namespace vantrel
