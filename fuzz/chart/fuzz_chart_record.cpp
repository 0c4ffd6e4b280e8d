// Any bytes as a record: parsed with the program's reader, then shown by the info bar and the
// chart, redrawn, and hovered, as the analysis tab does with a downloaded record.
#include "chart/qcp.h"
#include "chart/vantrel_chart.h"
#include "core/i18n.h"
#include "core/json.h"
#include "kit/theme.h"
#include "pages/infobar.h"

#include <QApplication>
#include <QMouseEvent>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

struct Screen
{
    vantrel::InfoBar *bar = nullptr;
    vantrel::VantrelChart *chart = nullptr;
};

Screen *screen = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "qt.qpa.fonts=false");
    static int argc = 1;
    static char name[] = "fuzz_chart_record";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives for the whole run
    vantrel::init_theme(vantrel::DEFAULT_ACCENT);
    vantrel::Catalogue catalogue;
    catalogue[QStringLiteral("en")][QStringLiteral("factor_support")] = QStringLiteral("Rebound {at} support");
    vantrel::set_locales(catalogue);
    vantrel::set_lang(QStringLiteral("en"));

    screen = new Screen;
    screen->bar = new vantrel::InfoBar;
    screen->chart = new vantrel::VantrelChart;
    screen->chart->resize(640, 400);
    screen->chart->show();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::optional<vantrel::JsonRef> record =
        vantrel::parse_json(std::string(reinterpret_cast<const char *>(data), size));
    if (!record)
        return 0;
    screen->bar->update_data(*record);
    vantrel::VantrelChart *chart = screen->chart;
    chart->load(*record);
    chart->pw->replot(QCustomPlot::rpImmediateRefresh);
    // Runs the queued redraw that load() asked for, as the event loop would.
    QCoreApplication::processEvents();

    // Hover over a few places of the plot area.
    const QRect area = chart->pw->axisRect()->rect();
    for (const QPoint at : {area.topLeft(), area.center(), area.bottomRight() - QPoint(1, 1)}) {
        QMouseEvent move(QEvent::MouseMove, QPointF(at), chart->pw->mapToGlobal(QPointF(at)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(chart->pw, &move);
    }
    (void)chart->hover_text();
    return 0;
}
