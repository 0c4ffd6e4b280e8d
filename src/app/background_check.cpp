#include "background_check.h"

#include "core/settings.h"

#include <QNetworkInformation>

#include <algorithm>
#include <cmath>

namespace vantrel {

namespace {

constexpr double MS_PER_MINUTE = 60'000.0;
// A second at least, so a typing slip cannot make the program hammer the host; a week at most,
// which keeps the timer's milliseconds inside an int.
constexpr double MIN_INTERVAL_MS = 1'000.0;
constexpr double MAX_INTERVAL_MS = 7.0 * 24 * 60 * MS_PER_MINUTE;

}  // namespace

BackgroundCheck::BackgroundCheck(SettingsStore &settings, FeedChannel &latest, QObject *parent)
    : QObject(parent)
    , m_latest(latest)
{
    connect(&m_latest, &FeedChannel::changed, this, &BackgroundCheck::on_change);
    connect(&m_timer, &QTimer::timeout, this, &BackgroundCheck::check_now);
    if (const std::optional<int> ms = interval_ms(settings)) {
        m_usual_ms = *ms;
        m_timer.setInterval(*ms);
        m_timer.start();
    }
}

int BackgroundCheck::backoff_ms(int failures, int usual_ms)
{
    if (failures <= 0 || failures > 4)
        return usual_ms;
    const int minutes = 1 << (failures - 1);
    return std::min(usual_ms, static_cast<int>(minutes * MS_PER_MINUTE));
}

void BackgroundCheck::watch_network()
{
    if (m_watching_network)
        return;
    m_watching_network = true;
    // Loaded at the first outage only, never on the way to the first frame. Where the platform
    // reports nothing, the back-off alone brings the checks.
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return;
    connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability reachability) {
                if (reachability == QNetworkInformation::Reachability::Online && m_latest.state().failures > 0) {
                    check_now();
                    Q_EMIT network_back();
                }
            });
}

std::optional<int> BackgroundCheck::interval_ms(const SettingsStore &settings)
{
    const double minutes = settings.number(KEY_AUTO_REFRESH);
    if (minutes <= 0)
        return std::nullopt;
    return static_cast<int>(std::clamp(minutes * MS_PER_MINUTE, MIN_INTERVAL_MS, MAX_INTERVAL_MS));
}

void BackgroundCheck::check_now()
{
    m_latest.check();
}

bool BackgroundCheck::checking() const
{
    return m_latest.state().checking;
}

void BackgroundCheck::on_change(const FeedState &state)
{
    // Only an ended download moves the schedule.
    const bool ended = state.step == FeedState::Step::Changed || state.step == FeedState::Step::Unchanged
        || state.step == FeedState::Step::Failed;
    if (state.entry == FeedState::Entry::Kept || !ended || m_usual_ms <= 0)
        return;
    // Checks off stay off; otherwise the next one comes as the outage asks.
    const int next = backoff_ms(state.failures, m_usual_ms);
    if (next != m_timer.interval() || state.step == FeedState::Step::Failed)
        m_timer.start(next);
    if (state.failures > 0)
        watch_network();
}

}  // namespace vantrel
