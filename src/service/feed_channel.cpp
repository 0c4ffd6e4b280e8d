#include "service/feed_channel.h"

#include "core/async.h"
#include "core/log.h"
#include "core/record.h"
#include "core/settings.h"
#include "service/fernet.h"
#include "service/kept_feed.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <utility>

namespace vantrel {

namespace {

GistResult failed_with(Reason why)
{
    GistResult result;
    result.error = std::move(why);
    return result;
}

}  // namespace

FeedChannel::FeedChannel(SettingsStore &settings, FeedFetch fetch, int max_refreshes, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_fetch(std::move(fetch))
    , m_max_refreshes(max_refreshes)
{
}

bool FeedChannel::refresh()
{
    // Every press says it is loading; one beyond the bound is answered by the downloads out.
    const bool starts = m_state.refreshes_out < m_max_refreshes;
    if (starts) {
        ++m_state.refreshes_out;
        if (m_state.checking)
            m_overtaken = true;
        // Right away, unless the stored key is still on its way from the credential store (only
        // just after start-up); nothing waits for it.
        m_settings.when_credentials_ready(this, [this] { start(false); });
    }
    m_state.said = FeedState::Said::Loading;
    emit_step(FeedState::Step::Started, FeedState::Entry::Refresh);
    return starts;
}

bool FeedChannel::check()
{
    if (m_state.checking || m_state.refreshes_out > 0 || m_settings.credential_pending(KEY_DECRYPT))
        return false;
    m_state.checking = true;
    m_overtaken = false;
    start(true);
    return true;
}

void FeedChannel::start(bool conditional)
{
    const std::string key = m_settings.text(KEY_DECRYPT).toStdString();
    if (key.empty()) {
        // Nothing to download with; the outcome comes through the event loop, as every other does.
        QTimer::singleShot(0, this, [this, conditional] {
            arrived(conditional, failed_with(Reason(QStringLiteral("vpanel_err_no_decrypt"))));
        });
        return;
    }
    m_fetch(key, conditional ? m_validators : FeedValidators{}, this,
            [this, conditional](GistResult result) { arrived(conditional, std::move(result)); });
}

void FeedChannel::arrived(bool conditional, GistResult result)
{
    const FeedState::Entry entry = conditional ? FeedState::Entry::Check : FeedState::Entry::Refresh;
    if (conditional) {
        const bool counts = m_state.checking && !m_overtaken;
        m_state.checking = false;
        m_overtaken = false;
        if (!counts)
            return;
    } else if (m_state.refreshes_out > 0) {
        --m_state.refreshes_out;
    }
    if (result.ok && !result.not_modified && !result.value.isObject())
        result = failed_with(not_an_object(result.value));
    if (!result.ok) {
        ended(true, result.error.text());
        if (entry == FeedState::Entry::Refresh) {
            m_state.said = FeedState::Said::Failure;
            m_state.said_reason = m_state.reason;
        }
        emit_step(FeedState::Step::Failed, entry);
        return;
    }
    if (result.not_modified) {
        ended(false, {});
        m_state.offline = false;
        // The outage is over and what the line shows is confirmed.
        if (m_state.said == FeedState::Said::Failure && m_state.record.present())
            m_state.said = FeedState::Said::Record;
        emit_step(FeedState::Step::Unchanged, entry);
        return;
    }
    m_validators = result.answer.validators;
    const FeedState::Step step = take(result.value);
    ended(false, {});
    if (entry == FeedState::Entry::Refresh || step == FeedState::Step::Changed
        || m_state.said == FeedState::Said::Failure)
        m_state.said = FeedState::Said::Record;
    keep(std::move(result.answer.token));
    emit_step(step, entry);
}

FeedState::Step FeedChannel::take(const JsonRef &record)
{
    m_state.downloaded = QDateTime::currentDateTime();
    m_state.offline = false;
    // Compared only when a body came: a re-sealed file with the same content is no news.
    if (m_state.record.present() && same_json(record, m_state.record))
        return FeedState::Step::Unchanged;
    const QString before = record::text(m_state.record, "date", QString());
    m_state.new_day = m_state.record.present() && record::text(record, "date", QString()) != before;
    m_state.record = record;
    ++m_state.revision;
    return FeedState::Step::Changed;
}

void FeedChannel::ended(bool failed, const QString &reason)
{
    m_state.checked = QDateTime::currentDateTime();
    m_state.last_failed = failed;
    m_state.reason = reason;
    m_state.failures = failed ? m_state.failures + 1 : 0;
}

void FeedChannel::emit_step(FeedState::Step step, FeedState::Entry entry)
{
    m_state.step = step;
    m_state.entry = entry;
    Q_EMIT changed(m_state);
    m_state.new_day = false;
}

void FeedChannel::show_kept(const JsonRef &record, const QDateTime &downloaded)
{
    if (m_state.record.present())
        return;
    m_state.record = record;
    ++m_state.revision;
    m_state.downloaded = downloaded;
    m_state.offline = true;
    m_state.said = FeedState::Said::Record;
    emit_step(FeedState::Step::Changed, FeedState::Entry::Kept);
}

void FeedChannel::keep_in(const QString &path)
{
    m_kept_path = path;
    if (path.isEmpty())
        return;
    // A kept copy that a new, well-formed key cannot open is of no use: removed before anything new
    // is written there. A sign-in that brought no usable key says nothing about the copy.
    m_writing = true;
    m_settings.when_credentials_ready(this, [this] {
        run_then(
            this,
            [path = m_kept_path, key = m_settings.text(KEY_DECRYPT).toStdString()]() noexcept {
                try {
                    narrow_kept_folder(QFileInfo(path).absolutePath());
                    if (fernet_key_bytes(key) && QFile::exists(path) && kept_is_own(path) && !kept_opens_with(path, key)
                        && !QFile::remove(path))
                        qCWarning(lc_feed) << "a kept copy the stored key cannot open could not be removed:" << path;
                } catch (...) {
                    // Left as it is; opening it fails the same way.
                }
            },
            [this] { write_next(); });
    });
}

void FeedChannel::keep(std::shared_ptr<const std::string> token)
{
    if (m_kept_path.isEmpty() || !token)
        return;
    m_to_write = std::move(token);
    m_to_write_time = m_state.downloaded;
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
        [this](bool kept) {
            if (!kept)
                qCWarning(lc_feed) << "the download could not be kept in" << m_kept_path;
            write_next();
        });
}

}  // namespace vantrel
