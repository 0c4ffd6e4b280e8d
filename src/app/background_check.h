#pragma once

#include "core/json.h"
#include "service/feed.h"

#include <QObject>
#include <QTimer>

#include <optional>

namespace vantrel {

class SettingsStore;

// While the main window is open, asks for the latest record again every few minutes,
// asynchronously and conditionally (the last answer's ETag and Last-Modified), and reports a record that
// differs from the one shown. A check never overlaps another check or one of the window's own
// downloads of the latest record; a failed check is simply tried again at the next interval.
class BackgroundCheck final : public QObject
{
    Q_OBJECT
public:
    BackgroundCheck(SettingsStore &settings, FeedStarter start_fetch, QObject *parent);

    // The interval the settings ask for, or nothing when the checks are off (0 or less). A member
    // that is absent, not a number or not finite reads as the default.
    static std::optional<int> interval_ms(const SettingsStore &settings);

    bool active() const { return m_timer.isActive(); }
    int interval() const { return m_timer.interval(); }

    // The window's own downloads of the latest record (start-up, refresh), so that no check runs
    // beside them and the next check asks about what they brought.
    void download_started();
    void download_answered(const vantrel::FeedAnswer &answer);
    void download_shown(const vantrel::JsonRef &record);
    void download_ended();

    // One check now, unless a check or a download is running or the key is not known yet.
    void check_now();
    bool checking() const { return m_checking; }

Q_SIGNALS:
    // A record that differs from the one on screen; shown by the receiver as a refresh shows it.
    void new_record(const vantrel::JsonRef &record);

private:
    void on_answered(const vantrel::FeedAnswer &answer);
    void on_data(const vantrel::JsonRef &record);
    void finish();

    SettingsStore &m_settings;
    FeedStarter m_start_fetch;
    QTimer m_timer;
    BridgeHandle m_bridge = make_bridge();
    int m_downloads = 0;  // the window's own downloads in flight
    bool m_checking = false;
    bool m_outdated = false;  // a download started while the check was out: its outcome wins
    FeedValidators m_validators;
    JsonRef m_shown;  // compared with a check's record, so a re-published file with the same content is no news
    FeedAnswer m_pending;
};

}  // namespace vantrel
