#pragma once

#include "core/json.h"
#include "service/feed.h"

#include <QDateTime>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <climits>
#include <memory>
#include <string>

namespace vantrel {

class SettingsStore;

// Everything known about one feed file after its latest change. Each view of the feed (the status
// line, the data age, the pages) is drawn from this alone.
struct FeedState
{
    // How the change came.
    enum class Entry {
        Refresh,  // asked for by the user or the start-up: unconditional, shown whatever it brings
        Check,  // in the background: conditional, quiet when it fails
        Kept,  // the copy kept from an earlier run, shown before the servers answer
    };
    // What the change was.
    enum class Step {
        None,  // nothing has happened yet
        Started,  // a refresh was asked for
        Changed,  // a record whose content differs from the one held before (or the first)
        Unchanged,  // the same content again, or a 304 answer to a check
        Failed,
    };
    // What the feed's status line says. A refresh says it is loading and then how it ended, each in
    // the order of arrival; what arrives says itself; a check that fails says nothing there.
    enum class Said {
        Nothing,
        Loading,
        Record,  // the record held
        Failure,  // said_reason
    };

    Step step = Step::None;
    Entry entry = Entry::Refresh;  // of that step
    JsonRef record;  // the record held; absent before the first
    quint64 revision = 0;  // one more each time `record` is replaced
    bool new_day = false;  // this change replaced a record of another date
    QDateTime downloaded;  // when `record` was downloaded
    QDateTime checked;  // when the last refresh or check ended
    bool last_failed = false;  // that one failed
    QString reason;  // why, worded, when last_failed
    bool offline = false;  // `record` is the kept copy and no download has succeeded since
    int failures = 0;  // refreshes and checks that failed one after the other (an outage)
    int refreshes_out = 0;
    bool checking = false;
    Said said = Said::Nothing;
    QString said_reason;  // the failure the status line shows
};

// The one owner of a feed file: it runs the downloads (refresh() asked for, check() in the
// background), keeps the tokens for an offline start, and after every change emits the whole
// FeedState, in the order the answers arrive. GUI thread only.
class FeedChannel final : public QObject
{
    Q_OBJECT
public:
    // `max_refreshes`: how many refreshes may be out at once; a press beyond says it is loading and
    // waits for those.
    FeedChannel(SettingsStore &settings, FeedFetch fetch, int max_refreshes, QObject *parent);

    // Says it is loading, and starts an unconditional download as soon as the stored key is known
    // unless max_refreshes are out already (false then). A check under way is overtaken: its
    // outcome is dropped.
    bool refresh();
    // Starts a conditional download with the last answer's validators, unless a refresh or another
    // check is out or the key is still on its way.
    bool check();

    // Keeps each downloaded token in `path` (written off the GUI thread, one write at a time, the
    // newest last); empty: nothing is kept. A kept file that a well-formed stored key cannot open
    // (a sign-in brought a new key) is removed; without such a key nothing is removed.
    void keep_in(const QString &path);
    // Shows a kept record: it is the current one, marked offline until a download succeeds. A
    // download that arrived first is newer, and the kept record is then dropped.
    void show_kept(const vantrel::JsonRef &record, const QDateTime &downloaded);

    const FeedState &state() const { return m_state; }

Q_SIGNALS:
    void changed(const vantrel::FeedState &state);

private:
    void start(bool conditional);
    void arrived(bool conditional, vantrel::GistResult result);
    // Takes a record that came with a body: Changed, or Unchanged for the same content.
    FeedState::Step take(const JsonRef &record);
    void ended(bool failed, const QString &reason);
    void emit_step(FeedState::Step step, FeedState::Entry entry);
    void keep(std::shared_ptr<const std::string> token);
    void write_next();

    SettingsStore &m_settings;
    FeedFetch m_fetch;
    int m_max_refreshes;
    FeedState m_state;
    bool m_overtaken = false;  // a refresh started while the check was out: its outcome wins
    FeedValidators m_validators;
    QString m_kept_path;
    bool m_writing = false;
    std::shared_ptr<const std::string> m_to_write;  // the newest token not yet being written
    QDateTime m_to_write_time;
};

// The latest record may be downloading twice at most: a slow host cannot make refreshes pile up.
inline constexpr int MAX_LATEST_DOWNLOADS = 2;
inline constexpr int UNBOUNDED_REFRESHES = INT_MAX;

}  // namespace vantrel

Q_DECLARE_METATYPE(vantrel::FeedState)
