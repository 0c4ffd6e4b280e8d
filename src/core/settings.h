#pragma once

#include "core/private_file.h"

#include "credentials.h"
#include "json.h"
#include "setting_keys.h"

#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vantrel {

// ~/.vantrel/settings.json, fixed when the program starts.
QString default_settings_file();

// Largest settings file read; anything larger, or anything but a regular file, reads as empty.
inline constexpr qint64 SETTINGS_MAX_BYTES = 1 << 20;

// The outcome of one save.
struct SaveResult
{
    bool file_ok = true;  // settings.json was replaced
    bool credentials_ok = true;  // the credential store holds the keys (nothing needed writing, or it took them)
    bool ok() const { return file_ok && credentials_ok; }
};

// The settings map. Credentials (api_key, decrypt_key) are members like the others for callers but
// live in the credential store and never reach the file. GUI thread only; nothing here waits: the
// store's answers arrive through the event loop.
class SettingsStore
{
public:
    SettingsStore(QString settings_file, CredentialStore &credentials);

    SettingsStore(const SettingsStore &) = delete;
    SettingsStore &operator=(const SettingsStore &) = delete;
    ~SettingsStore();

    // Reads the file (not a regular file of at most 1 MiB, not UTF-8, not JSON or not an object:
    // empty, silently), then asks the store for the credentials.
    void _load_settings();

    // True while the store's answer for a credential not set since has not arrived. Until then a
    // credential reads as the file's value, or empty.
    bool credentials_pending() const;
    bool credential_pending(const char *name) const;  // KEY_API or KEY_DECRYPT only
    // Runs `fn` once the credentials are known: now when they are, else on their arrival (or the
    // store's time bound), unless `context` is gone by then.
    void when_credentials_ready(QObject *context, std::function<void()> fn);
    // The same for one credential (KEY_API or KEY_DECRYPT) only.
    void when_credential_ready(const char *name, QObject *context, std::function<void()> fn);

    // Writes the whole map: everything but the credentials to the file at once, replaced only when
    // complete; the credentials to the store as queued jobs, where they differ from what it is known
    // to hold. A credential whose stored state is unknown is never removed. `done` runs on the GUI
    // thread once both have finished (possibly before this returns), unless `context` is gone.
    void _save_settings(QObject *context = nullptr, std::function<void(SaveResult)> done = {});

    QString text(const std::string &name, const QString &fallback = {}) const;  // text members only
    bool flag(const std::string &name, bool fallback = false) const;  // true/false only
    std::optional<double> number(const std::string &name) const;  // numbers only
    // A member of the table by its type, its default while absent (or, for a number, not finite).
    QString text(const SettingKey &key) const;  // texts and credentials
    bool flag(const SettingKey &key) const;
    double number(const SettingKey &key) const;
    bool contains(const std::string &name) const;
    bool empty() const { return m_members.empty(); }
    void set(const std::string &name, const QString &value);
    void set(const std::string &name, bool value);
    void set(const SettingKey &key, const QString &value) { set(std::string(key.name), value); }
    void set(const SettingKey &key, bool value) { set(std::string(key.name), value); }

    const QString &file() const { return m_file; }

    // The file's text for the current map without the credentials, exactly as written.
    std::string serialize() const;

private:
    struct Member
    {
        std::string name;
        // As read from the file (written back as read), or set during this run.
        std::variant<JsonRef, QString, bool> value;
    };
    struct Shared;

    Member *find(const std::string &name);
    const Member *find(const std::string &name) const;
    Member &find_or_add(const std::string &name);

    QString m_file;
    std::vector<Member> m_members;
    // Shared with the store's callbacks, which may run after this object is gone.
    std::shared_ptr<Shared> m_shared;
};

}  // namespace vantrel
