#pragma once

#include <QHash>
#include <QString>

#include <initializer_list>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

namespace vantrel {

// language code -> (translation key -> text). Only entries that are texts are kept.
using Catalogue = QHash<QString, QHash<QString, QString>>;

struct LangName
{
    QString code;
    QString name;
};
// Languages the login dialog offers, in order.
const std::vector<LangName> &LANG_NAMES();

// Where the shipped catalogue lives: beside the executable, never the working folder.
QString locales_path();
// Missing, unreadable, not JSON or not an object: an empty catalogue, silently.
Catalogue _load_locales(const QString &path);

// The run's catalogue and current language. tr() may be called from any thread; these are
// guarded by a lock because the login dialog changes the language while workers run.
void set_locales(Catalogue catalogue);
// Also switches Qt's own texts (message boxes, the file dialog) to that language, when called on
// the application's thread.
void set_lang(const QString &code);
QString current_lang();

using TrValue = std::variant<QString, long long, double>;
using TrArgs = std::initializer_list<std::pair<QString, TrValue>>;

// Current language, then English (even when empty), then the key. Named fields ({name}, with an
// optional ":,.0f"-style spec) are filled only when values are passed; {{ and }} stand for braces.
// A text that cannot be filled comes back with the fields it could not fill left as written.
QString tr(const QString &key);
QString tr(const QString &key, TrArgs args);
// The same lookup in the language `lang` rather than the current one, for sizing a window to fit
// every language it may switch to.
QString tr_in(const QString &lang, const QString &key);
QString tr(const QString &key, const std::vector<std::pair<QString, TrValue>> &args);

// A failure reason kept as a catalogue key and its values, and worded only when shown, so that it
// reads in the language of that moment (the login dialog may change it while a request is out).
// A cause, when there is one, is worded into the field {why}.
class Reason
{
public:
    using Fields = std::vector<std::pair<QString, TrValue>>;

    Reason() = default;
    explicit Reason(QString key, Fields fields = {});
    Reason(QString key, Fields fields, const Reason &cause);

    bool empty() const { return m_key.isEmpty(); }
    const QString &key() const { return m_key; }
    const Fields &fields() const { return m_fields; }
    const Reason *cause() const { return m_cause.get(); }
    // The text in the current language; empty for no reason.
    QString text() const;

private:
    QString m_key;
    Fields m_fields;
    std::shared_ptr<const Reason> m_cause;
};

}  // namespace vantrel
