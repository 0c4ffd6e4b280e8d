/*
 * Puts a forecast's track record into words and draws it as a chart with one column per forecast
 * step. The text functions come in two kinds: translated sentences for the screen and fixed
 * English descriptions, of which StepCoverage uses the per-step ones for its accessible
 * description. The widget gets its data through set_record, and after that the mouse and the keys
 * change only m_picked, by way of _pick, which also schedules the repaint. Painting, size hint and
 * mouse hit test take their measures from geometry_for, so a change to the layout belongs there.
 */
#include "pages/track_view.h"

#include "core/i18n.h"
#include "kit/theme.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace vantrel {

namespace {

// Rounded to the nearest whole percent, halves upward: 17 of 19 gives 89, 1 of 8 gives 13. The
// 100.0 keeps the division out of integers, and a whole of zero gives 0 instead of dividing by it.
long long percent(int part, int whole)
{
    return whole > 0 ? std::llround(100.0 * part / whole) : 0;
}

QString reason_word(track::Outcome outcome)
{
    // There is no default label, so a compiler that checks enum switches can point out an outcome
    // added later. Counted needs no wording of its own, because track_day_text asks for a reason
    // only when the check was not counted.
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
    // With no steps both shares would come out as 0 %, which reads like a bad record rather than a
    // missing one, so that case gets the "too few" text as well.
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
    // Only zero days is special here, not MIN_DAYS, so the raw counts can be read while
    // track_record_text still says there are too few.
    if (f.days == 0)
        return QStringLiteral("days 0");
    // The first arg() fills both places marked %1, so the day count appears again at the end:
    // "days 12; steps 60; held90 54; held50 31; direction 7 of 12".
    return QStringLiteral("days %1; steps %2; held90 %3; held50 %4; direction %5 of %1")
        .arg(f.days)
        .arg(f.steps)
        .arg(f.held90)
        .arg(f.held50)
        .arg(f.direction);
}

QString track_day_text(const track::DayCheck &check)
{
    // The counts are put into words only for a counted day; otherwise the reason takes their
    // place.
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

QString track_steps_description(std::span<const track::StepFigures> steps)
{
    QStringList parts;
    for (const track::StepFigures &s : steps) {
        // Steps without a day are left out, so the result is an empty string when no step has been
        // checked yet.
        if (s.days < 1)
            continue;
        parts << QStringLiteral("step %1: n %2, held90 %3, held50 %4")
                     .arg(s.step)
                     .arg(s.days)
                     .arg(s.held90)
                     .arg(s.held50);
    }
    return parts.join(QStringLiteral("; "));
}

namespace {

// Interval ends are fractions of 1: 0.834 and 0.968 become 83% and 97% with an en dash between
// them.
QString percent_range(const track::Interval &ci)
{
    // arg() has no escape for a percent sign; one that is not followed by a digit simply stays. So
    // "%1%" becomes "83%", and the sign before %2 survives in the same way.
    return QStringLiteral("%1%%2%3%")
        .arg(std::llround(ci.low * 100))
        .arg(QChar(0x2013))
        .arg(std::llround(ci.high * 100));
}

}  // namespace

QString track_step_description(const track::StepFigures &s)
{
    // The ranges go in while later markers are still open. That works because their percent signs
    // are followed by a dash or a bracket, never by a digit that arg() would take for a marker.
    return QStringLiteral("step %1: n %2, held90 %3 (%4), held50 %5 (%6)")
        .arg(s.step)
        .arg(s.days)
        .arg(s.held90)
        .arg(percent_range(s.ci90))
        .arg(s.held50)
        .arg(percent_range(s.ci50));
}

QString track_step_text(const track::StepFigures &s)
{
    return vantrel::tr(QStringLiteral("vpanel_track_step_figures"),
                       {{QStringLiteral("step"), static_cast<long long>(s.step)},
                        {QStringLiteral("days"), static_cast<long long>(s.days)},
                        {QStringLiteral("held_ninety"), static_cast<long long>(s.held90)},
                        {QStringLiteral("range_ninety"), percent_range(s.ci90)},
                        {QStringLiteral("held_fifty"), static_cast<long long>(s.held50)},
                        {QStringLiteral("range_fifty"), percent_range(s.ci50)}});
}

QString track_verdict_text(const track::BandVerdict &verdict, int band)
{
    // Steps are listed in the order the verdict holds them: 1, 2 and 5 give "1, 2, 5".
    const auto step_list = [](const std::vector<int> &steps) {
        QStringList numbers;
        for (const int step : steps)
            numbers << QString::number(step);
        return numbers.join(QStringLiteral(", "));
    };
    QString words;
    // The order matters: a verdict without enough days must not be reported as right or wrong, so
    // that is settled before the step lists are looked at.
    if (!verdict.enough) {
        words = vantrel::tr(QStringLiteral("vpanel_track_verdict_few"),
                            {{QStringLiteral("min"), static_cast<long long>(track::MIN_STEP_DAYS)}});
    } else if (verdict.about_right()) {
        words = vantrel::tr(QStringLiteral("vpanel_track_verdict_right"));
    } else {
        QStringList parts;
        // Adds a phrase only for a list that has steps, with separate wording for a single one.
        // Narrow steps 1 and 2 with wide step 9 give the plural narrow phrase, the joining word,
        // then the singular wide phrase; with one list filled, no joining word appears.
        const auto add = [&](const std::vector<int> &steps, const QString &one, const QString &many) {
            if (!steps.empty())
                parts << vantrel::tr(steps.size() == 1 ? one : many, {{QStringLiteral("steps"), step_list(steps)}});
        };
        add(verdict.too_narrow, QStringLiteral("vpanel_track_verdict_narrow_one"),
            QStringLiteral("vpanel_track_verdict_narrow"));
        add(verdict.too_wide, QStringLiteral("vpanel_track_verdict_wide_one"),
            QStringLiteral("vpanel_track_verdict_wide"));
        words = parts.join(vantrel::tr(QStringLiteral("vpanel_track_verdict_and")));
    }
    return vantrel::tr(QStringLiteral("vpanel_track_verdict"),
                       {{QStringLiteral("band"), static_cast<long long>(band)}, {QStringLiteral("verdict"), words}});
}

namespace {

// The bands' own colours, as the chart fills them, made solid.
QColor band_color(int band)
{
    // Any band other than 90 gets the 50 % colour; callers pass only these two.
    return band == 90 ? theme().data.held90 : theme().data.held50;
}

// Works on its own copy of the font. sizeHint measures the title with it and paintEvent draws with
// it, so the reserved width matches the bold text.
QFont title_font(QFont font)
{
    font.setBold(true);
    return font;
}

// A band's mark: a circle for the 90 % band, a square for the 50 % band.
void draw_mark(QPainter &painter, int band, QPointF at, const QColor &color)
{
    // Brush and pen stay changed in the painter afterwards, so code that draws next has to set its
    // own.
    painter.setBrush(color);
    painter.setPen(Qt::NoPen);
    if (band == 90)
        painter.drawEllipse(at, 4.0, 4.0);
    else
        painter.drawRect(QRectF(at.x() - 3.5, at.y() - 3.5, 7.0, 7.0));
}

// Measures in widget pixels: the gutter for the labels left of the plot, the plot itself, the
// width of one step's column, and the height of one text line.
struct Geometry
{
    int label_width = 0;
    QRectF plot;
    double column = 0;
    int row = 0;
};

// With a line height of 16 and a widget 160 high, the plot runs from 40 to 108; below it come a
// gap of 4 and three text rows, ending exactly at 160. The lower limits of 10 keep the plot from
// turning inside out in a tiny widget.
Geometry geometry_for(const QFontMetrics &fm, QSize size, std::size_t steps)
{
    Geometry g;
    g.row = fm.height();
    g.label_width = std::max({fm.horizontalAdvance(QStringLiteral("90%")),
                              fm.horizontalAdvance(vantrel::tr(QStringLiteral("vpanel_track_step_axis"))),
                              fm.horizontalAdvance(vantrel::tr(QStringLiteral("vpanel_track_days_row")))})
        + 8;
    // Title and key above; step numbers, days and the picked step's figures below.
    const double top = 2.5 * g.row;
    const double bottom = size.height() - 3.0 * g.row - 4;
    g.plot = QRectF(g.label_width, top, std::max(10, size.width() - g.label_width - 4), std::max(10.0, bottom - top));
    g.column = steps > 0 ? g.plot.width() / static_cast<double>(steps) : g.plot.width();
    return g;
}

}  // namespace

// Picks the columns that get a number, in ascending order: 12 columns with every 5th labelled give
// 0, 5 and 11. Column 10 is dropped because it would crowd the last one. A single column gives
// just 0.
std::vector<std::size_t> labelled_columns(std::size_t count, int every)
{
    std::vector<std::size_t> columns;
    if (count == 0)
        return columns;
    // A stride of at least 1 keeps the loop moving when `every` is zero or negative.
    const auto stride = static_cast<std::size_t>(std::max(1, every));
    const std::size_t last = count - 1;
    for (std::size_t k = 0; k < last; k += stride) {
        // Too close to the last column's number, which is always shown.
        if (last - k < stride)
            break;
        columns.push_back(k);
    }
    columns.push_back(last);
    return columns;
}

StepCoverage::StepCoverage(QWidget *parent)
    : QWidget(parent)
{
    // Layouts give a fixed widget exactly its size hint, so whatever changes the hint has to call
    // updateGeometry, as set_record does.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Read from the keys too: Tab reaches it, Left and Right walk the steps.
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, move events would arrive only while a mouse button is held, and hovering
    // would pick nothing.
    setMouseTracking(true);
    setAccessibleName(QStringLiteral("Forecast record by step"));
    setToolTip(vantrel::tr(QStringLiteral("vpanel_track_steps_tip")));
}

void StepCoverage::set_record(const track::Figures &figures, std::vector<track::StepFigures> steps)
{
    m_figures = figures;
    m_steps = std::move(steps);
    // The old pick is an index into the replaced steps and could name another step or none.
    m_picked = -1;
    setAccessibleDescription(track_steps_description(m_steps));
    updateGeometry();
    update();
}

QSize StepCoverage::sizeHint() const
{
    const QFontMetrics fm(font());
    // The empty size makes the plot meaningless here; only label_width, which depends on the font
    // and the language alone, is used.
    const Geometry g = geometry_for(fm, QSize(), m_steps.size());
    const int column = std::max(20, fm.horizontalAdvance(QStringLiteral("888")) + 6);
    // With 24 pixels a column, 12 steps ask for 288; 60 steps would ask for 1440 and are held to
    // 560, where paintEvent thins out the numbers.
    const int plot_width = std::clamp(static_cast<int>(m_steps.size()) * column, 120, 560);
    const int title =
        QFontMetrics(title_font(font())).horizontalAdvance(vantrel::tr(QStringLiteral("vpanel_track_steps_title")));
    // The key is never cut: each of its three entries is a mark, a gap and its name.
    int key = 0;
    // These widths must match the steps by which paintEvent moves key_x, or the last entry could
    // be cut off.
    for (const char *name : {"vpanel_track_key_ninety", "vpanel_track_key_fifty", "vpanel_track_key_interval"})
        key += 12 + fm.horizontalAdvance(vantrel::tr(QString::fromLatin1(name))) + 14;
    return {std::max({g.label_width + plot_width + 4, title + 8, key}), 10 * fm.height()};
}

void StepCoverage::paintEvent(QPaintEvent * /*event*/)
{
    if (!has_figures() || m_steps.empty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics fm(font());
    const Geometry g = geometry_for(fm, size(), m_steps.size());
    const QRectF &plot = g.plot;
    // Turns a share into a height, with 0 at the plot's bottom and 1 at its top; values outside
    // that range are held to the edge.
    const auto y_of = [&plot](double share) { return plot.bottom() - std::clamp(share, 0.0, 1.0) * plot.height(); };

    // Title, then the key: what the marks, the two colours and the whiskers stand for.
    painter.setFont(title_font(font()));
    painter.setPen(QColor(theme().C_TEXT));
    painter.drawText(QRectF(0, 0, width(), g.row), Qt::AlignLeft | Qt::AlignVCenter,
                     vantrel::tr(QStringLiteral("vpanel_track_steps_title")));
    painter.setFont(font());
    double key_x = 2;
    const double key_y = g.row * 1.5;
    for (const int band : {90, 50}) {
        draw_mark(painter, band, QPointF(key_x + 4, key_y), band_color(band));
        const QString name = vantrel::tr(band == 90 ? QStringLiteral("vpanel_track_key_ninety")
                                                    : QStringLiteral("vpanel_track_key_fifty"));
        painter.setPen(QColor(theme().C_DIM));
        painter.drawText(QPointF(key_x + 12, key_y + fm.ascent() / 2.0 - 1), name);
        key_x += 12 + fm.horizontalAdvance(name) + 14;
    }
    painter.setPen(QPen(QColor(theme().C_DIM), 1.5));
    painter.drawLine(QPointF(key_x + 4, key_y - 5), QPointF(key_x + 4, key_y + 5));
    painter.drawLine(QPointF(key_x + 1.5, key_y - 5), QPointF(key_x + 6.5, key_y - 5));
    painter.drawLine(QPointF(key_x + 1.5, key_y + 5), QPointF(key_x + 6.5, key_y + 5));
    painter.drawText(QPointF(key_x + 12, key_y + fm.ascent() / 2.0 - 1),
                     vantrel::tr(QStringLiteral("vpanel_track_key_interval")));

    // Drawn before the lines and marks so that the highlight lies beneath them. The step's figures
    // take the third row below the plot, which geometry_for keeps free.
    if (m_picked >= 0 && m_picked < static_cast<int>(m_steps.size())) {
        const QRectF column(plot.left() + m_picked * g.column, plot.top(), g.column, plot.height());
        painter.fillRect(column, _rgba(theme().C_BLUE, 0x33));
        painter.setPen(QColor(theme().C_TEXT));
        painter.drawText(QRectF(0, plot.bottom() + 4 + 2 * g.row, width(), g.row), Qt::AlignLeft | Qt::AlignVCenter,
                         track_step_text(m_steps[static_cast<std::size_t>(m_picked)]));
    }
    if (hasFocus()) {
        // The brush left by the last key mark would otherwise fill the whole widget. The rectangle
        // is inset by 1 because half of the 2-pixel pen falls outside it.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(theme().C_BLUE), 2));
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }

    // Frame at 0 % and 100 %, then the shares a correct band holds.
    painter.setPen(QPen(QColor(theme().C_BORDER), 1));
    painter.drawLine(QPointF(plot.left(), y_of(0)), QPointF(plot.right(), y_of(0)));
    painter.drawLine(QPointF(plot.left(), y_of(1)), QPointF(plot.right(), y_of(1)));
    painter.setPen(QColor(theme().C_DIM));
    painter.drawText(QRectF(0, y_of(0) - g.row / 2.0, g.label_width - 4, g.row), Qt::AlignRight | Qt::AlignVCenter,
                     QStringLiteral("0%"));
    for (const int band : {90, 50}) {
        const double y = y_of(band / 100.0);
        painter.setPen(QPen(band_color(band), 1, Qt::DashLine));
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.setPen(band_color(band));
        painter.drawText(QRectF(0, y - g.row / 2.0, g.label_width - 4, g.row), Qt::AlignRight | Qt::AlignVCenter,
                         QStringLiteral("%1%").arg(band));
    }

    // Step numbers and days under the plot; where the columns are too narrow, every few.
    const double number_width = fm.horizontalAdvance(QStringLiteral("88")) + 4;
    // Numbers 16 pixels wide in columns of 9.3 give 1.7, rounded up to every 2nd column. The
    // column width is above zero here, since there are steps and the plot is at least 10 wide.
    const int every = std::max(1, static_cast<int>(std::ceil(number_width / g.column)));
    const double step_row = plot.bottom() + 4, days_row = step_row + g.row;
    painter.setPen(QColor(theme().C_DIM));
    painter.drawText(QRectF(0, step_row, g.label_width - 4, g.row), Qt::AlignRight | Qt::AlignVCenter,
                     vantrel::tr(QStringLiteral("vpanel_track_step_axis")));
    painter.drawText(QRectF(0, days_row, g.label_width - 4, g.row), Qt::AlignRight | Qt::AlignVCenter,
                     vantrel::tr(QStringLiteral("vpanel_track_days_row")));

    const std::vector<std::size_t> labelled = labelled_columns(m_steps.size(), every);
    for (std::size_t k = 0; k < m_steps.size(); ++k) {
        const track::StepFigures &s = m_steps[k];
        const double centre = plot.left() + (static_cast<double>(k) + 0.5) * g.column;
        // The binary search relies on labelled_columns returning its indices in ascending order.
        if (std::binary_search(labelled.begin(), labelled.end(), k)) {
            const QRectF cell(centre - number_width, step_row, 2 * number_width, g.row);
            painter.setPen(QColor(theme().C_DIM));
            painter.drawText(cell, Qt::AlignCenter, QString::number(s.step));
            painter.setPen(QColor(s.days >= track::MIN_STEP_DAYS ? theme().C_TEXT : theme().C_DIM));
            painter.drawText(cell.translated(0, g.row), Qt::AlignCenter, QString::number(s.days));
        }
        // The step keeps its numbers but gets no marks; this also protects the division by s.days
        // below.
        if (s.days < 1)
            continue;
        // The two bands sit side by side, a fifth of a column off the centre and at most 6 pixels:
        // 4.8 in a column of 24.
        const double offset = std::min(6.0, g.column * 0.2);
        for (const int band : {90, 50}) {
            const track::Interval ci = band == 90 ? s.ci90 : s.ci50;
            const int held = band == 90 ? s.held90 : s.held50;
            const double x = band == 90 ? centre - offset : centre + offset;
            QColor color = band_color(band);
            // A step with few days says little: faint, so the eye goes to the steps that count.
            if (s.days < track::MIN_STEP_DAYS)
                color.setAlpha(110);
            painter.setPen(QPen(color, 1.5));
            painter.drawLine(QPointF(x, y_of(ci.low)), QPointF(x, y_of(ci.high)));
            painter.drawLine(QPointF(x - 2.5, y_of(ci.low)), QPointF(x + 2.5, y_of(ci.low)));
            painter.drawLine(QPointF(x - 2.5, y_of(ci.high)), QPointF(x + 2.5, y_of(ci.high)));
            // The mark shows the share held: 18 of 20 days is 0.9, right on the dashed 90 % line
            // when the band is 90.
            draw_mark(painter, band, QPointF(x, y_of(static_cast<double>(held) / s.days)), color);
        }
    }
}

// Every change of the pick after set_record comes through here, which keeps highlight and
// accessible description in step. A negative index or an empty record clears the pick; an index
// past the end becomes the last step.
void StepCoverage::_pick(int index)
{
    const int count = static_cast<int>(m_steps.size());
    m_picked = count > 0 && index >= 0 ? std::min(index, count - 1) : -1;
    setAccessibleDescription(m_picked >= 0 ? track_step_description(m_steps[static_cast<std::size_t>(m_picked)])
                                           : track_steps_description(m_steps));
    update();
}

void StepCoverage::keyPressEvent(QKeyEvent *event)
{
    const int last = static_cast<int>(m_steps.size()) - 1;
    if (!has_figures() || last < 0 || event->modifiers() != Qt::NoModifier) {
        // Keys not used here go to the base class, which lets the parent widget have them.
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Left:
        // With nothing picked, Left and Right both start at the first step; at either end the pick
        // stays put instead of wrapping round.
        _pick(m_picked < 0 ? 0 : std::max(0, m_picked - 1));
        break;
    case Qt::Key_Right:
        _pick(m_picked < 0 ? 0 : std::min(last, m_picked + 1));
        break;
    case Qt::Key_Home:
        _pick(0);
        break;
    case Qt::Key_End:
        _pick(last);
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void StepCoverage::mouseMoveEvent(QMouseEvent *event)
{
    if (!has_figures() || m_steps.empty())
        return;
    const Geometry g = geometry_for(QFontMetrics(font()), size(), m_steps.size());
    const double x = event->position().x() - g.plot.left();
    // The height of the pointer does not matter, only its column: x 50 with columns of 24 picks
    // index 2. The test for x below zero comes before the cast, which would round -0.5 to column
    // 0. Outside the columns the last pick stays.
    if (x >= 0 && x < g.plot.width() && g.column > 0)
        _pick(static_cast<int>(x / g.column));
}

void StepCoverage::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    // With the focus here the pick belongs to the keys as well, so it outlasts the pointer's
    // leaving.
    if (!hasFocus())
        _pick(-1);
}

void StepCoverage::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // Schedules the repaint that draws the focus frame.
    update();
}

void StepCoverage::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    // Clears the pick even with the pointer still over the chart; the next move picks again. The
    // repaint in _pick also removes the focus frame.
    _pick(-1);
}

}  // namespace vantrel
