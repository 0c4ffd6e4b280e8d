// How long the GUI thread is held when a download's answer reaches the pages: a history document
// of many dates arriving at the history tab (list, track record), and a record whose factor text
// is megabytes long reaching the info bar. The answer is handed over inside the event loop, as a
// download's is, and a timer that ticks every millisecond measures the longest stretch the loop
// could not turn (the figure reported as the time), until the page shows all of it; "whole" is
// the time until then. Offscreen.
#include "core/credentials.h"
#include "core/json.h"
#include "core/settings.h"
#include "kit/theme.h"
#include "pages/history_tab.h"
#include "pages/infobar.h"
#include "service/feed_channel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace vantrel;

namespace {

// About 270 bytes a day, as in a hostile history of 60,000 dates in 16 MB; 200,000 dates come near
// the download's cap.
std::string history_json(int days, int price = 50000, int first = 1000000)
{
    std::string out = "{";
    // A negative price: days without records, the most dates the reader's bounds let in.
    if (price < 0) {
        for (int i = 0; i < days; ++i)
            out += (i ? ",\"d" : "\"d") + std::to_string(first + i) + (price == -1 ? "\":{}" : "\":[]");
        return out + "}";
    }
    for (int i = 0; i < days; ++i) {
        const std::string date = "d" + std::to_string(first + i);
        if (i)
            out += ',';
        out += '"' + date + R"(":{"date":")" + date + R"(","current_price":)" + std::to_string(price)
            + R"(,"trend":"UP",)" + R"("price_history":{"close":[1,2,3,4,5,6,7,8,9,10]},)"
            + R"("mc":{"rep":[11,12,13],"l50":[10,11,12],"u50":[12,13,14],"l90":[9,10,11],"u90":[13,14,15]}})";
    }
    return out + "}";
}

JsonRef parsed(const std::string &text)
{
    return parse_json(text).value_or(JsonRef{});
}

struct Stall
{
    double longest_ms = 0;
    double whole_ms = 0;
};

// Runs `start` from the event loop and turns the loop until `done`, noting the longest gap between
// two ticks of a 1 ms timer.
Stall measure(const std::function<void()> &start, const std::function<bool()> &done)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    beat.setInterval(1);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    bool started = false;
    QTimer::singleShot(0, [&] {
        last = clock.nsecsElapsed();
        beat.start();
        start();
        started = true;
    });
    while (!started || !done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const qint64 end = clock.nsecsElapsed();
    longest = std::max(longest, end - last);
    return {double(longest) / 1e6, double(end) / 1e6};
}

// A history shown whole, then a new document of as many dates (the old list is replaced), when
// `renewed`; else the first document.
void history(benchmark::State &state, bool renewed)
{
    const int days = static_cast<int>(state.range(0));
    const bool bare = state.range(1) != 0;
    const JsonRef document = parsed(history_json(days, bare ? -1 : 50000));
    // The next day's document: one date more, the oldest gone, other figures.
    const JsonRef again = renewed ? parsed(history_json(days, bare ? -2 : 51000, 1000001)) : JsonRef{};
    if (!document.isObject() || (renewed && !again.isObject())) {
        state.SkipWithError("the history does not parse (over the reader's size?)");
        return;
    }
    for (auto _ : state) {
        QTemporaryDir dir;
        const std::unique_ptr<CredentialStore> store = make_memory_store();
        SettingsStore settings(dir.path() + QStringLiteral("/settings.json"), *store);
        settings.set(KEY_DECRYPT, QStringLiteral("k"));
        GistDone answer;
        FeedChannel channel(
            settings,
            [&answer](const std::string &, const FeedValidators &, QObject *, GistDone done) { answer = done; },
            UNBOUNDED_REFRESHES, nullptr);
        HistoryTab tab(channel);
        tab.ensure_built();
        const auto *list = tab.findChild<QListWidget *>(QStringLiteral("date_list"));
        const auto arrives = [&](const JsonRef &value) {
            tab.load_history();
            return measure(
                [&] {
                    GistResult result;
                    result.ok = true;
                    result.value = value;
                    answer(std::move(result));
                },
                [&] {
                    // Shown whole: every row, the newest date on top.
                    const std::string newest(value.memberName(value.size() - 1));
                    return list->count() == days && list->item(0)->text() == QString::fromStdString(newest);
                });
        };
        Stall stall = arrives(document);
        if (renewed)
            stall = arrives(again);
        state.SetIterationTime(stall.longest_ms / 1e3);
        state.counters["whole_ms"] = stall.whole_ms;
    }
    state.SetLabel(std::to_string(days) + (bare ? " dates without records" : " dates"));
}

void history_arrives(benchmark::State &state)
{
    history(state, false);
}

void history_renewed(benchmark::State &state)
{
    history(state, true);
}

void factor_arrives(benchmark::State &state)
{
    std::string factor;
    for (int i = 0; i < state.range(0); ++i)
        factor += "a/";
    const JsonRef record = parsed(R"({"date":"2026-12-18","current_price":1,"factor":")" + factor + "\"}");
    InfoBar bar;
    for (auto _ : state) {
        const Stall stall = measure([&] { bar.update_data(record); }, [] { return true; });
        state.SetIterationTime(stall.longest_ms / 1e3);
    }
    state.SetLabel(std::to_string(factor.size() / 1000000) + " MB factor");
}

}  // namespace

BENCHMARK(history_arrives)
    ->Args({30, 0})
    ->Args({20000, 0})
    ->Args({60000, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();
BENCHMARK(history_renewed)
    ->Args({60000, 0})
    ->Args({1000000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();
BENCHMARK(factor_arrives)->Arg(3000000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    vantrel::init_theme(vantrel::DEFAULT_ACCENT);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
