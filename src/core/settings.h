#pragma once

#include "credentials.h"

#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>

namespace vantrel {

// ~/.vantrel/settings.json, fixed when the program starts.
QString default_settings_file();

// The settings map. Credentials (api_key, decrypt_key) are members like the others for callers but
// live in the credential store and never reach the file. GUI thread only.
class SettingsStore
{
public:
    SettingsStore(QString settings_file, CredentialStore &credentials);

    SettingsStore(const SettingsStore &) = delete;
    SettingsStore &operator=(const SettingsStore &) = delete;
    ~SettingsStore();

    // When the credential store is asked for the credentials: at once, or on request_credentials().
    enum class CredentialRead { Now, OnRequest };

    // Reads the file (not UTF-8, not JSON or not an object: empty, silently), then asks the store
    // for the credentials without waiting (or later, see above): their answers arrive through the
    // event loop. Reading a credential, or saving, before they have arrived asks and waits for
    // them (bounded by the store).
    void _load_settings(CredentialRead when = CredentialRead::Now);
    void request_credentials();
    // request_credentials for later callers that may outlive this store: then it does nothing.
    std::function<void()> credential_requester() const;

    // True while the store's answers for the credentials have not all arrived.
    bool credentials_pending() const;
    // Runs `fn` once the credentials are known: now when they are, else on their arrival, unless
    // `context` is gone by then. Does not ask the store itself.
    void when_credentials_ready(QObject *context, std::function<void()> fn);
    // Asks for the credentials if not done yet and waits (bounded by the store) for the answers.
    void wait_for_credentials() const;

    // Writes the whole map: credentials to the store, everything else to the file, replaced only
    // when complete. `done(ok)` runs on the GUI thread once both are finished (possibly before this
    // returns), unless `context` is gone; ok is false when the file or the store could not be written.
    void _save_settings(QObject *context = nullptr, std::function<void(bool ok)> done = {});

    QString text(const std::string &name, const QString &fallback = {}) const;  // text members only
    bool flag(const std::string &name, bool fallback = false) const;            // true/false only
    void set(const std::string &name, const QString &value);
    void set(const std::string &name, bool value);

    const nlohmann::ordered_json &map() const { return m_map; }
    const QString &file() const { return m_file; }

    // The file's text for a map, exactly as written (exposed for tests).
    static std::string serialize(const nlohmann::ordered_json &map_without_credentials);

private:
    struct Pending;

    QString m_file;
    CredentialStore &m_credentials;
    nlohmann::ordered_json m_map = nlohmann::ordered_json::object();
    // Shared with the store's callbacks, which may run after this object is gone.
    std::shared_ptr<Pending> m_pending;
};

inline constexpr char KEY_API[] = "api_key";
inline constexpr char KEY_DECRYPT[] = "decrypt_key";

}  // namespace vantrel
