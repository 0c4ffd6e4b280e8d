#include "settings.h"

#include "json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>

#include <memory>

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

SettingsStore::SettingsStore(QString settings_file, CredentialStore &credentials)
    : m_file(std::move(settings_file)), m_credentials(credentials)
{
}

void SettingsStore::_load_settings()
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
    // The store's value wins; a value found only in the file (written by an older version) is kept
    // and moves to the store at the next write.
    for (const char *key : CREDENTIAL_KEYS) {
        if (const auto value = m_credentials.read(QString::fromLatin1(key)))
            m_map[key] = value->toStdString();
    }
}

void SettingsStore::_save_settings(QObject *context, std::function<void(bool ok)> done)
{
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
