#pragma once

#include "core/track_record.h"

#include <QString>
#include <QWidget>

#include <span>
#include <vector>

namespace vantrel {

// The texts of the forecast track record: what the user reads, in the interface language, and the
// fixed English figures screen readers and tests read.
QString track_record_text(const track::Figures &figures);
QString track_record_description(const track::Figures &figures);
QString track_day_text(const track::DayCheck &check);
QString track_day_description(const track::DayCheck &check);

// The record by forecast step, for assistive tools and tests, in fixed English:
// "step 1: n 12, held90 11, held50 6; step 2: ..." for every step with at least one day.
QString track_steps_description(std::span<const track::StepFigures> steps);
// One step with its 95 % intervals, in fixed English: "step 3: n 12, held90 11 (65%–98%), held50 6
// (25%–75%)"; and the same in the interface language.
QString track_step_description(const track::StepFigures &step);
QString track_step_text(const track::StepFigures &step);
// One band's verdict in the interface language: "90% band: too narrow at steps 3, 5".
QString track_verdict_text(const track::BandVerdict &verdict, int band);

// Which of `count` columns get their number where only every `every`-th has room: the first, every
// `every`-th after it, and the last, which is always shown; one closer to the last than `every`
// columns is left out rather than drawn over it.
std::vector<std::size_t> labelled_columns(std::size_t count, int every);

// Coverage by forecast step: for each step the share of realized closes the 90 % band (circles)
// and the 50 % band (squares) held, with whiskers over its 95 % interval, the shares a correct
// band holds as dashed lines, and the days counted under each step; a title and a key above.
// Steps with fewer than MIN_STEP_DAYS days are drawn faint, since they say little. Empty until
// there are enough counted days. Left and Right (or the pointer) pick a step, whose figures show
// under the picture and become its accessible description.
class StepCoverage final : public QWidget
{
    Q_OBJECT
public:
    explicit StepCoverage(QWidget *parent = nullptr);

    void set_record(const track::Figures &figures, std::vector<track::StepFigures> steps);
    bool has_figures() const { return m_figures.days >= track::MIN_DAYS && m_figures.steps > 0; }
    const std::vector<track::StepFigures> &steps() const { return m_steps; }
    // The step picked by the keys or the pointer, as an index into steps(); -1 for none.
    int picked_step() const { return m_picked; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void _pick(int index);

    track::Figures m_figures;
    std::vector<track::StepFigures> m_steps;
    int m_picked = -1;
};

}  // namespace vantrel
