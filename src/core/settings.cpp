/*
 * Holds the settings as an ordered list of members read from a JSON file, while the two
 * credentials belong to a credential store that answers through callbacks. Loading reads the file
 * first and then asks the store, whose answers update the members, release waiting callers and run
 * queued saves. A save brings the store in line with the members, writes everything else to the
 * file and reports once. The state those callbacks need sits in a shared object they reach through
 * weak pointers, so an answer may arrive after the settings store is destroyed.
 */
#include "settings.h"

#include "async.h"
#include "core/log.h"
#include "core/private_file.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantrel {

namespace {

// The position here is also the slot number in Shared::entries, so the two arrays always go by the
// same index.
constexpr std::array<const char *, 2> CREDENTIAL_KEYS = {KEY_API, KEY_DECRYPT};

// The -1 for any other name has two readings: set() and serialize() take it as an ordinary
// setting, while ready_for() takes it as both credentials.
int credential_index(const std::string &name)
{
    for (std::size_t i = 0; i < CREDENTIAL_KEYS.size(); ++i) {
        if (name == CREDENTIAL_KEYS[i])
            return static_cast<int>(i);
    }
    return -1;
}

// Collects the three outcomes of one save (two credentials, the file) and tells the caller once.
struct SaveOutcome
{
    // Must equal the number of arrivals, one per entry of CREDENTIAL_KEYS plus one for the file;
    // with a further credential and 3 left here, the caller would be told before the last outcome
    // was in.
    int remaining = 3;
    SaveResult result;
    Callback<SaveResult> done;

    void arrive_credential(bool ok)
    {
        // One failure sticks: a later success of the other credential cannot turn the result back
        // to true.
        result.credentials_ok = result.credentials_ok && ok;
        finish();
    }
    void arrive_file(bool ok)
    {
        result.file_ok = ok;
        finish();
    }
    void finish()
    {
        if (--remaining == 0)
            done(result);
    }
};

}  // namespace

QString default_settings_file()
{
    // Only names the path; the folder is made by write_private_file at the first save.
    return QDir::homePath() + QStringLiteral("/.vantrel/settings.json");
}

// What is known of each credential in the store, and who waits for it. Shared with the store's
// callbacks, which may arrive after the settings store is gone (owner is then null).
struct SettingsStore::Shared : std::enable_shared_from_this<Shared>
{
    struct Slot
    {
        // Pending means asked but not answered. Unknown means that the store could not tell, or
        // that a write to it failed, so its content may be either the old or the new value.
        enum class Known { Pending, Value, Absent, Unknown };
        // Until the store is asked (the settings are loaded) there is nothing to wait for.
        Known known = Known::Absent;
        QString stored;  // when Value
        bool set_in_run = false;  // the map's value was set by a caller after the file was read
        std::vector<std::function<void(bool)>> syncs;  // saves waiting for the store's answer
    };

    SettingsStore *owner = nullptr;
    CredentialStore *credentials = nullptr;
    std::array<Slot, CREDENTIAL_KEYS.size()> entries;
    struct Waiter
    {
        int credential;  // the one awaited, or -1 for both
        Callback<> fn;
    };
    std::vector<Waiter> waiters;

    // A value set in this run is final for readers, so nobody waits for the store's answer to it.
    // Saves still do, since sync() looks at Pending alone.
    bool awaited(std::size_t i) const { return entries[i].known == Slot::Known::Pending && !entries[i].set_in_run; }
    bool any_awaited() const
    {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (awaited(i))
                return true;
        }
        return false;
    }

    void ask(std::size_t i)
    {
        std::weak_ptr<Shared> self = weak_from_this();
        credentials->read(QString::fromLatin1(CREDENTIAL_KEYS[i]), nullptr, [self, i](CredentialAnswer answer) {
            if (const auto shared = self.lock())
                shared->answered(i, answer);
        });
    }

    void answered(std::size_t i, const CredentialAnswer &answer)
    {
        Slot &slot = entries[i];
        // Takes one answer per question, and none once the settings store is gone, as the switch
        // below writes through owner.
        if (slot.known != Slot::Known::Pending || owner == nullptr)
            return;
        switch (answer.state) {
        case CredentialAnswer::State::Value:
            slot.known = Slot::Known::Value;
            slot.stored = answer.value;
            // The store's value wins over the file's; a value set meanwhile (a sign-in) is newer.
            if (!slot.set_in_run)
                owner->find_or_add(CREDENTIAL_KEYS[i]).value = answer.value;
            break;
        case CredentialAnswer::State::Absent:
            // A value found only in the file (written by an older version) stays, and moves to the
            // store at the next save.
            slot.known = Slot::Known::Absent;
            break;
        case CredentialAnswer::State::Unknown:
            slot.known = Slot::Known::Unknown;
            break;
        }
        // Waiters run before the queued saves, so a credential that a waiter sets here is the one
        // those saves then write.
        notify_ready();
        // Taken out of the slot before the loop, because sync() appends to the same list if the
        // slot has become Pending again.
        auto syncs = std::move(slot.syncs);
        slot.syncs.clear();
        for (auto &report : syncs)
            sync(i, std::move(report));
    }

    bool ready_for(int credential) const
    {
        return credential < 0 ? !any_awaited() : !awaited(static_cast<std::size_t>(credential));
    }

    void notify_ready()
    {
        // Ready waiters are moved out before any is called: a callback may call set() or register
        // another waiter, which changes the list and would invalidate the iterator.
        std::vector<Waiter> ready;
        for (auto it = waiters.begin(); it != waiters.end();) {
            if (ready_for(it->credential)) {
                ready.push_back(std::move(*it));
                it = waiters.erase(it);
            } else {
                ++it;
            }
        }
        for (Waiter &waiter : ready)
            waiter.fn();
    }

    // Brings the store in line with the map for one credential, once its state is known.
    void sync(std::size_t i, std::function<void(bool)> report)
    {
        Slot &slot = entries[i];
        if (owner == nullptr) {
            report(false);
            return;
        }
        if (slot.known == Slot::Known::Pending) {
            slot.syncs.push_back(std::move(report));
            return;
        }
        // Read when the sync runs, not when the save was asked for, so a save queued behind a
        // pending answer writes the newest value. An empty value stands for no credential.
        const QString desired = owner->text(CREDENTIAL_KEYS[i]);
        switch (slot.known) {
        case Slot::Known::Value:
            // With "abc" stored and "abc" wanted, the store is not touched. With "abc" stored and
            // an empty value wanted, the write below goes ahead and leaves the slot Absent.
            if (desired == slot.stored) {
                report(true);
                return;
            }
            break;
        case Slot::Known::Absent:
            if (desired.isEmpty()) {
                report(true);
                return;
            }
            break;
        case Slot::Known::Unknown:
            // What the store holds is unknown: never remove it. Cleared by the user, that is a key
            // not stored; never set, there was nothing to store.
            if (desired.isEmpty()) {
                report(!slot.set_in_run);
                return;
            }
            break;
        case Slot::Known::Pending:
            break;
        }
        // The slot keeps its old state until the write reports, so another save before then still
        // compares with the previous stored value.
        std::weak_ptr<Shared> self = weak_from_this();
        credentials->write(
            QString::fromLatin1(CREDENTIAL_KEYS[i]), desired, nullptr,
            [self, i, desired, report = std::move(report)](bool ok) {
                if (const auto shared = self.lock()) {
                    Slot &s = shared->entries[i];
                    // After a failed write the slot is Unknown, which makes the next save try
                    // again if there is a value, but never remove anything. The stored text below
                    // counts only in state Value.
                    s.known = !ok ? Slot::Known::Unknown : desired.isEmpty() ? Slot::Known::Absent : Slot::Known::Value;
                    s.stored = desired;
                }
                // Outside the check on purpose: the save counts its outcomes, and would never
                // finish if this one were dropped along with the shared state.
                report(ok);
            });
    }
};

// The credential store is kept by address, so it must outlive this object.
SettingsStore::SettingsStore(QString settings_file, CredentialStore &credentials)
    : m_file(std::move(settings_file))
    , m_shared(std::make_shared<Shared>())
{
    m_shared->owner = this;
    m_shared->credentials = &credentials;
}

SettingsStore::~SettingsStore()
{
    // Whatever still holds the shared state sees the null owner and stops before it touches the
    // destroyed object. Remaining waiters are dropped without being called.
    m_shared->owner = nullptr;
    m_shared->waiters.clear();
}

void SettingsStore::_load_settings()
{
    m_members.clear();
    if (const auto bytes = read_private_file(m_file, SETTINGS_MAX_BYTES)) {
        // Kept as written: a lone surrogate escape from Python must not cost the whole file.
        const auto root = parse_json(*bytes, LoneSurrogates::Keep);
        // Members keep the order they have in the file, and a later save writes them back in that
        // order.
        if (root && root->isObject()) {
            m_members.reserve(root->size());
            for (std::size_t i = 0; i < root->size(); ++i)
                m_members.push_back(Member{std::string(root->memberName(i)), root->memberValue(i)});
        } else {
            // Replaced whole at the next save; nothing of it is quoted, it may hold a key.
            qCWarning(lc_settings) << "settings file is not a JSON object; starting empty:" << m_file;
        }
    } else if (QFileInfo::exists(m_file)) {
        qCWarning(lc_settings) << "settings file could not be read; starting empty:" << m_file;
    }
    qCDebug(lc_settings) << "settings read:" << m_members.size() << "members from" << m_file;
    // Every slot is made Pending before the first question goes out. If the store answered the
    // first at once while the second still read Absent, a caller waiting for both would be
    // released too early.
    for (auto &slot : m_shared->entries)
        slot = Shared::Slot{Shared::Slot::Known::Pending, {}, false, {}};
    for (std::size_t i = 0; i < CREDENTIAL_KEYS.size(); ++i)
        m_shared->ask(i);
}

bool SettingsStore::credentials_pending() const
{
    return m_shared->any_awaited();
}

bool SettingsStore::credential_pending(const char *name) const
{
    return !m_shared->ready_for(credential_index(name));
}

void SettingsStore::when_credentials_ready(QObject *context, std::function<void()> fn)
{
    // With nothing to wait for, fn runs inside this call and context plays no part; otherwise it
    // runs later through the Callback. Callers must cope with both orders.
    if (!credentials_pending()) {
        fn();
        return;
    }
    m_shared->waiters.push_back({-1, Callback<>(context, std::move(fn))});
}

void SettingsStore::when_credential_ready(const char *name, QObject *context, std::function<void()> fn)
{
    const int credential = credential_index(name);
    // A name that is not a credential gives -1 here and so waits for both.
    if (m_shared->ready_for(credential)) {
        fn();
        return;
    }
    m_shared->waiters.push_back({credential, Callback<>(context, std::move(fn))});
}

void SettingsStore::_save_settings(QObject *context, std::function<void(SaveResult)> done)
{
    // Shared by the report callbacks, which may run long after this function has returned; the
    // last one to go frees it.
    auto outcome = std::make_shared<SaveOutcome>();
    outcome->done = Callback<SaveResult>(context, std::move(done));
    for (std::size_t i = 0; i < CREDENTIAL_KEYS.size(); ++i) {
        m_shared->sync(i, [outcome, i](bool ok) {
            if (!ok)
                qCWarning(lc_settings) << "credential store did not take" << CREDENTIAL_KEYS[i]
                                       << "; it is held in memory for this run";
            outcome->arrive_credential(ok);
        });
    }
    // The file does not wait for the store: it is written now, even while credential answers are
    // pending. If both credentials have reported already, this third outcome completes the save
    // within this call.
    const bool written = write_private_file(m_file, serialize());
    if (written)
        qCDebug(lc_settings) << "settings written:" << m_file;
    else
        qCWarning(lc_settings) << "settings file could not be written; it stays as it was:" << m_file;
    outcome->arrive_file(written);
}

// The first member of that name wins. The pointer holds only until the list grows or is cleared,
// so use it before adding anything.
SettingsStore::Member *SettingsStore::find(const std::string &name)
{
    for (Member &member : m_members) {
        if (member.name == name)
            return &member;
    }
    return nullptr;
}

const SettingsStore::Member *SettingsStore::find(const std::string &name) const
{
    // Casting const away is harmless, since the other overload only searches, and the result is
    // const again.
    return const_cast<SettingsStore *>(this)->find(name);
}

SettingsStore::Member &SettingsStore::find_or_add(const std::string &name)
{
    if (Member *member = find(name))
        return *member;
    return m_members.emplace_back(Member{name, QString()});
}

bool SettingsStore::contains(const std::string &name) const
{
    return find(name) != nullptr;
}

QString SettingsStore::text(const std::string &name, const QString &fallback) const
{
    const Member *member = find(name);
    if (member == nullptr)
        return fallback;
    // A member holds a QString or bool once it was set in this run, and a JsonRef while it is
    // still as read from the file; hence the two lookups. A value of another type gives the
    // fallback.
    if (const auto *set = std::get_if<QString>(&member->value))
        return *set;
    if (const auto *read = std::get_if<JsonRef>(&member->value); read && read->isString())
        return read->toQString();
    return fallback;
}

bool SettingsStore::flag(const std::string &name, bool fallback) const
{
    const Member *member = find(name);
    if (member == nullptr)
        return fallback;
    if (const auto *set = std::get_if<bool>(&member->value))
        return *set;
    if (const auto *read = std::get_if<JsonRef>(&member->value); read && read->isBool())
        return read->toBool();
    return fallback;
}

std::optional<double> SettingsStore::number(const std::string &name) const
{
    const Member *member = find(name);
    if (member == nullptr)
        return std::nullopt;
    // Numbers come from the file only, as the setters take text or a bool; a member set in this
    // run therefore reads as absent here.
    if (const auto *read = std::get_if<JsonRef>(&member->value); read && read->isNumber())
        return read->toDouble();
    return std::nullopt;
}

QString SettingsStore::text(const SettingKey &key) const
{
    return text(key.name, QString::fromUtf8(key.text));
}

bool SettingsStore::flag(const SettingKey &key) const
{
    return flag(key.name, key.flag);
}

double SettingsStore::number(const SettingKey &key) const
{
    const std::optional<double> value = number(std::string(key.name));
    // Tests for presence, not for zero: a 0 in the file for auto_refresh_minutes stays 0, while an
    // absent or non-finite one becomes 15.
    return value && std::isfinite(*value) ? *value : key.number;
}

void SettingsStore::set(const std::string &name, const QString &value)
{
    const int credential = credential_index(name);
    if (credential >= 0) {
        auto &slot = m_shared->entries[static_cast<std::size_t>(credential)];
        // A credential set now is newer than whatever the store has yet to say; setting the value it
        // already has changes nothing.
        if (slot.known == Shared::Slot::Known::Pending || text(name) != value)
            slot.set_in_run = true;
    }
    // Stored after the comparison above, which needs the old value, and before notify_ready(),
    // whose callbacks may read the new one.
    find_or_add(name).value = value;
    if (credential >= 0)
        m_shared->notify_ready();
}

void SettingsStore::set(const std::string &name, bool value)
{
    find_or_add(name).value = value;
}

std::string SettingsStore::serialize() const
{
    std::string text = "{";
    bool first = true;
    for (const Member &member : m_members) {
        // Credentials never reach the file, so one read from an existing file is gone from it
        // after the next successful save.
        if (credential_index(member.name) >= 0)
            continue;
        text += first ? "\n  " : ",\n  ";
        first = false;
        append_json_string(text, member.name);
        text += ": ";
        if (const auto *set = std::get_if<QString>(&member.value)) {
            append_json_string(text, set->toStdString());
        } else if (const auto *flag = std::get_if<bool>(&member.value)) {
            text += *flag ? "true" : "false";
        } else {
            // Written back as read, nested one level deeper.
            const std::string value = dump_json(std::get<JsonRef>(member.value));
            // JSON escapes line breaks inside strings, so every '\n' here is layout and can take
            // the two extra spaces without changing a value.
            for (const char c : value) {
                text.push_back(c);
                if (c == '\n')
                    text += "  ";
            }
        }
    }
    // With no member written the result is "{}", with no line break inside.
    text += first ? "}" : "\n}";
#ifdef Q_OS_WIN
    // Done last, so the code above deals with '\n' alone. It has to happen here because
    // write_private_file writes the bytes as given, without text conversion.
    std::string crlf;
    crlf.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        if (c == '\n')
            crlf.push_back('\r');
        crlf.push_back(c);
    }
    text = std::move(crlf);
#endif
    return text;
}

}  // namespace vantrel
