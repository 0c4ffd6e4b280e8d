#pragma once

#include "core/json.h"
#include "service/feed.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <climits>
#include <memory>
#include <string>

namespace vantrel {

class SettingsStore;

// Everything the window knows about one feed file (the latest record, or the history): what is
// shown, the validators of the last answer, when it was last downloaded and checked and how that
// went. Two ways in: refresh() (asked for by the user or the start-up, unconditional, shown
// whatever it brings) and check() (in the background, conditional, reported only when the content
// differs). Every download ends in one outcome(), in the order the answers arrive. GUI thread only.
class FeedChannel final : public QObject
{
    Q_OBJECT
public:
    enum class Outcome {
        Changed,  // a record whose content differs from the one held before
        Unchanged,  // the same content again, or a 304 answer to a check
        Failed,
    };
    Q_ENUM(Outcome)
    enum class Entry {
        Refresh,
        Check,
        Kept,  // the copy kept from an earlier run, shown before the servers answer
    };
    Q_ENUM(Entry)

    // `max_refreshes`: how many refreshes may be out at once; more presses meanwhile start nothing.
    FeedChannel(SettingsStore &settings, FeedStarter start_fetch, int max_refreshes, QObject *parent);

    // Starts an unconditional download as soon as the stored key is known, unless max_refreshes are
    // out already. A check under way is then overtaken: its outcome is dropped.
    bool refresh();
    // Starts a conditional download with the last answer's validators, unless a refresh or another
    // check is out or the key is still on its way.
    bool check();

    // Keeps each downloaded token in `path` (written off the GUI thread, one write at a time, the
    // newest last); empty: nothing is kept. A file there that the stored key cannot open is removed.
    void keep_in(const QString &path);
    // Shows a kept record: it is the current one, marked offline until a download succeeds.
    void show_kept(const vantrel::JsonRef &record, const QDateTime &downloaded);

    // Refreshes deliver their outcome through this Bridge (the fetchers' outcome signals).
    const BridgeHandle &refresh_bridge() const { return m_refresh_bridge; }

    int refreshes_out() const { return m_refreshes; }
    bool checking() const { return m_checking; }
    // The last record received (refresh or changed check); null before the first.
    const JsonRef &current() const { return m_current; }
    const FeedValidators &validators() const { return m_validators; }
    // When the current record arrived (invalid before the first), when the last refresh or check
    // ended, and whether that one failed.
    const QDateTime &downloaded_at() const { return m_downloaded_at; }
    const QDateTime &checked_at() const { return m_checked_at; }
    bool last_failed() const { return m_last_failed; }
    // The record shown came from the kept copy and no download has succeeded since.
    bool offline() const { return m_offline; }
    // Refreshes and checks that failed one after the other (an outage); 0 after a success.
    int failures() const { return m_failures; }

Q_SIGNALS:
    // One download ended. `record` is the record received (Changed, or a refresh's Unchanged), else
    // null; `error` the reason, worded, for Failed.
    void outcome(vantrel::FeedChannel::Outcome outcome, vantrel::FeedChannel::Entry entry,
                 const vantrel::JsonRef &record, const QString &error);

private:
    void start(const BridgeHandle &bridge, const FeedValidators &since);
    void refresh_answered(const vantrel::FeedAnswer &answer);
    void refresh_data(const vantrel::JsonRef &record);
    void refresh_failed(const QString &error);
    void check_data(const vantrel::JsonRef &record);
    void check_unchanged();
    void check_failed(const QString &error);
    // Ends the check; false when a refresh overtook it and its outcome is to be dropped.
    bool end_check();
    Outcome take(const JsonRef &record);
    void ended(bool failed);
    void keep(std::shared_ptr<const std::string> token);
    void write_next();

    SettingsStore &m_settings;
    FeedStarter m_start_fetch;
    int m_max_refreshes;
    BridgeHandle m_refresh_bridge = make_bridge();
    BridgeHandle m_check_bridge = make_bridge();
    int m_refreshes = 0;
    bool m_checking = false;
    bool m_overtaken = false;  // a refresh started while the check was out: its outcome wins
    FeedValidators m_validators;
    FeedAnswer m_check_answer;  // of the check under way, taken only if its outcome counts
    JsonRef m_current;
    QDateTime m_downloaded_at;
    QDateTime m_checked_at;
    bool m_last_failed = false;
    bool m_offline = false;
    int m_failures = 0;
    std::shared_ptr<const std::string> m_refresh_token;  // of the refresh answer about to be opened
    QString m_kept_path;
    bool m_writing = false;
    std::shared_ptr<const std::string> m_to_write;  // the newest token not yet being written
    QDateTime m_to_write_time;
};

// The latest record may be downloading twice at most: a slow host cannot make refreshes pile up.
inline constexpr int MAX_LATEST_DOWNLOADS = 2;
inline constexpr int UNBOUNDED_REFRESHES = INT_MAX;

}  // namespace vantrel
