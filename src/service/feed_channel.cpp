#include "service/feed_channel.h"

#include "core/async.h"
#include "core/settings.h"
#include "service/kept_feed.h"

#include <QFile>

#include <utility>

namespace vantrel {

FeedChannel::FeedChannel(SettingsStore &settings, FeedStarter start_fetch, int max_refreshes, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_start_fetch(std::move(start_fetch))
    , m_max_refreshes(max_refreshes)
{
    // Connected before anyone else can listen to the Bridges: the state is current when they hear.
    connect(m_refresh_bridge.get(), &Bridge::answered, this, &FeedChannel::refresh_answered);
    connect(m_refresh_bridge.get(), &Bridge::data_ready, this, &FeedChannel::refresh_data);
    connect(m_refresh_bridge.get(), &Bridge::error, this, &FeedChannel::refresh_failed);
    // An unconditional request has no 304; should one come, it ends the download all the same.
    connect(m_refresh_bridge.get(), &Bridge::not_modified, this, [this] { refresh_data(m_current); });
    connect(m_check_bridge.get(), &Bridge::answered, this,
            [this](const FeedAnswer &answer) { m_check_answer = answer; });
    connect(m_check_bridge.get(), &Bridge::data_ready, this, &FeedChannel::check_data);
    connect(m_check_bridge.get(), &Bridge::error, this, &FeedChannel::check_failed);
    connect(m_check_bridge.get(), &Bridge::not_modified, this, &FeedChannel::check_unchanged);
}

bool FeedChannel::refresh()
{
    if (m_refreshes >= m_max_refreshes)
        return false;
    ++m_refreshes;
    if (m_checking)
        m_overtaken = true;
    // Right away, unless the stored key is still on its way from the credential store (only just
    // after start-up); nothing waits for it.
    m_settings.when_credentials_ready(this, [this] { start(m_refresh_bridge, {}); });
    return true;
}

bool FeedChannel::check()
{
    if (m_checking || m_refreshes > 0 || m_settings.credential_pending(KEY_DECRYPT))
        return false;
    m_checking = true;
    m_overtaken = false;
    m_check_answer = {};
    start(m_check_bridge, m_validators);
    return true;
}

void FeedChannel::start(const BridgeHandle &bridge, const FeedValidators &since)
{
    m_start_fetch(bridge, m_settings.text(KEY_DECRYPT), since);
}

void FeedChannel::refresh_answered(const FeedAnswer &answer)
{
    m_validators = answer.validators;
    m_refresh_token = answer.token;
}

void FeedChannel::keep_in(const QString &path)
{
    m_kept_path = path;
    if (path.isEmpty())
        return;
    // A kept copy the stored key cannot open (a sign-in brought a new key) is of no use: removed,
    // before anything new is written there.
    m_writing = true;
    m_settings.when_credentials_ready(this, [this] {
        run_then(
            this,
            [path = m_kept_path, key = m_settings.text(KEY_DECRYPT).toStdString()]() noexcept {
                try {
                    if (QFile::exists(path) && !kept_opens_with(path, key))
                        QFile::remove(path);
                } catch (...) {
                    // Left as it is; opening it fails the same way.
                }
            },
            [this] { write_next(); });
    });
}

void FeedChannel::show_kept(const JsonRef &record, const QDateTime &downloaded)
{
    // A download that came first is newer than anything kept.
    if (m_current.present())
        return;
    m_current = record;
    m_downloaded_at = downloaded;
    m_offline = true;
    Q_EMIT outcome(Outcome::Changed, Entry::Kept, record, QString());
}

void FeedChannel::keep(std::shared_ptr<const std::string> token)
{
    if (m_kept_path.isEmpty() || !token)
        return;
    m_to_write = std::move(token);
    m_to_write_time = m_downloaded_at;
    if (!m_writing)
        write_next();
}

void FeedChannel::write_next()
{
    if (!m_to_write) {
        m_writing = false;
        return;
    }
    m_writing = true;
    // The disk may be slow: never on the GUI thread. One write at a time, so the newest lands last.
    run_then(
        this,
        [path = m_kept_path, token = std::exchange(m_to_write, nullptr), time = m_to_write_time]() noexcept {
            try {
                return write_kept(path, *token, time);
            } catch (...) {
                return false;  // out of memory: this copy is not kept, the next download tries again
            }
        },
        [this](bool) { write_next(); });
}

void FeedChannel::refresh_data(const JsonRef &record)
{
    if (m_refreshes > 0)
        --m_refreshes;
    const Outcome how = take(record);
    ended(false);
    keep(std::exchange(m_refresh_token, nullptr));
    Q_EMIT outcome(how, Entry::Refresh, record, QString());
}

void FeedChannel::refresh_failed(const QString &error)
{
    if (m_refreshes > 0)
        --m_refreshes;
    ended(true);
    Q_EMIT outcome(Outcome::Failed, Entry::Refresh, JsonRef{}, error);
}

bool FeedChannel::end_check()
{
    const bool counts = m_checking && !m_overtaken;
    m_checking = false;
    m_overtaken = false;
    return counts;
}

void FeedChannel::check_data(const JsonRef &record)
{
    if (!end_check())
        return;
    m_validators = m_check_answer.validators;
    const Outcome how = take(record);
    ended(false);
    keep(std::exchange(m_check_answer.token, nullptr));
    Q_EMIT outcome(how, Entry::Check, how == Outcome::Changed ? record : JsonRef{}, QString());
}

void FeedChannel::check_unchanged()
{
    if (!end_check())
        return;
    ended(false);
    Q_EMIT outcome(Outcome::Unchanged, Entry::Check, JsonRef{}, QString());
}

void FeedChannel::check_failed(const QString &error)
{
    if (!end_check())
        return;
    ended(true);
    Q_EMIT outcome(Outcome::Failed, Entry::Check, JsonRef{}, error);
}

FeedChannel::Outcome FeedChannel::take(const JsonRef &record)
{
    m_downloaded_at = QDateTime::currentDateTime();
    m_offline = false;
    // Compared only when a body came: a re-sealed file with the same content is no news.
    if (m_current.present() && same_json(record, m_current))
        return Outcome::Unchanged;
    m_current = record;
    return Outcome::Changed;
}

void FeedChannel::ended(bool failed)
{
    m_checked_at = QDateTime::currentDateTime();
    m_last_failed = failed;
    m_failures = failed ? m_failures + 1 : 0;
}

}  // namespace vantrel
