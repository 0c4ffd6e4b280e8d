#pragma once

#include "core/track_record.h"

#include <QString>
#include <QWidget>

namespace vantrel {

// The texts of the forecast track record: what the user reads, in the interface language, and the
// fixed English figures screen readers and tests read.
QString track_record_text(const track::Figures &figures);
QString track_record_description(const track::Figures &figures);
QString track_day_text(const track::DayCheck &check);
QString track_day_description(const track::DayCheck &check);

// Two bars: the share of steps the 50 % and the 90 % band held, each with a mark at the share it
// should hold. Empty until there are enough counted days.
class CoverageBars final : public QWidget
{
    Q_OBJECT
public:
    explicit CoverageBars(QWidget *parent = nullptr);

    void set_figures(const track::Figures &figures);
    bool has_figures() const { return m_figures.days >= track::MIN_DAYS && m_figures.steps > 0; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    track::Figures m_figures;
};

}  // namespace vantrel
