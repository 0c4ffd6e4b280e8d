#include "analysis_tab.h"

#include "chart/vantrel_chart.h"
#include "core/i18n.h"
#include "pages/infobar.h"

#include <QVBoxLayout>

namespace vantrel {

AnalysisTab::AnalysisTab(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);

    info = new InfoBar;
    chart = new VantrelChart;
    chart->set_empty_text(vantrel::tr(QStringLiteral("vpanel_chart_empty")));
    layout->addWidget(info);
    layout->addWidget(chart, 1);
    connect(chart, &VantrelChart::export_failed, this, &AnalysisTab::export_failed);
    connect(chart, &VantrelChart::exported_to, this, &AnalysisTab::exported_to);
}

void AnalysisTab::load(const JsonRef &record)
{
    info->update_data(record);
    chart->load(record);
}

}  // namespace vantrel
