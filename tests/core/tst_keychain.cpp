// Runs against a real Secret Service: registered through run_with_keyring.sh (label "keyring").
#include "core/credentials.h"
#include "core/settings.h"
#include "support/credential_wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <sys/types.h>

using namespace vantrel;
using vantrel::testing::read_and_wait;
using vantrel::testing::stored_value;

namespace {

// What the Secret Service itself holds for an entry, read with the desktop's own tool.
std::optional<QString> lookup(const QString &name)
{
    // The answer comes from a separate process, so it shows what reached the service rather than
    // what a CredentialStore remembers. A missing entry makes secret-tool exit non-zero and gives
    // nullopt; a tool that cannot start or runs past 10 s gives nullopt as well.
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
               {QStringLiteral("lookup"), QStringLiteral("server"), QString::fromLatin1(KEYCHAIN_SERVICE),
                QStringLiteral("user"), name});
    if (!tool.waitForFinished(10000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return std::nullopt;
    // The text is not trimmed, so a stray newline or a changed byte in the stored value would fail
    // the comparisons.
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// Turns the asynchronous write into a value to compare: true or false is the store's own answer,
// nullopt means none came within 10 s. Comparing with optional(true) therefore rejects both a
// refusal and a silence.
std::optional<bool> write_and_wait(CredentialStore &store, const QString &name, const QString &value)
{
    QObject context;
    std::optional<bool> result;
    store.write(name, value, &context, [&result](bool ok) { result = ok; });
    // qWaitFor keeps processing events while it waits, so an answer posted to this thread can be
    // delivered; a plain sleep would block it.
    if (!QTest::qWaitFor([&result] { return result.has_value(); }, 10000))
        return std::nullopt;
    return result;
}

// The process that owns the Secret Service on this test's private bus.
qint64 keyring_pid()
{
    // Asks the bus daemon, not the keyring, which process owns the name. Returns 0 when the call
    // fails or the last word of the reply is not a number. The caller has to rule out 0 before
    // signalling, because kill(0, ...) addresses the test's own process group.
    QProcess tool;
    tool.start(QStringLiteral("dbus-send"),
               {QStringLiteral("--session"), QStringLiteral("--print-reply=literal"),
                QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus.GetConnectionUnixProcessID"),
                QStringLiteral("string:org.freedesktop.secrets")});
    if (!tool.waitForFinished(10000) || tool.exitCode() != 0)
        return 0;
    // "   uint32 1234"
    return QString::fromLatin1(tool.readAllStandardOutput()).simplified().section(QLatin1Char(' '), -1).toLongLong();
}

// A file that cannot be opened reads as empty, the same as a file with no content.
QByteArray read_all(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

// The cases share one real keyring, so they depend on init() clearing both entries before each of
// them. Values are written through the store or the settings and then checked from outside with
// lookup().
class TestKeychain final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void values_land_in_the_store();
    void empty_value_removes_the_entry();
    void when_idle_lets_a_write_finish();
    void answers_arrive_on_the_gui_thread();
    void settings_keep_credentials_in_the_store();
    void keyring_late_at_start_is_used_afterwards();
};

void TestKeychain::initTestCase()
{
    // A failure here stops QtTest from running the cases, so without a bus there is one clear
    // message instead of a series of timeouts.
    QVERIFY2(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"),
             "needs a Secret Service: run through tests/core/run_with_keyring.sh");
}

// Each case starts from an empty keyring.
void TestKeychain::init()
{
    auto store = make_keychain_store();
    // Writing an empty value is how an entry is removed, and it must report success even when
    // there was none. The lookups below confirm the result from outside; if any check fails,
    // QtTest does not run the case.
    for (const char *key : {KEY_API, KEY_DECRYPT})
        QCOMPARE(write_and_wait(*store, QString::fromLatin1(key), QString()), std::optional<bool>(true));
    QCOMPARE(lookup(QStringLiteral("api_key")), std::nullopt);
    QCOMPARE(lookup(QStringLiteral("decrypt_key")), std::nullopt);
}

void TestKeychain::values_land_in_the_store()
{
    auto store = make_keychain_store();
    // Reading an absent entry is an ordinary answer and must not switch the store to memory only.
    QCOMPARE(stored_value(*store, QStringLiteral("api_key")), std::nullopt);
    QVERIFY(!store->memory_only());
    // The key emoji lies outside the basic plane: two UTF-16 units, four UTF-8 bytes. A Latin-1
    // step or a length counted in characters would damage this value.
    const QString secret = QStringLiteral("key-日本-🔑");
    QCOMPARE(write_and_wait(*store, QStringLiteral("api_key"), secret), std::optional<bool>(true));
    QCOMPARE(write_and_wait(*store, QStringLiteral("decrypt_key"), QStringLiteral("fernet-1")),
             std::optional<bool>(true));
    QVERIFY(!store->memory_only());
    QCOMPARE(lookup(QStringLiteral("api_key")), std::optional<QString>(secret));
    QCOMPARE(lookup(QStringLiteral("decrypt_key")), std::optional<QString>(QStringLiteral("fernet-1")));

    // A second store was never given these values, so reading them back exercises the path from
    // the service.
    auto second = make_keychain_store();
    QCOMPARE(stored_value(*second, QStringLiteral("api_key")), std::optional<QString>(secret));
    QCOMPARE(stored_value(*second, QStringLiteral("decrypt_key")), std::optional<QString>(QStringLiteral("fernet-1")));
}

void TestKeychain::empty_value_removes_the_entry()
{
    auto store = make_keychain_store();
    QCOMPARE(write_and_wait(*store, QStringLiteral("api_key"), QStringLiteral("to-remove")), std::optional<bool>(true));
    // Shows the entry exists first; without this, the nullopt after the removal would prove
    // nothing.
    QVERIFY(lookup(QStringLiteral("api_key")).has_value());
    QCOMPARE(write_and_wait(*store, QStringLiteral("api_key"), QString()), std::optional<bool>(true));
    QCOMPARE(lookup(QStringLiteral("api_key")), std::nullopt);
    // Removing what is not there counts as done.
    auto fresh = make_keychain_store();
    QCOMPARE(stored_value(*fresh, QStringLiteral("api_key")), std::nullopt);
    QCOMPARE(write_and_wait(*fresh, QStringLiteral("api_key"), QString()), std::optional<bool>(true));
    QVERIFY(!fresh->memory_only());
}

// The exit path: a write still under way is given a bounded time to finish.
void TestKeychain::when_idle_lets_a_write_finish()
{
    auto store = make_keychain_store();
    // No context and no callback: nobody listens for the result of this write, so when_idle is the
    // sole signal that it ended.
    store->write(QStringLiteral("decrypt_key"), QStringLiteral("at-exit"), nullptr, {});
    bool idle = false;
    store->when_idle(nullptr, 10000, [&idle] { idle = true; });
    // The test waits 15 s, longer than the 10 s bound given to when_idle. The flag alone does not
    // say the write succeeded; the lookup does.
    QTRY_VERIFY_WITH_TIMEOUT(idle, 15000);
    QCOMPARE(lookup(QStringLiteral("decrypt_key")), std::optional<QString>(QStringLiteral("at-exit")));
}

// The jobs run on the store's own thread; what they report reaches the caller on the GUI thread,
// where the settings and the dialogs live.
void TestKeychain::answers_arrive_on_the_gui_thread()
{
    auto store = make_keychain_store();
    QThread *const gui = QThread::currentThread();
    // An empty optional means no answer yet. A failed write stores nullptr, which ends the wait
    // but then fails the comparison with gui.
    std::optional<QThread *> wrote_on, read_on;
    QObject context;
    store->write(QStringLiteral("api_key"), QStringLiteral("thread-check"), &context,
                 [&wrote_on](bool ok) { wrote_on = ok ? QThread::currentThread() : nullptr; });
    QTRY_VERIFY_WITH_TIMEOUT(wrote_on.has_value(), 10000);
    QCOMPARE(*wrote_on, gui);
    QString value;
    store->read(QStringLiteral("api_key"), &context, [&read_on, &value](const CredentialAnswer &answer) {
        read_on = QThread::currentThread();
        value = answer.value;
    });
    QTRY_VERIFY_WITH_TIMEOUT(read_on.has_value(), 10000);
    QCOMPARE(*read_on, gui);
    QCOMPARE(value, QStringLiteral("thread-check"));
}

void TestKeychain::settings_keep_credentials_in_the_store()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString file = home.filePath(QStringLiteral(".vantrel/settings.json"));
    QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
    {
        // The inner block closes the file, flushing it to disk before the settings read it.
        QFile old(file);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(R"({"api_key": "MIGRATED-API", "ui_lang": "en", "decrypt_key": "MIGRATED-FERNET"})");
    }
    {
        auto store = make_keychain_store();
        SettingsStore settings(file, *store);
        settings._load_settings();
        // Checked without waiting: a credential found in the file is available as soon as the load
        // returns.
        QCOMPARE(settings.text(KEY_API), QStringLiteral("MIGRATED-API"));
        QObject context;
        std::optional<bool> result;
        settings._save_settings(&context, [&result](SaveResult r) { result = r.ok(); });
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 10000);
        QCOMPARE(*result, true);
        // Compares exact bytes: both credentials are gone, ui_lang stays, with two-space
        // indentation and no final newline.
        QCOMPARE(read_all(file), QByteArray("{\n  \"ui_lang\": \"en\"\n}"));

        // Changes one credential after the migration. The lookups below expect the new API key and
        // the untouched decrypt key side by side.
        settings.set(KEY_API, QStringLiteral("NEW-API"));
        result.reset();
        settings._save_settings(&context, [&result](SaveResult r) { result = r.ok(); });
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 10000);
        QCOMPARE(*result, true);
        // The search is case-sensitive, so it matches values such as NEW-API, not a lower-case key
        // name.
        QVERIFY(!read_all(file).contains("API"));
        QVERIFY(!read_all(file).contains("FERNET"));
    }
    QCOMPARE(lookup(QStringLiteral("api_key")), std::optional<QString>(QStringLiteral("NEW-API")));
    QCOMPARE(lookup(QStringLiteral("decrypt_key")), std::optional<QString>(QStringLiteral("MIGRATED-FERNET")));

    auto store = make_keychain_store();
    SettingsStore again(file, *store);
    again._load_settings();
    // The file no longer holds the credentials, so they arrive from the store later; text() is
    // compared once nothing is pending.
    QTRY_VERIFY_WITH_TIMEOUT(!again.credentials_pending(), 10000);
    QCOMPARE(again.text(KEY_API), QStringLiteral("NEW-API"));
    QCOMPARE(again.text(KEY_DECRYPT), QStringLiteral("MIGRATED-FERNET"));
    QCOMPARE(again.text("ui_lang"), QStringLiteral("en"));
}

// A keyring that does not answer at start-up (locked, prompting) leaves the stored entries alone
// and is used again once it answers: the key of a later sign-in lands in it.
void TestKeychain::keyring_late_at_start_is_used_afterwards()
{
    {
        auto store = make_keychain_store();
        QCOMPARE(write_and_wait(*store, QStringLiteral("decrypt_key"), QStringLiteral("STORED-FERNET")),
                 std::optional<bool>(true));
    }
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString file = home.filePath(QStringLiteral(".vantrel/settings.json"));
    const qint64 pid = keyring_pid();
    QVERIFY(pid > 0);
    // SIGSTOP cannot be caught or ignored. The stopped process keeps its bus name, so calls to it
    // go unanswered instead of failing at once, as they would if it had been killed.
    QCOMPARE(::kill(static_cast<pid_t>(pid), SIGSTOP), 0);
    auto store = make_keychain_store();
    SettingsStore settings(file, *store);
    settings._load_settings();
    // A language change while the keyring is silent: written to the file, nothing removed.
    settings.set("ui_lang", QStringLiteral("en"));
    settings._save_settings();
    // The reads end unknown at the store's bound, the keyring still silent; it wakes only after.
    QTRY_VERIFY_WITH_TIMEOUT(!settings.credentials_pending(), 10000);
    // STORED-FERNET is still in the keyring, but an unanswered read shows up as empty text.
    QCOMPARE(settings.text(KEY_DECRYPT), QString());
    QCOMPARE(::kill(static_cast<pid_t>(pid), SIGCONT), 0);

    // The sign-in that follows.
    settings.set(KEY_API, QStringLiteral("SIGNED-IN-API"));
    // Differs from STORED-FERNET, so the final lookup can tell a fresh write from the entry left
    // by the first block.
    settings.set(KEY_DECRYPT, QStringLiteral("NEW-FERNET"));
    QObject context;
    std::optional<SaveResult> result;
    settings._save_settings(&context, [&result](SaveResult r) { result = r; });
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 15000);
    QVERIFY(result->ok());
    // The reads that timed out earlier must not leave the store in memory-only mode once the
    // keyring answers.
    QVERIFY(!store->memory_only());
    QCOMPARE(lookup(QStringLiteral("api_key")), std::optional<QString>(QStringLiteral("SIGNED-IN-API")));
    QCOMPARE(lookup(QStringLiteral("decrypt_key")), std::optional<QString>(QStringLiteral("NEW-FERNET")));
}

// Creates a QCoreApplication, which gives the callbacks an event loop without needing a display.
QTEST_GUILESS_MAIN(TestKeychain)
#include "tst_keychain.moc"
