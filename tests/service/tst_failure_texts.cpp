// The failure reasons as the user reads them, in each language: what the sign-in and the feed
// report for a set of outcomes, worded by the shipped catalogue in the language shown at the time.

#include "core/credentials.h"
#include "core/i18n.h"
#include "core/settings.h"
#include "service/feed.h"
#include "service/feed_channel.h"
#include "service/fernet.h"
#include "service/signin.h"
#include "support/await.h"
#include "support/shipped_catalogue.h"
#include "test_server.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace vantrel;
using vantrel::test::Reply;
using vantrel::test::Request;
using vantrel::test::TestServer;

namespace {

const QString API_KEY = QStringLiteral("vk_live_0123456789abcdef");

// One way to fail for each value. The SignIn values go through _do_auth() and the Feed values
// through a FeedChannel; produce() brings each about and reasons_data() names the catalogue keys
// expected for it.
enum class Outcome {
    SignInRefused,
    SignInNoAddress,
    SignInAddressEmpty,
    SignInAddress404,
    SignInNotJson,
    SignInTooLarge,
    SignInKeyChars,
    Feed404,
    FeedArray,
    FeedBadKey,
    FeedNotJson,
    FeedNoKey,
};

// Technical words that stay as they are in every language.
const QSet<QString> &technical_words()
{
    // Used for the languages other than English and Spanish, where a run of Latin letters must be
    // one of these. The match is case-sensitive, hence both HTTP and http. Digits split a run, so
    // Base64 is looked up as Base and UTF-8 as UTF.
    static const QSet<QString> words{
        QStringLiteral("HTTP"), QStringLiteral("JSON"),  QStringLiteral("URL"),  QStringLiteral("UTF"),
        QStringLiteral("API"),  QStringLiteral("IP"),    QStringLiteral("ISO"),  QStringLiteral("Base"),
        QStringLiteral("KiB"),  QStringLiteral("null"),  QStringLiteral("true"), QStringLiteral("false"),
        QStringLiteral("http"), QStringLiteral("https"),
    };
    return words;
}

// English words a Spanish text would never hold.
const QSet<QString> &english_words()
{
    // Spanish is written in Latin letters itself, so an allowed list would not work and a list of
    // telltale words is used. Keep the entries in lower case: words are lowered before the lookup.
    static const QSet<QString> words{
        QStringLiteral("the"),     QStringLiteral("could"),  QStringLiteral("not"),     QStringLiteral("from"),
        QStringLiteral("with"),    QStringLiteral("answer"), QStringLiteral("refused"), QStringLiteral("server"),
        QStringLiteral("address"), QStringLiteral("is"),     QStringLiteral("was"),     QStringLiteral("data"),
        QStringLiteral("read"),    QStringLiteral("sign"),   QStringLiteral("of"),      QStringLiteral("key"),
    };
    return words;
}

}  // namespace

// Lets QTest keep an Outcome in a data column and QFETCH read it back.
Q_DECLARE_METATYPE(Outcome)

class TestFailureTexts final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void reasons_data();
    void reasons();

private:
    QString produce(Outcome outcome, const QString &lang);
    QString feed(const std::string &url, const QString &key);

    Catalogue m_catalogue = test::shipped_catalogue();
    int m_closed = test::closed_port();
    // Declared before m_gist, whose handler seals with it, so the key is there before the server
    // starts.
    std::string m_key = fernet_generate_key();
    // Plays both the address file and the feed host; the path picks the fault. Any other path,
    // /latest among them, gets a sound, sealed empty record, so a failure there comes from the
    // key.
    TestServer m_gist{[this](const Request &request) {
        if (request.path() == "/empty")
            return test::reply(200, " \n");
        if (request.path() == "/404" || request.path() == "/feed404")
            return test::reply(404, "nothing here");
        if (request.path() == "/array")
            return test::reply(200, fernet_seal("[1, 2]", m_key, 1));
        // Sealed with the right key but cut off inside the JSON, so decryption succeeds and
        // parsing is what fails.
        if (request.path() == "/notjson")
            return test::reply(200, fernet_seal("{\"date\":", m_key, 1));
        return test::reply(200, fernet_seal("{}", m_key, 1));
    }};
    TestServer m_html{[](const Request &) { return test::reply(200, "<html>welcome</html>"); }};
    // 65,537 bytes, one more than the 64 KiB that the expected text names.
    TestServer m_big{[](const Request &) { return test::reply(200, std::string((64 << 10) + 1, ' ')); }};
};

void TestFailureTexts::initTestCase()
{
    set_locales(m_catalogue);
}

void TestFailureTexts::cleanupTestCase()
{
    // The rows switch the language as they go, so both settings are put to fixed values at the
    // end.
    set_locales({});
    set_lang(QStringLiteral("ja"));
}

QString TestFailureTexts::feed(const std::string &url, const QString &key)
{
    // Through a feed channel, which words the reason as it arrives.
    QTemporaryDir dir;
    const std::unique_ptr<CredentialStore> credentials = make_memory_store();
    SettingsStore settings(dir.path() + QStringLiteral("/settings.json"), *credentials);
    settings.set(KEY_DECRYPT, key);
    // Declared before the channel, which has it as parent and lives on the stack: the channel is
    // destroyed first and takes itself off the parent. In the other order the parent would delete
    // a stack object.
    QObject owner;
    FeedChannel channel(
        settings,
        [url](const std::string &key_text, const FeedValidators &since, QObject *context, GistDone done) {
            _decrypt_gist(url, key_text, since, context, std::move(done));
        },
        MAX_LATEST_DOWNLOADS, &owner);
    channel.refresh();
    QElapsedTimer clock;
    clock.start();
    // qWait() runs the event loop, without which no answer could arrive. After 20 s the loop gives
    // up and the state is read as it stands.
    while (channel.state().refreshes_out > 0 && clock.elapsed() < 20000)
        QTest::qWait(10);
    // A feed that did not fail yields a marker text, which shows up plainly when reasons()
    // compares it with the catalogue.
    if (!channel.state().last_failed)
        return QStringLiteral("(no failure)");
    return channel.state().reason;
}

QString TestFailureTexts::produce(Outcome outcome, const QString &lang)
{
    // `problem` carries what went wrong while reading the address; an empty one means nothing did.
    // The key has a default because only one outcome needs another.
    const auto sign_in = [&lang](const QString &url, const Reason &problem = {}, const QString &key = API_KEY) {
        // Worded as the outcome arrives: the language shown then is the one that counts.
        set_lang(lang);
        return test::await_outcome<AuthOutcome>([&](QObject *context, std::function<void(AuthOutcome)> done) {
                   _do_auth(key, url, problem, context, std::move(done));
               })
            .error;
    };
    // The address is read in another language than the one shown when the sign-in fails.
    const auto read_address = [this](const std::string &path) {
        // The problem is made while English is shown, then handed to a sign-in in `lang`. The row
        // passes only if the reason is worded at the end and not when it was made.
        set_lang(QStringLiteral("en"));
        return test::await_outcome<ServerAddress>([&](QObject *context, std::function<void(ServerAddress)> done) {
            _fetch_server_ip(m_gist.url(path), context, std::move(done));
        });
    };
    const QString html = QString::fromStdString(m_html.url(""));
    const QString big = QString::fromStdString(m_big.url(""));
    const QString key = QString::fromStdString(m_key);
    switch (outcome) {
    case Outcome::SignInRefused:
        return sign_in(QStringLiteral("http://127.0.0.1:%1").arg(m_closed));
    case Outcome::SignInNoAddress:
        return sign_in(make_server_url(QString()));
    case Outcome::SignInAddressEmpty:
        return sign_in(make_server_url(QString()), read_address("/empty").problem);
    case Outcome::SignInAddress404:
        return sign_in(make_server_url(QString()), read_address("/404").problem);
    case Outcome::SignInNotJson:
        return sign_in(html);
    case Outcome::SignInTooLarge:
        return sign_in(big);
    case Outcome::SignInKeyChars:
        // A line break in the key would start a header line of its own in the request, so the row
        // expects the key to be turned down with vpanel_reason_key_chars.
        return sign_in(html, {}, QStringLiteral("key\nX-Injected: 1"));
    case Outcome::Feed404:
        set_lang(lang);
        return feed(m_gist.url("/feed404"), key);
    case Outcome::FeedArray:
        set_lang(lang);
        return feed(m_gist.url("/array"), key);
    case Outcome::FeedBadKey:
        set_lang(lang);
        return feed(m_gist.url("/latest"), QStringLiteral("c2hvcnQ="));
    case Outcome::FeedNotJson:
        set_lang(lang);
        return feed(m_gist.url("/notjson"), key);
    case Outcome::FeedNoKey:
        set_lang(lang);
        return feed(m_gist.url("/latest"), QString());
    }
    // Each listed outcome returns from its case; this line ends the function for a value outside
    // the enum.
    return {};
}

void TestFailureTexts::reasons_data()
{
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("lang");
    // The reason's key, then the key of each cause worded into it ({why}), outermost first.
    QTest::addColumn<QStringList>("keys");
    // Values the text must show as they are, by field name.
    QTest::addColumn<QVariantMap>("fields");
    QTest::addColumn<bool>("sign_in");  // inside the translation of vpanel_err_conn

    // The port is picked at run time, so the {port} value is built from it here.
    const QString closed = QString::number(m_closed);
    const QVariantMap none;
    const struct
    {
        const char *name;
        Outcome outcome;
        QStringList keys;
        QVariantMap fields;
        bool sign_in;
    } rows[] = {
        {"sign-in refused",
         Outcome::SignInRefused,
         {QStringLiteral("vpanel_reason_refused")},
         {{QStringLiteral("host"), QStringLiteral("127.0.0.1")}, {QStringLiteral("port"), closed}},
         true},
        {"no server address", Outcome::SignInNoAddress, {QStringLiteral("vpanel_reason_no_host")}, none, true},
        {"published address empty",
         Outcome::SignInAddressEmpty,
         {QStringLiteral("vpanel_reason_address_empty")},
         none,
         true},
        {"address file 404",
         Outcome::SignInAddress404,
         {QStringLiteral("vpanel_reason_address_unread"), QStringLiteral("vpanel_reason_http_status")},
         {{QStringLiteral("status"), QStringLiteral("404")}},
         true},
        {"sign-in answer not JSON",
         Outcome::SignInNotJson,
         {QStringLiteral("vpanel_reason_answer_not_json")},
         none,
         true},
        {"sign-in answer too large",
         Outcome::SignInTooLarge,
         {QStringLiteral("vpanel_reason_too_large")},
         {{QStringLiteral("host"), QStringLiteral("127.0.0.1")}, {QStringLiteral("size"), QStringLiteral("64 KiB")}},
         true},
        {"API key not sendable", Outcome::SignInKeyChars, {QStringLiteral("vpanel_reason_key_chars")}, none, true},
        {"feed 404",
         Outcome::Feed404,
         {QStringLiteral("vpanel_reason_http_status")},
         {{QStringLiteral("status"), QStringLiteral("404")}},
         false},
        {"feed is an array", Outcome::FeedArray, {QStringLiteral("vpanel_reason_feed_array")}, none, false},
        {"key not 32 bytes", Outcome::FeedBadKey, {QStringLiteral("vpanel_reason_key_form")}, none, false},
        {"feed not JSON", Outcome::FeedNotJson, {QStringLiteral("vpanel_reason_not_json")}, none, false},
        {"no decryption key", Outcome::FeedNoKey, {QStringLiteral("vpanel_err_no_decrypt")}, none, false},
    };
    // Crosses each failure with each language, giving row names such as "feed 404, es". A language
    // added to LANG_NAMES() is tested without a change here.
    for (const auto &row : rows) {
        for (const LangName &lang : LANG_NAMES())
            QTest::addRow("%s, %s", row.name, qPrintable(lang.code))
                << row.outcome << lang.code << row.keys << row.fields << row.sign_in;
    }
}

void TestFailureTexts::reasons()
{
    QFETCH(Outcome, outcome);
    QFETCH(QString, lang);
    QFETCH(QStringList, keys);
    QFETCH(QVariantMap, fields);
    QFETCH(bool, sign_in);

    // What the catalogue says for this language, filled by hand.
    const auto &texts = m_catalogue.value(lang);
    // Replaces each {name} with its value, so {status} becomes 404. Names without a value, such as
    // {why}, stay for the caller.
    const auto fill = [&fields](QString text) {
        for (auto it = fields.constBegin(); it != fields.constEnd(); ++it)
            text.replace(QLatin1Char('{') + it.key() + QLatin1Char('}'), it.value().toString());
        return text;
    };
    QString expected;
    // Works from the innermost cause outwards. For the address file 404, vpanel_reason_http_status
    // is filled with 404 first, and that text then takes the place of {why} in
    // vpanel_reason_address_unread.
    for (auto key = keys.crbegin(); key != keys.crend(); ++key) {
        // A text missing from the catalogue is reported by its key, before it can turn into an
        // empty expectation.
        QVERIFY2(!texts.value(*key).isEmpty(), qPrintable(*key));
        expected = fill(texts.value(*key)).replace(QStringLiteral("{why}"), expected);
    }
    if (sign_in)
        expected = texts.value(QStringLiteral("vpanel_err_conn")).replace(QStringLiteral("{msg}"), expected);

    const QString shown = produce(outcome, lang);
    QCOMPARE(shown, expected);
    // Catches a translation that dropped a placeholder: the expected text would lack the value as
    // well, so the comparison above would still pass.
    for (const QVariant &value : fields)
        QVERIFY2(shown.contains(value.toString()), qPrintable(shown));
    // A misspelt placeholder stays unfilled in the expected and the shown text alike, so only this
    // check notices it.
    QVERIFY2(!shown.contains(QLatin1Char('{')), qPrintable(shown));
    if (lang == QLatin1String("en"))
        return;

    // No English outside the values and the technical words.
    QString words = shown;
    // Values such as "64 KiB" are the same in every language and must not count as English words.
    for (const QVariant &value : fields)
        words.remove(value.toString());
    static const QRegularExpression word(QStringLiteral("[A-Za-z]+"));
    for (const auto &match : word.globalMatch(words)) {
        const QString w = match.captured();
        if (lang == QLatin1String("es"))
            QVERIFY2(!english_words().contains(w.toLower()), qPrintable(w + QStringLiteral(" in ") + shown));
        else
            QVERIFY2(technical_words().contains(w), qPrintable(w + QStringLiteral(" in ") + shown));
    }
    // Makes the same failure again in English, so a language that merely repeats the English text
    // fails. This also leaves the language set to English.
    QVERIFY(shown != produce(outcome, QStringLiteral("en")));
}

// Starts a QCoreApplication, which gives the sockets and timers an event loop without needing a
// display.
QTEST_GUILESS_MAIN(TestFailureTexts)
#include "tst_failure_texts.moc"
