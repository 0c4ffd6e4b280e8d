/*
 * Stacks the summary strip above the chart and hands a loaded record to both. The chart's export
 * signals are passed on as the tab's own, so a window can listen to the tab without knowing the
 * chart.
 */
#include "analysis_tab.h"

#include "chart/vantrel_chart.h"
#include "core/i18n.h"
#include "kit/theme.h"
#include "pages/infobar.h"

#include <QLabel>

#include <QVBoxLayout>

namespace vantrel {

AnalysisTab::AnalysisTab(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);

    info = new InfoBar;
    info->setObjectName(QStringLiteral("info_bar"));
    chart = new VantrelChart;
    chart->setObjectName(QStringLiteral("chart"));
    chart->set_empty_text(vantrel::tr(QStringLiteral("vpanel_chart_empty")));
    layout->addWidget(info);
    // The stretch factor gives spare height to the chart, while the strip keeps its own.
    layout->addWidget(chart, 1);
    connect(chart, &VantrelChart::export_failed, this, &AnalysisTab::export_failed);
    connect(chart, &VantrelChart::exported_to, this, &AnalysisTab::exported_to);
    connect(chart, &VantrelChart::exported, this, &AnalysisTab::exported);

    stale_mark = lbl(vantrel::tr(QStringLiteral("vpanel_not_current")), 10, true, theme().C_YELLOW);
    stale_mark->setObjectName(QStringLiteral("stale_mark"));
    // Hidden until set_current(false) asks for it.
    stale_mark->hide();
    // The chart keeps it in its corner, clear of the level labels.
    chart->set_corner_mark(stale_mark);
}

void AnalysisTab::set_export_folder(const QString &folder)
{
    chart->set_export_folder(folder);
}

void AnalysisTab::set_current(bool current)
{
    // Separate from load, which leaves the mark as it is, so a caller that loads a renewed record
    // must also call set_current(true) to clear it.
    stale_mark->setVisible(!current);
}

void AnalysisTab::load(const JsonRef &record)
{
    info->update_data(record);
    chart->load(record);
}

}  // namespace vantrel
