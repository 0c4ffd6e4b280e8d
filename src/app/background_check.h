#pragma once

#include "core/json.h"
#include "service/feed_channel.h"

#include <QObject>
#include <QTimer>

#include <optional>

namespace vantrel {

class SettingsStore;

// While the main window is open, asks the latest record's channel to check every few minutes
// (conditionally, with the last answer's validators) and reports a record that differs from the one
// shown. After a failure the checks come sooner, and at once when the network comes back. The channel keeps a check
// from running beside another or beside a refresh; a failed check is simply tried again at the next interval.
class BackgroundCheck final : public QObject
{
    Q_OBJECT
public:
    // Default minutes between checks when the settings name none.
    static constexpr double DEFAULT_MINUTES = 15.0;

    BackgroundCheck(SettingsStore &settings, FeedChannel &latest, QObject *parent);

    // The interval the settings ask for, or nothing when the checks are off (0 or less). A member
    // that is absent, not a number or not finite reads as the default.
    static std::optional<int> interval_ms(const SettingsStore &settings);

    bool active() const { return m_timer.isActive(); }
    int interval() const { return m_timer.interval(); }

    // After failures in a row the checks come sooner than the settings ask: 1, 2, 4, 8 minutes,
    // then the usual interval (never later than it). `usual_ms` is the settings' interval.
    static int backoff_ms(int failures, int usual_ms);

    // One check now, unless a check or a download is running or the key is not known yet.
    void check_now();
    bool checking() const;

Q_SIGNALS:
    // A record that differs from the one on screen; shown by the receiver as a refresh shows it.
    void new_record(const vantrel::JsonRef &record);

private:
    void on_outcome(vantrel::FeedChannel::Outcome outcome, vantrel::FeedChannel::Entry entry,
                    const vantrel::JsonRef &record);

    void watch_network();

    FeedChannel &m_latest;
    QTimer m_timer;
    int m_usual_ms = 0;
    bool m_watching_network = false;
};

}  // namespace vantrel
