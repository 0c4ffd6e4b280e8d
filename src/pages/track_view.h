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
// One band's verdict in the interface language: "90% band: too narrow at steps 3, 5".
QString track_verdict_text(const track::BandVerdict &verdict, int band);

// Which of `count` columns get their number where only every `every`-th has room: the first, every
// `every`-th after it, and the last, which is always shown; one closer to the last than `every`
// columns is left out rather than drawn over it.
std::vector<std::size_t> labelled_columns(std::size_t count, int every);

// Coverage by forecast step: for each step the share of realized closes the 90 % band (circles)
// and the 50 % band (squares) held, with whiskers over its 95 % interval, the shares a correct
// band holds as dashed lines, and the days counted under each step. Steps with fewer than
// MIN_STEP_DAYS days are drawn faint, since they say little. Empty until there are enough
// counted days.
class StepCoverage final : public QWidget
{
    Q_OBJECT
public:
    explicit StepCoverage(QWidget *parent = nullptr);

    void set_record(const track::Figures &figures, std::vector<track::StepFigures> steps);
    bool has_figures() const { return m_figures.days >= track::MIN_DAYS && m_figures.steps > 0; }
    const std::vector<track::StepFigures> &steps() const { return m_steps; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    track::Figures m_figures;
    std::vector<track::StepFigures> m_steps;
};

}  // namespace vantrel
