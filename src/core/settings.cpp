#include "settings.h"

#include "json.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QSet>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace vantrel {

namespace {

constexpr const char *CREDENTIAL_KEYS[] = {KEY_API, KEY_DECRYPT};

// Makes the rename that QSaveFile's commit did survive a crash; the file itself is synced already.
void sync_folder(const QString &folder)
{
#ifdef Q_OS_UNIX
    const QByteArray path = QFile::encodeName(folder);
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(folder);
#endif
}

bool write_file(const QString &file, const std::string &text)
{
    const QFileInfo info(file);
    if (!QDir().mkpath(info.absolutePath()))
        return false;
    QSaveFile out(file);
    // A folder we may not write into must fail, not fall back to overwriting the file in place.
    out.setDirectWriteFallback(false);
    // Unbuffered, so a short write (disk full, size limit) shows here: through the buffer Qt lets
    // commit() succeed with a truncated file.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const auto size = static_cast<qint64>(text.size());
    if (out.write(text.data(), size) != size) {
        out.cancelWriting();
        return false;
    }
    if (!out.commit())
        return false;
    sync_folder(info.absolutePath());
    return true;
}

// Collects the three outcomes of one save (two credentials, the file) and tells the caller once.
struct SaveOutcome
{
    int remaining = 3;
    bool ok = true;
    QPointer<QObject> context;
    std::function<void(bool)> done;

    void arrive(bool part_ok)
    {
        ok = ok && part_ok;
        if (--remaining == 0 && done && context)
            done(ok);
    }
};

}  // namespace

QString default_settings_file()
{
    return QDir::homePath() + QStringLiteral("/.vantrel/settings.json");
}

// The credential answers still awaited, and who waits for them.
struct SettingsStore::Pending : std::enable_shared_from_this<Pending>
{
    nlohmann::ordered_json *map = nullptr;   // null once the store is gone
    CredentialStore *credentials = nullptr;  // likewise
    QSet<QString> awaited;                   // credential names whose answer has not arrived
    bool requested = false;                  // the store has been asked for them
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> waiters;
    QPointer<QEventLoop> waiting_loop;       // wait_for_credentials' loop

    void arrive(const QString &name, const std::optional<QString> &value)
    {
        // A value set meanwhile (a sign-in, a save) is newer than the stored one.
        if (!awaited.remove(name) || map == nullptr)
            return;
        // The store's value wins; a value found only in the file (written by an older version) is
        // kept and moves to the store at the next write.
        if (value)
            (*map)[name.toStdString()] = value->toStdString();
        finish_if_done();
    }

    void request()
    {
        if (requested || credentials == nullptr)
            return;
        requested = true;
        std::weak_ptr<Pending> self = weak_from_this();
        for (const QString &name : QSet<QString>(awaited)) {
            credentials->read_async(name, nullptr, [self, name](std::optional<QString> value) {
                if (const auto state = self.lock())
                    state->arrive(name, value);
            });
        }
    }

    void finish_if_done()
    {
        if (!awaited.isEmpty())
            return;
        if (waiting_loop)
            waiting_loop->quit();
        auto ready = std::move(waiters);
        waiters.clear();
        for (auto &[context, fn] : ready) {
            if (context)
                fn();
        }
    }
};

SettingsStore::SettingsStore(QString settings_file, CredentialStore &credentials)
    : m_file(std::move(settings_file)), m_credentials(credentials), m_pending(std::make_shared<Pending>())
{
    m_pending->map = &m_map;
    m_pending->credentials = &m_credentials;
}

SettingsStore::~SettingsStore()
{
    m_pending->map = nullptr;
    m_pending->credentials = nullptr;
    m_pending->waiters.clear();
}

void SettingsStore::_load_settings(CredentialRead when)
{
    m_map = nlohmann::ordered_json::object();
    QFile file(m_file);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        if (file.error() == QFileDevice::NoError) {
            const auto root = parse_json(bytes.toStdString());
            if (root && root->isObject())
                m_map = to_ordered_json(*root);
        }
    }
    m_pending->requested = false;
    for (const char *key : CREDENTIAL_KEYS)
        m_pending->awaited.insert(QString::fromLatin1(key));
    if (when == CredentialRead::Now)
        request_credentials();
}

bool SettingsStore::credentials_pending() const
{
    return !m_pending->awaited.isEmpty();
}

void SettingsStore::when_credentials_ready(QObject *context, std::function<void()> fn)
{
    if (!credentials_pending()) {
        fn();
        return;
    }
    m_pending->waiters.emplace_back(QPointer<QObject>(context), std::move(fn));
}

void SettingsStore::request_credentials()
{
    m_pending->request();
}

std::function<void()> SettingsStore::credential_requester() const
{
    return [pending = std::weak_ptr<Pending>(m_pending)] {
        if (const auto state = pending.lock())
            state->request();
    };
}

void SettingsStore::wait_for_credentials() const
{
    if (!credentials_pending())
        return;
    m_pending->request();
    if (!credentials_pending() || !QCoreApplication::instance())
        return;
    // Every answer comes within the store's own time bound, so this loop always ends.
    QEventLoop loop;
    m_pending->waiting_loop = &loop;
    loop.exec();
    m_pending->waiting_loop = nullptr;
}

void SettingsStore::_save_settings(QObject *context, std::function<void(bool ok)> done)
{
    // Writing before the stored credentials are known would overwrite them with the file's.
    wait_for_credentials();
    auto outcome = std::make_shared<SaveOutcome>();
    outcome->context = context;
    outcome->done = std::move(done);
    // Without a context nobody is told, so the credential writes need none either.
    for (const char *key : CREDENTIAL_KEYS) {
        const QString value = text(key);
        m_credentials.write(QString::fromLatin1(key), value, context,
                            [outcome](bool ok) { outcome->arrive(ok); });
    }

    nlohmann::ordered_json file_map = m_map;
    for (const char *key : CREDENTIAL_KEYS)
        file_map.erase(key);
    outcome->arrive(write_file(m_file, serialize(file_map)));
}

QString SettingsStore::text(const std::string &name, const QString &fallback) const
{
    if (credentials_pending() && (name == KEY_API || name == KEY_DECRYPT))
        wait_for_credentials();
    const auto it = m_map.find(name);
    if (it == m_map.end() || !it->is_string())
        return fallback;
    return QString::fromStdString(it->get_ref<const std::string &>());
}

bool SettingsStore::flag(const std::string &name, bool fallback) const
{
    const auto it = m_map.find(name);
    if (it == m_map.end() || !it->is_boolean())
        return fallback;
    return it->get<bool>();
}

void SettingsStore::set(const std::string &name, const QString &value)
{
    m_map[name] = value.toStdString();
    // A credential set now is newer than whatever the store has yet to say.
    if (m_pending->awaited.remove(QString::fromStdString(name)))
        m_pending->finish_if_done();
}

void SettingsStore::set(const std::string &name, bool value)
{
    m_map[name] = value;
}

std::string SettingsStore::serialize(const nlohmann::ordered_json &map_without_credentials)
{
    // Replacing invalid UTF-8 instead of throwing: a write must never fail on a stray byte.
    std::string text = map_without_credentials.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
#ifdef Q_OS_WIN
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
