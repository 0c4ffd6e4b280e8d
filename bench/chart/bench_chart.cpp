// Load and full redraw of the chart, offscreen at 1280x760, for growing close histories; and the
// crosshair stepping one position, by the pointer and by the keys, read-out and repaint included.
#include "chart/qcp.h"
#include "chart/vantrel_chart.h"
#include "core/json.h"
#include "kit/theme.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>

namespace {

// Resident and peak resident memory in MiB, from the kernel's view of this process.
double status_mib(const char *field)
{
    // Both early exits return -1, so a missing file or an unknown field shows up as a counter of
    // -1, a value no real reading can have.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The colon belongs to the match, so a field name that is merely the start of a longer one
    // does not hit the wrong line.
    const QByteArray wanted = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The value stands after the colon as padded KiB with a unit: "VmRSS:   204800 kB" is cut
        // to "204800 kB", its first word is 204800, and the division gives 200 MiB.
        if (line.startsWith(wanted))
            return line.mid(wanted.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

std::string record_json(int closes, int steps)
{
    // A fixed seed gives the same series for the same arguments, so runs can be compared.
    std::mt19937_64 rng(7);
    std::normal_distribution<double> noise(0.0, 400.0);
    std::string out = R"({"price_history": {"close": [)";
    double price = 50000;
    for (int i = 0; i < closes; ++i) {
        // A million steps of deviation 400 can drift by hundreds of thousands, far below zero from
        // a start of 50000; the floor of 1000 keeps the prices positive.
        price = std::max(1000.0, price + noise(rng));
        if (i)
            out += ',';
        out += std::to_string(price);
    }
    out += R"(]}, "mc": {)";
    const char *names[] = {"rep", "l50", "u50", "l90", "u90"};
    const double offsets[] = {0, -600, 600, -1500, 1500};
    for (int a = 0; a < 5; ++a) {
        if (a)
            out += ',';
        out += '"';
        out += names[a];
        out += R"(": [)";
        for (int k = 0; k < steps; ++k) {
            if (k)
                out += ',';
            // The bands widen with the square root of the step around the last close: u50 lies 600
            // above it at k = 0 and 1200 above at k = 3, while rep has offset 0 and stays flat.
            out += std::to_string(price + offsets[a] * std::sqrt(k + 1.0));
        }
        out += "]";
    }
    out += R"(}, "resistance": 52000.5, "support": 47000})";
    return out;
}

void chart_load_and_replot(benchmark::State &state)
{
    const auto closes = static_cast<int>(state.range(0));
    // Parsed before the loop, so the timing covers the chart's own load and not the JSON reader.
    const vantrel::JsonRef record = *vantrel::parse_json(record_json(closes, 30));
    vantrel::VantrelChart chart;
    chart.resize(1280, 760);
    chart.show();
    QApplication::processEvents();
    for (auto _ : state) {
        chart.load(record);
        // An immediate refresh paints before the call returns; a queued one would leave the
        // painting to the event loop, outside the timed iteration.
        chart.pw->replot(QCustomPlot::rpImmediateRefresh);
    }
    state.counters["closes"] = closes;
    state.counters["VmRSS_MiB"] = status_mib("VmRSS");
    // The peak belongs to the whole process and does not fall between benchmarks, so it includes
    // whatever ran earlier. Select a single benchmark to read its own peak.
    state.counters["VmHWM_MiB"] = status_mib("VmHWM");
}

// A redraw alone, as while the user pans or zooms.
void chart_replot_only(benchmark::State &state)
{
    const auto closes = static_cast<int>(state.range(0));
    const vantrel::JsonRef record = *vantrel::parse_json(record_json(closes, 30));
    vantrel::VantrelChart chart;
    chart.resize(1280, 760);
    chart.show();
    chart.load(record);
    QApplication::processEvents();
    for (auto _ : state)
        chart.pw->replot(QCustomPlot::rpImmediateRefresh);
    state.counters["VmRSS_MiB"] = status_mib("VmRSS");
}

// The pointer moves from one position to the next over the newest closes; the chart answers and
// the window is painted again, as one frame.
void chart_crosshair_pointer_step(benchmark::State &state)
{
    const auto closes = static_cast<int>(state.range(0));
    const vantrel::JsonRef record = *vantrel::parse_json(record_json(closes, 30));
    vantrel::VantrelChart chart;
    chart.resize(1280, 760);
    chart.show();
    chart.load(record);
    chart.pw->replot(QCustomPlot::rpImmediateRefresh);
    QApplication::processEvents();
    const double y = chart.pw->axisRect()->rect().center().y();
    // With 10,000 closes the pointer alternates between 9,981 and 9,980, starting with 9,981. An
    // argument below 20 would make the start negative.
    int position = closes - 20;
    for (auto _ : state) {
        position = position == closes - 20 ? closes - 19 : closes - 20;
        const QPointF at(chart.pw->xAxis->coordToPixel(position), y);
        // No button is held, so this is a hover and not a drag.
        QMouseEvent move(QEvent::MouseMove, at, chart.pw->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        // sendEvent runs the handlers before it returns, so the answer falls within the iteration;
        // a posted event would wait for the event loop.
        QCoreApplication::sendEvent(chart.pw, &move);
        chart.repaint();
    }
    state.counters["closes"] = closes;
}

// The same step from the keyboard: Right then Left, alternately.
void chart_crosshair_key_step(benchmark::State &state)
{
    const auto closes = static_cast<int>(state.range(0));
    const vantrel::JsonRef record = *vantrel::parse_json(record_json(closes, 30));
    vantrel::VantrelChart chart;
    chart.resize(1280, 760);
    chart.show();
    chart.load(record);
    chart.pw->replot(QCustomPlot::rpImmediateRefresh);
    QApplication::processEvents();
    bool right = true;
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, right ? Qt::Key_Right : Qt::Key_Left, Qt::NoModifier);
        QCoreApplication::sendEvent(chart.pw, &press);
        chart.repaint();
        // Alternating the keys keeps the crosshair around one place, however many iterations the
        // library chooses to run.
        right = !right;
    }
    state.counters["closes"] = closes;
}

}  // namespace

BENCHMARK(chart_crosshair_pointer_step)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(chart_crosshair_key_step)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(chart_load_and_replot)->Arg(250)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(chart_replot_only)->Arg(250)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // Must precede the QApplication, whose constructor picks the platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    vantrel::init_theme(vantrel::DEFAULT_ACCENT);
    // QApplication has already taken its own options out of argv, so the benchmark library sees
    // what is left.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
