#pragma once

#include "core/json.h"
#include "service/feed_channel.h"

#include <QObject>
#include <QTimer>

#include <optional>

namespace vantrel {

class SettingsStore;

// While the main window is open, asks the latest record's channel to check every few minutes
// (conditionally, with the last answer's validators); what a check brings reaches the views through
// the channel. After a failure the checks come sooner, and at once when the network comes back. The
// channel keeps a check from running beside another or beside a refresh.
class BackgroundCheck final : public QObject
{
    Q_OBJECT
public:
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
    // The desktop reports the network back after an outage (a check has been asked for already).
    void network_back();

private:
    void on_change(const vantrel::FeedState &state);

    void watch_network();

    FeedChannel &m_latest;
    QTimer m_timer;
    int m_usual_ms = 0;
    bool m_watching_network = false;
};

}  // namespace vantrel
