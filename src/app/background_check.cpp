#include "background_check.h"

#include "core/settings.h"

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

BackgroundCheck::BackgroundCheck(SettingsStore &settings, FeedStarter start_fetch, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_start_fetch(std::move(start_fetch))
{
    connect(m_bridge.get(), &Bridge::answered, this, &BackgroundCheck::on_answered);
    connect(m_bridge.get(), &Bridge::data_ready, this, &BackgroundCheck::on_data);
    connect(m_bridge.get(), &Bridge::error, this, &BackgroundCheck::finish);
    connect(m_bridge.get(), &Bridge::not_modified, this, &BackgroundCheck::finish);
    connect(&m_timer, &QTimer::timeout, this, &BackgroundCheck::check_now);
    if (const std::optional<int> ms = interval_ms(settings)) {
        m_timer.setInterval(*ms);
        m_timer.start();
    }
}

std::optional<int> BackgroundCheck::interval_ms(const SettingsStore &settings)
{
    const double minutes = settings.number(KEY_AUTO_REFRESH);
    if (minutes <= 0)
        return std::nullopt;
    return static_cast<int>(std::clamp(minutes * MS_PER_MINUTE, MIN_INTERVAL_MS, MAX_INTERVAL_MS));
}

void BackgroundCheck::download_started()
{
    ++m_downloads;
    if (m_checking)
        m_outdated = true;
}

void BackgroundCheck::download_answered(const FeedAnswer &answer)
{
    m_validators = answer.validators;
}

void BackgroundCheck::download_shown(const JsonRef &record)
{
    m_shown = record;
}

void BackgroundCheck::download_ended()
{
    if (m_downloads > 0)
        --m_downloads;
}

void BackgroundCheck::check_now()
{
    if (m_checking || m_downloads > 0 || m_settings.credential_pending(KEY_DECRYPT))
        return;
    m_checking = true;
    m_outdated = false;
    m_pending = {};
    m_start_fetch(m_bridge, m_settings.text(KEY_DECRYPT), m_validators);
}

void BackgroundCheck::on_answered(const FeedAnswer &answer)
{
    m_pending = answer;
}

void BackgroundCheck::on_data(const JsonRef &record)
{
    const bool outdated = m_outdated;
    finish();
    if (outdated)
        return;
    m_validators = m_pending.validators;
    // Compared only here, when the host sends a body: hashing every download cost more than
    // decrypting it.
    if (same_json(record, m_shown))
        return;
    m_shown = record;
    Q_EMIT new_record(record);
}

void BackgroundCheck::finish()
{
    m_checking = false;
    m_outdated = false;
}

}  // namespace vantrel
