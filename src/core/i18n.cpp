/*
 * Turns translation keys into text to show: a key is looked up in a catalogue and, when values are
 * passed, its named fields are filled in. Catalogue and current language share one mutex-guarded
 * object, so either can be replaced while other threads look texts up. A lookup copies its text
 * out under the lock, and filling then works on that copy without it. What _load_locales reads
 * takes effect once handed to set_locales; until then tr() gives back the keys. Reason stores a
 * key with its values and goes through the same path when its text is asked for.
 */
#include "i18n.h"

#include "json.h"
#include "numfmt.h"
#include "program_folder.h"
#include "setting_keys.h"
#include "shown_text.h"

#include "log.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QThread>
#include <QTranslator>

#include <charconv>
#include <cmath>
#include <optional>
#include <span>

namespace vantrel {

namespace {

struct Translations
{
    QMutex lock;
    Catalogue catalogue;
    QString lang = QString::fromUtf8(KEY_UI_LANG.text);
};

// Built on first use, which C++ makes safe even when several threads arrive at once.
Translations &translations()
{
    static Translations state;
    return state;
}

// The text before filling: current language when non-empty, else English even when empty, else the key.
QString lookup_in(const QString *lang, const QString &key)
{
    Translations &state = translations();
    // Held until the return value has been copied, so a set_locales on another thread cannot free
    // the text in between.
    const QMutexLocker locker(&state.lock);
    // A null lang means the current one, read here because state.lang may only be touched under
    // the lock.
    const auto current = state.catalogue.constFind(lang != nullptr ? *lang : state.lang);
    if (current != state.catalogue.constEnd()) {
        const auto text = current->constFind(key);
        if (text != current->constEnd() && !text->isEmpty())
            return *text;
    }
    const auto english = state.catalogue.constFind(QStringLiteral("en"));
    if (english != state.catalogue.constEnd()) {
        const auto text = english->constFind(key);
        if (text != english->constEnd())
            return *text;
    }
    return key;
}

QString lookup(const QString &key)
{
    return lookup_in(nullptr, key);
}

// Shortest text that reads back as the same double; whole numbers come out without a fraction.
QString shortest(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    // The shortest form of a double takes at most 24 characters, such as -2.2250738585072014e-308,
    // so the conversion cannot run out of room.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // to_chars writes no terminating NUL; the length comes from the end pointer.
    return QString::fromLatin1(buffer, static_cast<qsizetype>(result.ptr - buffer));
}

// The display forms a field may ask for: "" or "," or [","]"."digits"f" or [","]"f".
struct FormatSpec
{
    bool grouped = false;
    bool fixed = false;
    // Used when "f" comes without a precision, as in printf.
    int decimals = 6;
};

// Reads the parts strictly from left to right: ",.0f" gives grouped, 0 decimals, fixed. An empty
// spec is valid and leaves the defaults.
std::optional<FormatSpec> parse_spec(QStringView spec)
{
    FormatSpec out;
    qsizetype i = 0;
    if (i < spec.size() && spec[i] == QLatin1Char(',')) {
        out.grouped = true;
        ++i;
    }
    bool precision = false;
    if (i < spec.size() && spec[i] == QLatin1Char('.')) {
        ++i;
        int digits = 0;
        int decimals = 0;
        // isDigit also accepts digits of other scripts, for which subtracting '0' would give
        // nonsense, hence the ASCII bound. Stopping after three digits keeps the number below
        // 1000; a fourth digit is left over and fails the final check.
        while (i < spec.size() && spec[i].isDigit() && spec[i].unicode() < 128 && digits < 3) {
            decimals = decimals * 10 + (spec[i].unicode() - '0');
            ++digits;
            ++i;
        }
        if (digits == 0 || decimals > 50)
            return std::nullopt;
        out.decimals = decimals;
        precision = true;
    }
    if (i < spec.size() && spec[i] == QLatin1Char('f')) {
        out.fixed = true;
        ++i;
    }
    // Anything left over makes the whole spec invalid, and so does a precision without "f", such
    // as ".2".
    if (i != spec.size() || (precision && !out.fixed))
        return std::nullopt;
    return out;
}

std::optional<QString> render(const TrValue &value, QStringView spec_text)
{
    const auto spec = parse_spec(spec_text);
    if (!spec)
        return std::nullopt;
    if (const auto *text = std::get_if<QString>(&value)) {
        // Text takes no display form: with "," or "f" the field counts as unfillable, and
        // substitute leaves it as written.
        if (spec->grouped || spec->fixed)
            return std::nullopt;
        return *text;
    }
    if (const auto *whole = std::get_if<long long>(&value)) {
        // Goes through double, which is exact for whole numbers up to 2^53 in magnitude.
        if (spec->fixed)
            return format_fixed(static_cast<double>(*whole), spec->decimals, spec->grouped);
        const QString text = QString::number(*whole);
        return spec->grouped ? group_thousands(text) : text;
    }
    const double number = std::get<double>(value);
    if (spec->fixed)
        return format_fixed(number, spec->decimals, spec->grouped);
    const QString text = shortest(number);
    return spec->grouped ? group_thousands(text) : text;
}

using Args = std::span<const std::pair<QString, TrValue>>;

std::optional<QString> fill_field(QStringView field, Args args)
{
    // The first colon splits the field: "price:,.2f" is the name "price" with the spec ",.2f". A
    // name can therefore not contain a colon.
    const qsizetype colon = field.indexOf(QLatin1Char(':'));
    const QStringView name = colon < 0 ? field : field.first(colon);
    const QStringView spec = colon < 0 ? QStringView() : field.sliced(colon + 1);
    // A name passed twice: the later value counts.
    for (auto it = args.rbegin(); it != args.rend(); ++it) {
        if (it->first == name)
            return render(it->second, spec);
    }
    return std::nullopt;
}

// Fields are filled where a value fits; anything that cannot be filled (unknown name, bad display
// form, a brace without partner) is kept as written, so a faulty translation still shows something.
QString substitute(const QString &text, Args args)
{
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        if (c == QLatin1Char('{')) {
            if (i + 1 < n && text[i + 1] == QLatin1Char('{')) {
                out += QLatin1Char('{');
                i += 2;
                continue;
            }
            const qsizetype close = text.indexOf(QLatin1Char('}'), i + 1);
            const qsizetype reopen = text.indexOf(QLatin1Char('{'), i + 1);
            // Another opening brace before the closing one means this one has no partner: in "{a
            // {b}" the first brace is kept as plain text and {b} is still filled.
            if (close < 0 || (reopen >= 0 && reopen < close)) {
                out += c;
                ++i;
                continue;
            }
            const QStringView field = QStringView(text).sliced(i + 1, close - i - 1);
            // The value goes straight to the output and is not scanned again, so braces inside it
            // are not taken for fields.
            if (const auto filled = fill_field(field, args))
                out += *filled;
            else
                out += QStringView(text).sliced(i, close - i + 1);
            i = close + 1;
        } else if (c == QLatin1Char('}')) {
            out += c;
            i += (i + 1 < n && text[i + 1] == QLatin1Char('}')) ? 2 : 1;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

}  // namespace

const std::vector<LangName> &LANG_NAMES()
{
    static const std::vector<LangName> names{
        {QStringLiteral("ja"), QStringLiteral("日本語")},
        {QStringLiteral("en"), QStringLiteral("English")},
        {QStringLiteral("zh"), QStringLiteral("中文")},
        {QStringLiteral("es"), QStringLiteral("Español")},
    };
    return names;
}

QString locales_path()
{
    // An unknown program folder gives an empty path, for which _load_locales returns an empty
    // catalogue without a warning.
    const std::string folder = program_folder();
    if (folder.empty())
        return {};
    return QFile::decodeName(QByteArray::fromStdString(folder)) + QStringLiteral("/locales.json");
}

Catalogue _load_locales(const QString &path)
{
    Catalogue catalogue;
    if (path.isEmpty())
        return catalogue;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lc_ui) << "translation catalogue could not be read; texts show their keys:" << path;
        return catalogue;
    }
    const QByteArray bytes = file.readAll();
    // The views taken from memberName below point into the document that root keeps alive, so root
    // must outlive the loops.
    const auto root = parse_json(bytes.toStdString());
    if (!root || !root->isObject()) {
        qCWarning(lc_ui) << "translation catalogue is not a JSON object; texts show their keys:" << path;
        return catalogue;
    }
    for (std::size_t i = 0; i < root->size(); ++i) {
        const JsonRef texts = root->memberValue(i);
        if (!texts.isObject())
            continue;
        const std::string_view lang = root->memberName(i);
        // Creates the language even if it turns out to hold no texts. The reference stays valid
        // because the inner loop adds nothing to the outer hash.
        QHash<QString, QString> &entries =
            catalogue[QString::fromUtf8(lang.data(), static_cast<qsizetype>(lang.size()))];
        for (std::size_t k = 0; k < texts.size(); ++k) {
            const JsonRef text = texts.memberValue(k);
            if (!text.isString())
                continue;
            const std::string_view key = texts.memberName(k);
            entries.insert(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())), text.toQString());
        }
    }
    return catalogue;
}

void set_locales(Catalogue catalogue)
{
    Translations &state = translations();
    const QMutexLocker locker(&state.lock);
    state.catalogue = std::move(catalogue);
}

namespace {

// Qt's own texts (message box buttons, the file dialog) in the interface language, from the
// translations the system's Qt ships. Only on the application's thread, which owns its translators.
void use_qt_translations(const QString &code)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || app->thread() != QThread::currentThread())
        return;
    // The translator is a child of the application and dies with it; QPointer then turns null, so
    // a later call does not touch a deleted object.
    static QPointer<QTranslator> current;
    // The old translator goes before the new one is loaded, so if loading fails Qt's texts fall
    // back to English rather than stay in the previous language.
    if (current) {
        QCoreApplication::removeTranslator(current);
        delete current;
    }
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto *translator = new QTranslator(app);
    if (translator->load(QLocale(code), QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
        QCoreApplication::installTranslator(translator);
        current = translator;
        qCDebug(lc_ui) << "Qt's own texts from" << translator->filePath();
        return;
    }
    delete translator;
    // English is what Qt's texts are written in.
    if (QLocale(code).language() != QLocale::English)
        qCWarning(lc_ui) << "Qt's own texts stay in English: no qtbase translation for" << code << "in" << folder;
}

}  // namespace

void set_lang(const QString &code)
{
    {
        // The lock must be released before the Qt part: installing a translator sends a language
        // change event at once, and a handler that calls tr() would wait forever on this
        // non-recursive mutex.
        Translations &state = translations();
        const QMutexLocker locker(&state.lock);
        state.lang = code;
    }
    use_qt_translations(code);
}

QString current_lang()
{
    Translations &state = translations();
    const QMutexLocker locker(&state.lock);
    return state.lang;
}

QString tr(const QString &key)
{
    return lookup(key);
}

QString tr_in(const QString &lang, const QString &key)
{
    return lookup_in(&lang, key);
}

QString tr(const QString &key, TrArgs args)
{
    const QString text = lookup(key);
    // Without values the text is not scanned at all, so "{{" stays doubled here, while with values
    // it becomes a single brace.
    if (args.size() == 0)
        return text;
    return substitute(text, Args(args.begin(), args.size()));
}

QString tr(const QString &key, const std::vector<std::pair<QString, TrValue>> &args)
{
    const QString text = lookup(key);
    if (args.empty())
        return text;
    return substitute(text, Args(args));
}

Reason::Reason(QString key, Fields fields)
    : m_key(std::move(key))
    , m_fields(std::move(fields))
{
}

Reason::Reason(QString key, Fields fields, const Reason &cause)
    : m_key(std::move(key))
    , m_fields(std::move(fields))
    , m_cause(cause.empty() ? nullptr : std::make_shared<const Reason>(cause))
{
}

QString Reason::text() const
{
    if (m_key.isEmpty())
        return {};
    // A reason's values come from outside (a host, a member's name, a server's word): made safe to
    // show before they join the catalogue's sentence. The cause is worded by this same function.
    Fields fields = m_fields;
    // Works on the local copy, so the stored values stay as given. Numbers need no cleaning.
    for (auto &[name, value] : fields) {
        if (auto *text = std::get_if<QString>(&value))
            *text = shown_plain(*text, SHOWN_MESSAGE_MAX);
    }
    if (!m_cause)
        return tr(m_key, fields);
    // Added last, since fill_field searches from the back: the cause wins over a field already
    // named "why". Its own values were cleaned in the nested call, which in turn words any deeper
    // cause.
    fields.emplace_back(QStringLiteral("why"), m_cause->text());
    return tr(m_key, fields);
}

}  // namespace vantrel
